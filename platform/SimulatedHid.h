#pragma once
// The seam's side of the simulated HID interfaces: opening an interface path, writing output
// reports to the device, and the input reports that reach every open handle of the device,
// read with ReadFileEx (completion routine in an alertable wait), ReadFile with an
// OVERLAPPED (its event) or a blocking ReadFile.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/SimulatedMachine.h"

namespace platform::simulated {

// The HID interface class.
inline constexpr GUID kHidClassGuid = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct HidInterface {
    std::string path;
    std::string serial;
    uint64_t generation = 0;
};

// The HID interfaces on the bus now; only the NT family shows them.
std::vector<HidInterface> HidInterfaces();
// Opens a HID interface path of the bus; handled is false for any other name.
HANDLE OpenHid(const char* name, bool& handled);

BOOL HidWrite(Handle& h, const void* buffer, DWORD size, LPDWORD written);
BOOL HidRead(Handle& h, void* buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped,
             LPOVERLAPPED_COMPLETION_ROUTINE completion);
// Drops the input reports the handle has not read (HidD_FlushQueue).
BOOL HidFlush(Handle& h);
// Ends the handle's waiting reads with the error (CancelIo, CloseHandle).
void HidCancel(Handle& h, DWORD error);
// The device's interface left: every read waiting on it fails.
void HidGone(const std::string& serial);

} // namespace platform::simulated
