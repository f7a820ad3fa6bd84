#pragma once

#include "framework/CString.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class CWnd;

// Partitions and formats the device on a thread of its own, through the facade, once the
// progress dialog says it is ready. Posts 1242 to the owner when the operation failed and
// 1243 when it has finished; the thread's exit code is the facade's result.
// Start, SetReady and the destructor belong to the user-interface thread.
class FormatWorker {
public:
    // Posted to the owner when the worker has finished.
    static constexpr UINT kFinished = 1243;

    FormatWorker();
    // Waits for the thread; a thread still waiting for SetReady ends without formatting.
    virtual ~FormatWorker();
    FormatWorker(const FormatWorker&) = delete;
    FormatWorker& operator=(const FormatWorker&) = delete;

    // Stores the request (size 0: no secure area) and starts the thread. False when the
    // thread of an earlier start has not ended yet, or when no thread could be made.
    bool Start(const CString& password, const CString& hint, std::uint32_t size, CWnd* owner,
               bool busyCheck);
    // The owner is initialised: the thread may call the facade.
    void SetReady();
    bool IsRunning() const { return running_.load(); }
    // True when a thread was started and has ended.
    bool HasEnded() const;
    // The thread's exit code, or -1 when it cannot be read.
    int GetExitCode() const;

private:
    static DWORD WINAPI ThreadProc(LPVOID worker);
    DWORD Run();
    int CallFacade();
    void Post(UINT message);

    std::atomic<bool> running_{false};
    std::atomic<bool> abandoned_{false};
    // Manual-reset, reset at every start.
    HANDLE ready_;
    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    CString password_;
    CString hint_;
    std::uint32_t size_ = 0;
    CWnd* owner_ = nullptr;
    bool busyCheck_ = false;
};
