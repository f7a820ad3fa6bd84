#include "source/devices/DevicePollThread.h"

#include "platform/Clock.h"
#include "source/access/OSPlatform.h"
#include "source/base/Logger.h"
#include "source/devices/DeviceEvent.h"
#include "source/devices/DeviceListener.h"
#include "source/devices/DevicePollWinHID.h"
#include "source/devices/PKTSDK.h"

#include <algorithm>
#include <optional>

namespace {

// Tells the listener of each connected device; one that throws is still told of the rest.
class GuardedReplay : public CDeviceListener {
public:
    explicit GuardedReplay(CDeviceListener& listener) : m_listener(listener) {}
    void DeviceConnected(CSDKDevice& device) override {
        try {
            m_listener.DeviceConnected(device);
        } catch (...) {
            LogCurrentException("CDevicePollThread - listener");
        }
    }
    void DeviceDisconnected(CSDKDevice&) override {}

private:
    CDeviceListener& m_listener;
};

} // namespace

CDevicePollThread::CDevicePollThread() {
    s_live.store(this);
}

CDevicePollThread::~CDevicePollThread() {
    stop();
    // Cleared after stop, so Live still finds the object while the last cycle runs.
    s_live.store(nullptr);
}

void CDevicePollThread::ResetImplementation() {
    SetImplementation(
        std::unique_ptr<CDevicePollImpl>(CreatePollImplementation(*COSPlatform::Instance())));
}

void CDevicePollThread::SetImplementation(std::unique_ptr<CDevicePollImpl> implementation) {
    bool running = isRunning();
    if (running)
        stop();
    m_implementation = std::move(implementation);
    if (running)
        start();
}

void CDevicePollThread::ClearPendingEvents() {
    if (m_implementation)
        m_implementation->ClearEvents();
}

bool CDevicePollThread::QueueEvent(const CDeviceEvent& event) {
    if (!isRunning() || !m_implementation)
        return false;
    m_implementation->RegisterEvent(event);
    return true;
}

void CDevicePollThread::QueueListener(CListenerAdapter* adapter) {
    CLockGuard guard(m_queueLock);
    m_listeners.push_back(adapter);
}

// On the poll thread no replay is under way but the caller's own, whose lock it holds.
void CDevicePollThread::DropListener(CListenerAdapter* adapter) {
    // The optional holds the lock beyond the if, until the adapter is out of the queue.
    std::optional<CLockGuard> replay;
    if (!IsCurrentThread())
        replay.emplace(m_listenerLock);
    CLockGuard guard(m_queueLock);
    m_listeners.remove(adapter);
}

// Hands out one adapter per call, so the queue lock is free again while that listener is being
// called.
CListenerAdapter* CDevicePollThread::TakeQueuedListener() {
    CLockGuard guard(m_queueLock);
    if (m_listeners.empty())
        return nullptr;
    CListenerAdapter* adapter = m_listeners.front();
    m_listeners.pop_front();
    return adapter;
}

void CDevicePollThread::RegisterQueuedListeners() {
    CLockGuard guard(m_listenerLock);
    CPKTSDK* sdk = CPKTSDK::Instance();
    while (CListenerAdapter* adapter = TakeQueuedListener()) {
        // Read before the callbacks start, so that a stop made inside one shows as a changed
        // count.
        unsigned stops = adapter->Stops();
        GuardedReplay replay(adapter->Listener());
        sdk->ReportConnectedDevices(replay);
        // A listener that stopped while it was told is not registered.
        if (adapter->Stops() != stops)
            continue;
        for (int code : {CDeviceRegistry::kConnected, CDeviceRegistry::kDisconnected,
                         CDeviceRegistry::kReconnected})
            sdk->AddListener(adapter, code);
    }
}

void CDevicePollThread::step() {
    if (!m_implementation) {
        m_implementation.reset(CreatePollImplementation(*COSPlatform::Instance()));
        if (!m_implementation) {
            requestStop();
            return;
        }
        m_implementation->start();
    }
    try {
        m_implementation->Poll();
    } catch (...) {
        LogCurrentException("CDevicePollThread::step");
    }
    RegisterQueuedListeners();
    ++m_cycles;
    platform::Sleep(kPeriodMs);
}

bool CDevicePollThread::IsCurrentThread() {
    return s_threadId.load() == ::GetCurrentThreadId();
}

void CDevicePollThread::onStart() {
    s_threadId = ::GetCurrentThreadId();
    if (m_implementation)
        m_implementation->start();
}

void CDevicePollThread::onStop() {
    // From here IsCurrentThread is false, so DropListener takes m_listenerLock even on this
    // thread.
    s_threadId = 0;
    if (m_implementation)
        m_implementation->stop();
}
