#pragma once
// The one clock of the library and the application. Every sleep, tick count, timed wait and
// timer period goes through here, so that tests can run the clock faster than real time:
// with a speed factor of N every duration passes N times sooner and tick counts advance N
// times faster. The factor is 1 unless TESSARY_CLOCK_SPEED or SetClockSpeed says otherwise.
#include <windows.h>

namespace platform {

void SetClockSpeed(unsigned factor);
unsigned ClockSpeed();

// Real milliseconds for a duration of the program's clock; INFINITE stays INFINITE.
DWORD RealDuration(DWORD milliseconds);

void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
DWORD GetTickCount();

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback);

} // namespace platform
