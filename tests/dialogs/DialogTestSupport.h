#pragma once
// What the dialog tests share: a scratch INI file per test and the texts of the tables.
#include "framework/CString.h"

#include <windows.h>

#include <string>

namespace dialogtest {

// Points the settings at a new, empty INI file in a scratch folder named after tag.
void UseFreshSettings(const std::string& tag);
std::string Entry(UINT id);
std::string EntryIn(UINT id, LANGID language);
// Whether the process's own writable memory (heaps and stacks, not the program's image,
// where a test's literal lives) holds the text anywhere.
bool FoundInMemory(const char* secret);

} // namespace dialogtest
