#pragma once

#include "framework/CString.h"

// Overwrites the characters of a text that held a secret (a password, a hint) and empties it.
void WipeText(CString& text);
