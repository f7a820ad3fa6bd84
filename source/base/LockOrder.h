#pragma once

// The order of the library's named locks. A thread that holds one of them takes only locks
// of a later rank, or one it holds already (each may be entered again). The listener queue
// and the poller's queue are never held together.
enum class LockRank {
    kNone,           // outside the order
    kListenerQueue,  // the poll thread's new listeners, held while they are told and registered
    kPollerQueue,    // the poller's events, held while they are tested and dispatched
    kReconnections,  // the transparent-reconnections manager's requests
    kDispatcher,     // the dispatcher's listener lists, held while listeners are told
    kWindowNotifier, // the window notifier's notifications
    kRegistry,       // the device registry's maps: no other lock of the order inside it
};

const char* LockRankName(LockRank rank);

// Told of every take and release of a ranked lock, on the thread that takes it; a test seam
// that checks the order.
class CLockObserver {
public:
    virtual ~CLockObserver() = default;
    virtual void Taken(const void* lock, LockRank rank) = 0;
    virtual void Released(const void* lock, LockRank rank) = 0;
};

// Installs the observer (null for none) and returns the one it replaces.
CLockObserver* SetLockObserver(CLockObserver* observer);
CLockObserver* CurrentLockObserver();
