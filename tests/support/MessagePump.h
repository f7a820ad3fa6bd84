#pragma once
#include "platform/Clock.h"

#include <functional>
#include <windows.h>

// Pumps this thread's messages (and runs its completion routines) until the condition holds
// or the time on the program clock is up; the limit only has to outlast a busy machine.
inline bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 600000) {
    DWORD start = platform::GetTickCount();
    while (!done()) {
        if (platform::GetTickCount() - start > milliseconds)
            return false;
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageA(&msg);
        platform::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        platform::SleepEx(0, TRUE);
    }
    return true;
}
