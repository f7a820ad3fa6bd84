#pragma once

#include "framework/CString.h"
#include "framework/CWnd.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Partitions and formats the device on a thread of its own, through the facade, once the
// progress dialog says it is ready. Posts 1242 to the owner when the operation failed and
// 1243 when it has finished; the thread's exit code is the facade's result.
// Start, SetReady, Abandon and the destructor belong to the user-interface thread.
class FormatWorker {
public:
    // Posted to the owner when the worker has finished.
    static constexpr UINT kFinished = 1243;

    FormatWorker() = default;
    // Waits for the thread, unless it was abandoned; a thread still waiting for SetReady
    // ends without formatting.
    virtual ~FormatWorker();
    FormatWorker(const FormatWorker&) = delete;
    FormatWorker& operator=(const FormatWorker&) = delete;

    // Stores the request (size 0: no secure area) and starts the thread. False when the
    // thread of an earlier start has not ended yet, or when no thread could be made.
    bool Start(const CString& password, const CString& hint, std::uint32_t size, CWnd* owner,
               bool busyCheck);
    // The owner's window exists: the thread may call the facade, which reports to it.
    void SetReady();
    // Gives up a thread whose facade call does not return: nothing more is posted, the
    // destructor no longer waits for it, and what the thread uses stays its own until it
    // ends (if ever).
    void Abandon();
    bool IsRunning() const { return job_ && job_->running.load(); }
    // True when a thread was started and has ended.
    bool HasEnded() const;
    // The thread's exit code, or -1 when it cannot be read.
    int GetExitCode() const;

private:
    // What the thread works with, shared by the worker and its thread.
    struct Job {
        Job();
        ~Job();
        CString password;
        CString hint;
        std::uint32_t size = 0;
        bool busyCheck = false;
        // Stands for the owner towards the facade: posts to the owner's window only, so a
        // late message after the owner has gone goes nowhere.
        CWnd relay;
        // Manual-reset: set by SetReady or at the end of the worker.
        HANDLE ready;
        std::atomic<bool> abandoned{false};
        std::atomic<bool> running{false};
    };

    static DWORD WINAPI ThreadProc(LPVOID job);
    static DWORD Run(Job& job);
    static int CallFacade(Job& job);
    static void Post(Job& job, UINT message);

    std::shared_ptr<Job> job_;
    CWnd* owner_ = nullptr;
    HANDLE thread_ = nullptr;
};
