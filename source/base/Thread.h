#pragma once
#include "source/base/Event.h"

#include <atomic>
#include <cstdint>
#include <windows.h>

class CThread;

// What the worker thread shares with its owner. The worker receives this block, not the
// CThread, and reaches the virtual operations through the owner.
class CThreadControlBlock {
public:
    explicit CThreadControlBlock(CThread* owner);
    ~CThreadControlBlock();
    CThreadControlBlock(const CThreadControlBlock&) = delete;
    CThreadControlBlock& operator=(const CThreadControlBlock&) = delete;

    CThread* owner;
    std::atomic<std::uint8_t> runFlag{0};
    std::atomic<std::uint8_t> running{0};
    std::atomic<bool> startFailed{false};
    CEvent started;
    CEvent stopped;
    CEvent gate;
    HANDLE worker = nullptr; // the current or last worker thread, until joined

    // Waits for the last worker thread to end and closes its handle.
    void JoinWorker();
};

// Base of the library's worker threads: onStart once, step while running, onStop once. An
// exception from step is logged and ends the run (onStop still runs); one from onStart
// fails start.
class CThread {
public:
    CThread();
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Called by the owner's thread only. True once onStart has finished on the new thread.
    bool start();
    // Called by the owner's thread only. Returns after the worker thread has ended.
    void stop();
    // Any thread, the worker included: end after the current cycle, without waiting.
    void requestStop();
    bool isRunning() const;

protected:
    virtual void step() = 0;
    virtual void onStart() = 0;
    virtual void onStop() = 0;

private:
    static DWORD WINAPI Run(void* block);

    CThreadControlBlock* m_block;
};
