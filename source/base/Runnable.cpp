#include "source/base/Runnable.h"

#include "source/base/Logger.h"

#include <atomic>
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

namespace {

std::atomic<unsigned int> g_failingStarts{0};

// Takes one of the failures a test asked for.
bool TakeFailure() {
    unsigned int left = g_failingStarts.load();
    while (left > 0 && !g_failingStarts.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

} // namespace

void FailThreadStartsForTests(unsigned int count) {
    g_failingStarts = count;
}

bool StartThread(CRunnable* runnable) {
    HANDLE thread = TakeFailure() ? nullptr
                                  : ::CreateThread(nullptr, 0, &RunnableThreadProc, runnable, 0,
                                                   nullptr);
    if (thread == nullptr) {
        delete runnable;
        return false;
    }
    ::CloseHandle(thread);
    return true;
}
