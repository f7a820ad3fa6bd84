/*
 * Runs a heap-allocated work object on its own thread and deletes it.
 */
#include "source/base/Runnable.h"

#include "source/base/Logger.h"

#include <memory>

DWORD WINAPI RunnableThreadProc(void* runnable) {
    // Takes ownership before run, so the object is deleted after a normal return and after an
    // exception.
    std::unique_ptr<CRunnable> work(static_cast<CRunnable*>(runnable));
    if (!work)
        return 0;
    try {
        work->run();
    } catch (...) {
        LogCurrentException("RunnableThreadProc");
    }
    return 0;
}

bool StartThread(CRunnable* runnable) {
    // Once this succeeds the runnable may already have finished and been deleted, so it must not
    // be touched again.
    HANDLE thread = ::CreateThread(nullptr, 0, &RunnableThreadProc, runnable, 0, nullptr);
    if (thread == nullptr) {
        delete runnable;
        return false;
    }
    ::CloseHandle(thread);
    return true;
}
