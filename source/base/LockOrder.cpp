/*
 * Names the lock ranks and keeps the process's single observer pointer, atomic so that it can be
 * exchanged while threads lock. The observer is not owned, and a thread that has just loaded the
 * old pointer may still call it after an exchange.
 */
#include "source/base/LockOrder.h"

#include <atomic>

namespace {

std::atomic<CLockObserver*> g_observer{nullptr};

} // namespace

const char* LockRankName(LockRank rank) {
    switch (rank) {
    case LockRank::kListenerQueue:
        return "listener queue";
    case LockRank::kPollerQueue:
        return "poller queue";
    case LockRank::kReconnections:
        return "reconnections";
    case LockRank::kDispatcher:
        return "dispatcher";
    case LockRank::kWindowNotifier:
        return "window notifier";
    case LockRank::kRegistry:
        return "registry";
    default:
        return "none";
    }
}

CLockObserver* SetLockObserver(CLockObserver* observer) {
    return g_observer.exchange(observer);
}

CLockObserver* CurrentLockObserver() {
    return g_observer.load();
}
