#include "platform/Clock.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

struct ClockState {
    std::mutex lock;
    unsigned factor = 1;
    DWORD realBase = 0;    // real tick count when the factor last changed
    DWORD virtualBase = 0; // the clock's tick count at that moment
    bool started = false;
};

ClockState& State() {
    static ClockState state;
    return state;
}

// The program's clock once this module follows it, else null.
std::atomic<const ClockFunctions*> followed{nullptr};

// Real time in milliseconds, finer than the system tick so that a fast clock stays smooth.
DWORD RealNow() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<DWORD>(now.QuadPart * 1000 / frequency.QuadPart);
}

// Caller holds the lock.
void StartIfNeeded(ClockState& state) {
    if (!state.started) {
        state.realBase = RealNow();
        state.virtualBase = ::GetTickCount();
        state.started = true;
    }
}

DWORD VirtualNow(const ClockState& state) {
    // Unsigned subtraction gives the right span across a wrap of the real count. With virtualBase
    // 1000 and factor 10, 50 real milliseconds give 1500.
    DWORD elapsed = RealNow() - state.realBase;
    return state.virtualBase + elapsed * state.factor;
}

} // namespace

ClockFunctions OwnClock() {
    return {GetTickCount, ClockSpeed, SetClockSpeed};
}

void FollowClock(const ClockFunctions& clock) {
    static ClockFunctions program;
    program = clock;
    followed.store(&program);
}

void SetClockSpeed(unsigned factor) {
    if (const ClockFunctions* program = followed.load()) {
        program->setSpeed(factor);
        return;
    }
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    StartIfNeeded(state);
    DWORD now = VirtualNow(state);
    state.realBase = RealNow();
    state.virtualBase = now;
    state.factor = factor == 0 ? 1 : factor;
}

unsigned ClockSpeed() {
    if (const ClockFunctions* program = followed.load())
        return program->speed();
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    StartIfNeeded(state);
    return state.factor;
}

DWORD RealDuration(DWORD milliseconds) {
    if (milliseconds == INFINITE || milliseconds == 0) {
        return milliseconds;
    }
    unsigned factor = ClockSpeed();
    DWORD real = milliseconds / factor;
    // A short wait must not become a poll: 5 ms at factor 10 divides to 0 and is raised to 1.
    return real == 0 ? 1 : real;
}

DWORD GetTickCount() {
    if (const ClockFunctions* program = followed.load())
        return program->tickCount();
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    StartIfNeeded(state);
    return VirtualNow(state);
}

void Sleep(DWORD milliseconds) {
    ::Sleep(RealDuration(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
    return ::SleepEx(RealDuration(milliseconds), alertable);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return ::WaitForSingleObject(handle, RealDuration(milliseconds));
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
    return ::WaitForSingleObjectEx(handle, RealDuration(milliseconds), alertable);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return ::WaitForMultipleObjects(count, handles, waitAll, RealDuration(milliseconds));
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    return ::MsgWaitForMultipleObjects(count, handles, waitAll, RealDuration(milliseconds),
                                       wakeMask);
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, TIMERPROC callback) {
    return ::SetTimer(window, id, RealDuration(milliseconds), callback);
}

} // namespace platform
