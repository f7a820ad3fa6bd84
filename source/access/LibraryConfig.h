#pragma once
// Configured values of the device library.
#include <windows.h>

namespace config {

// USB vendor id of the device maker: picks the maker's class-driver entry on Windows 98.
inline constexpr int kMakerUsbVendorId = 0x3A5D;

// The maker's access server: the COM class that opens a device path for a process without
// administrator rights, and its device-opening interface.
// {6B0C1F3E-5A2D-4C8B-9E71-3D4A5B6C7D80}
inline constexpr GUID kAccessServerClsid = {
    0x6B0C1F3E, 0x5A2D, 0x4C8B, {0x9E, 0x71, 0x3D, 0x4A, 0x5B, 0x6C, 0x7D, 0x80}};
// {6B0C1F3F-5A2D-4C8B-9E71-3D4A5B6C7D80}
inline constexpr GUID kAccessServerIid = {
    0x6B0C1F3F, 0x5A2D, 0x4C8B, {0x9E, 0x71, 0x3D, 0x4A, 0x5B, 0x6C, 0x7D, 0x80}};

} // namespace config
