#pragma once
#include <windows.h>

#include <string>

class CDeviceDescriptor;

// Marker keys of the devices the library has accepted: root, vendor, product, serial and
// kind joined with backslashes. "" when a text of the descriptor is not fit to be a key name.
std::string BuildDeviceKeyPath(const CDeviceDescriptor& descriptor, const std::string& root);
bool OpenDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root);
bool CreateDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root);
// Under the local machine's software key, else under the user's.
bool DeviceKeyExists(const CDeviceDescriptor& descriptor);
bool EnsureDeviceKey(const CDeviceDescriptor& descriptor);
