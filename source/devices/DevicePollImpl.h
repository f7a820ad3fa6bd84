#pragma once
#include "source/base/CriticalSection.h"
#include "source/devices/DeviceEvent.h"

#include <list>
#include <memory>

// The system's poller: receives notifications, queues them as device events (merging repeats
// of one device), tests the queued events for readiness and dispatches the ready ones.
class CDevicePollImpl {
public:
    CDevicePollImpl() = default;
    virtual ~CDevicePollImpl() = default;
    CDevicePollImpl(const CDevicePollImpl&) = delete;
    CDevicePollImpl& operator=(const CDevicePollImpl&) = delete;

    // On the poll thread when it starts and when it ends.
    virtual void start() {}
    virtual void stop() {}
    virtual void ClearEvents();
    // Receives the system's notifications of one cycle.
    virtual void pump() = 0;

    // The caller keeps the event: the queue holds a copy, or the event is merged into the
    // latest queued event of the same device when that one goes the same way.
    void RegisterEvent(const CDeviceEvent& event);
    void Poll();
    void Process();
    std::size_t QueuedCount();

    void DeviceConnected(CDeviceDescriptor& descriptor);
    void DeviceDisconnected(CDeviceDescriptor& descriptor);

private:
    CCriticalSection m_queueLock{LockRank::kPollerQueue};
    std::list<std::unique_ptr<CDeviceEvent>> m_queue;
};
