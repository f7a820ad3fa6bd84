#pragma once
// The one clock of the library and the application. Every sleep, tick count, timed wait and
// timer period goes through here, so that tests can run the clock faster than real time:
// with a speed factor of N every duration passes N times sooner and tick counts advance N
// times faster. The factor is 1 unless SetClockSpeed says otherwise: only a process bound to
// a simulated machine runs faster (platform/Simulation.h; TESSARY_CLOCK_SPEED or the
// machine's speed).
#include <windows.h>

namespace platform {

void SetClockSpeed(unsigned factor);
unsigned ClockSpeed();

// A clock, as functions another module can call.
struct ClockFunctions {
    DWORD (*tickCount)();
    unsigned (*speed)();
    void (*setSpeed)(unsigned factor);
};
// This module's clock as functions (for a module that follows it).
ClockFunctions OwnClock();
// A module with a clock of its own (the simulation DLL) follows the program's from now on:
// its readings, durations and speed changes are the program's.
void FollowClock(const ClockFunctions& clock);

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
