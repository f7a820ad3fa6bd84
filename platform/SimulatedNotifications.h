#pragma once
// Device-interface notifications of the simulated HID interfaces: windows registered with
// RegisterDeviceNotificationA (DBT_DEVTYP_DEVICEINTERFACE, the HID class or all classes)
// receive WM_DEVICECHANGE with a DEV_BROADCAST_DEVICEINTERFACE_A naming the interface path.
// And the system pop-ups that a re-attachment raises, as real top-level windows.
#include <windows.h>

#include <string>

namespace platform::simulated {

// A registration handle, or null when the filter is not a device-interface one (then the
// system's function takes it).
HDEVNOTIFY Register(HANDLE recipient, LPVOID filter, DWORD flags);
bool Unregister(HDEVNOTIFY notification);
// Sends the arrival or removal of a HID interface to every registered window.
void NotifyInterface(WPARAM event, const std::string& path);

// Opens a pop-up window with the title after the delay (device clock) on a thread of its own;
// without a delay it returns once the window shows.
// mode: "close" (closes on WM_SYSCOMMAND SC_CLOSE), "no" (only a click on its "&No" child),
// "never". withNo gives it the "&No" child. WM_APP ends any of them.
void RaisePopup(const std::string& title, const std::string& mode, bool withNo, DWORD delayMs);

} // namespace platform::simulated
