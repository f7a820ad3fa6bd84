#include "source/base/Thread.h"

#include "platform/Clock.h"
#include "source/base/Logger.h"

#include <new>

CThreadControlBlock::CThreadControlBlock(CThread* owner)
    : owner(owner), started(true, false, nullptr), stopped(true, false, nullptr),
      gate(true, true, nullptr) {}

CThreadControlBlock::~CThreadControlBlock() {
    if (worker)
        ::CloseHandle(worker);
}

void CThreadControlBlock::JoinWorker() {
    if (!worker)
        return;
    platform::WaitForSingleObject(worker, INFINITE);
    ::CloseHandle(worker);
    worker = nullptr;
}

CThread::CThread() : m_block(new (std::nothrow) CThreadControlBlock(this)) {}

CThread::~CThread() {
    delete m_block;
}

bool CThread::start() {
    if (!m_block || m_block->running)
        return false;
    // A worker that ended itself may still be on its way out; it must be gone, and its
    // stopped signal cleared, before a new one starts.
    m_block->JoinWorker();
    m_block->stopped.Reset();
    m_block->startFailed = false;
    m_block->runFlag = 1;
    m_block->worker = ::CreateThread(nullptr, 0, &CThread::Run, m_block, 0, nullptr);
    if (!m_block->worker) {
        m_block->runFlag = 0;
        return false;
    }
    m_block->started.Wait();
    m_block->started.Reset();
    if (m_block->startFailed) {
        m_block->JoinWorker();
        m_block->runFlag = 0;
        return false;
    }
    return true;
}

void CThread::stop() {
    if (!m_block)
        return;
    if (isRunning())
        requestStop();
    m_block->JoinWorker();
    m_block->stopped.Reset();
}

void CThread::requestStop() {
    if (!m_block)
        return;
    m_block->runFlag = 0;
    m_block->gate.Set();
}

bool CThread::isRunning() const {
    return m_block && m_block->running;
}

DWORD WINAPI CThread::Run(void* argument) {
    auto* block = static_cast<CThreadControlBlock*>(argument);
    CThread* owner = block->owner;
    try {
        owner->onStart();
    } catch (...) {
        LogCurrentException("CThread::onStart");
        // The owner is waiting in start: tell it the start failed instead of leaving it there.
        block->startFailed = true;
        block->started.Set();
        return 1;
    }
    block->running = 1;
    block->started.Set();
    try {
        while (block->runFlag) {
            owner->step();
            block->gate.Wait();
        }
    } catch (...) {
        // The run ends as if stopped; the thread can be started again.
        LogCurrentException("CThread::step");
        block->runFlag = 0;
    }
    try {
        owner->onStop();
    } catch (...) {
        LogCurrentException("CThread::onStop");
    }
    block->running = 0;
    block->stopped.Set();
    return 0;
}
