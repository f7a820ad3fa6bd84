#pragma once
// The seam's "wnaspi32.dll": while a machine is bound, LoadLibraryA of that name gives a
// module of the simulator's own whose GetASPI32SupportInfo and SendASPI32Command reach the
// simulated devices. The adapters are those on the bus when the module was loaded.
#include <windows.h>

namespace platform::simulated {

HMODULE LoadAspi(LPCSTR name, bool& handled);
FARPROC AspiProc(HMODULE module, LPCSTR name, bool& handled);
// True when the module was the simulator's (then it is released).
bool FreeAspi(HMODULE module);

} // namespace platform::simulated
