#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"
#include "source/base/Thread.h"

#include <list>
#include <memory>

class CDeviceEvent;
class CDevicePollImpl;
class CListenerAdapter;

// The library's discovery thread: each cycle the poller receives notifications and
// dispatches ready events, then the listeners queued since the last cycle are told of the
// connected devices and registered. Destroyed before every other singleton it uses (the
// smallest longevity), and stopped by its destructor.
class CDevicePollThread : public CThread, public CSingleton<CDevicePollThread, 0> {
public:
    static constexpr unsigned long kPeriodMs = 100;

    CDevicePollThread();
    ~CDevicePollThread() override;

    // Stops a running thread, takes a new poller from the access-mode factory, and starts
    // the thread again when it ran.
    void ResetImplementation();
    // Tests: a poller of the test's own, owned by the thread.
    void SetImplementation(std::unique_ptr<CDevicePollImpl> implementation);
    void ClearPendingEvents();

    // The thread object while it exists; null after its destruction at exit (listeners
    // destroyed later must not reach it).
    static CDevicePollThread* Live() { return s_live.load(); }
    // Whether the calling thread is the running poll thread.
    static bool IsCurrentThread();

    // Queues the event with the running poller, which tests and dispatches it on the poll
    // thread; false when no poller runs.
    bool QueueEvent(const CDeviceEvent& event);

    void QueueListener(CListenerAdapter* adapter);
    void DropListener(CListenerAdapter* adapter);
    void RegisterQueuedListeners();

    // The number of cycles run so far (tests wait on it).
    unsigned long Cycles() const { return m_cycles.load(); }
    CDevicePollImpl* Implementation() const { return m_implementation.get(); }

protected:
    void step() override;
    void onStart() override;
    void onStop() override;

private:
    CListenerAdapter* TakeQueuedListener();

    std::unique_ptr<CDevicePollImpl> m_implementation;
    // Held while queued listeners are told and registered; another thread that drops a
    // listener waits on it for a replay under way.
    CCriticalSection m_listenerLock{LockRank::kListenerQueue};
    // Guards the queue alone and is held for no other lock, so that a listener may drop
    // itself inside its own callback, under the poller's and the dispatcher's locks.
    CCriticalSection m_queueLock;
    std::list<CListenerAdapter*> m_listeners;
    std::atomic<unsigned long> m_cycles{0};
    static inline std::atomic<CDevicePollThread*> s_live{nullptr};
    static inline std::atomic<unsigned long> s_threadId{0};
};
