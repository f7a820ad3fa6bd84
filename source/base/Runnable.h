#pragma once
#include <windows.h>

// A unit of work that runs on a thread of its own and is deleted afterwards.
class CRunnable {
public:
    virtual ~CRunnable() = default;
    virtual void run() = 0;
};

// The routine of a thread that runs one runnable (the thread's argument) and deletes it,
// also when run ends by an exception, which then leaves the thread. None: returns 0.
DWORD WINAPI RunnableThreadProc(void* runnable);
