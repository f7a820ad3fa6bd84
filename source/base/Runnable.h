#pragma once
#include <windows.h>

// A unit of work that runs on a thread of its own and is deleted afterwards.
class CRunnable {
public:
    virtual ~CRunnable() = default;
    virtual void run() = 0;
};

// The routine of a thread that runs one runnable (the thread's argument) and deletes it. An
// exception from run is logged and goes no further. Returns 0.
DWORD WINAPI RunnableThreadProc(void* runnable);

// Runs the runnable on a new thread, which then owns it; whether the thread was created.
// When it was not, the runnable is deleted.
bool StartThread(CRunnable* runnable);
