#pragma once
#include <windows.h>

#include <cstddef>
#include <string>

class CDeviceDescriptor;

// Reads the text value name of the key path under hive into out (size bytes, always
// terminated). False when the key or the value is missing or does not fit.
bool ReadRegistryText(HKEY hive, const std::string& path, const char* name, char* out, DWORD size,
                      REGSAM access = KEY_READ);

// Removes the spaces at the end of the text.
void TrimRight(char* text);

// Whether a device-supplied text may become one registry key name: 1 to maxLength
// printable ASCII characters, none of them a backslash.
bool IsSafeKeyName(const char* text, std::size_t maxLength);

// Marker keys of the devices the library has accepted: root, vendor, product, serial and
// kind joined with backslashes. "" when a text of the descriptor is not fit to be a key name.
std::string BuildDeviceKeyPath(const CDeviceDescriptor& descriptor, const std::string& root);
bool OpenDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root);
bool CreateDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root);
// Under the local machine's software key, else under the user's.
bool DeviceKeyExists(const CDeviceDescriptor& descriptor);
bool EnsureDeviceKey(const CDeviceDescriptor& descriptor);
