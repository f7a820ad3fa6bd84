#include "source/base/Runnable.h"

#include <memory>

DWORD WINAPI RunnableThreadProc(void* runnable) {
    std::unique_ptr<CRunnable> work(static_cast<CRunnable*>(runnable));
    if (work)
        work->run();
    return 0;
}
