#pragma once
#include "src/SkinButton.h"

#include <windows.h>

// The width the dialogs give the "OK" caption.
constexpr int kOkCaptionWidth = 8;

// Gives a skinned push button the dialogs' look: embossed, with a black caption from the
// message strings, captionWidth wide (0: the text's own width), and the standard bitmaps.
void PreparePushButton(CSkinButton& button, UINT captionId, int captionWidth = 0);
