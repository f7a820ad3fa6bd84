#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

// Reads the text value name of the key path under hive into out (size bytes, always
// terminated). False when the key or the value is missing or does not fit.
bool ReadRegistryText(HKEY hive, const std::string& path, const char* name, char* out, DWORD size,
                      REGSAM access = KEY_READ);

// Removes the spaces at the end of the text.
void TrimRight(char* text);

// Whether a device-supplied text may become one registry key name: 1 to maxLength
// printable ASCII characters, none of them a backslash.
bool IsSafeKeyName(const char* text, std::size_t maxLength);
