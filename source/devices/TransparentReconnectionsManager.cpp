#include "source/devices/TransparentReconnectionsManager.h"

#include "source/apibase/OperationCallback.h"
#include "source/devices/SDKDevice.h"
#include "source/base/Logger.h"
#include "source/base/Runnable.h"
#include "platform/Clock.h"
#include "source/devices/DeviceEvent.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DevicePollImpl.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/SystemPopupSuppressor.h"
#include "source/devices/TransparentReconnect.h"

namespace {

const char kFailureText[] = "Device didn't reconnect after detaching";

// Runs a registered request on a thread of its own.
class CAsyncGoRunnable : public CRunnable {
public:
    CAsyncGoRunnable(CTransparentReconnectionsManager* manager, std::string key,
                     CTransparentReconnect* request)
        : m_manager(manager), m_key(std::move(key)), m_request(request) {}
    void run() override { m_manager->go(m_key, m_request); }

private:
    CTransparentReconnectionsManager* m_manager;
    std::string m_key;
    CTransparentReconnect* m_request;
};

// A request whose wait ran out, until the poll thread concludes it. Dropped unconcluded (the
// poll thread's queue cleared at shut-down), it leaves the registered requests all the same.
class CEndedReconnection {
public:
    CEndedReconnection(CTransparentReconnectionsManager& manager,
                       std::unique_ptr<CTransparentReconnect> request)
        : m_manager(manager), m_request(std::move(request)) {}
    ~CEndedReconnection() {
        if (!m_concluded)
            m_manager.removeAll(m_request.get());
    }
    void conclude(CDevicePollImpl& poller) {
        if (m_concluded)
            return;
        m_concluded = true;
        m_manager.conclude(*m_request, poller);
    }

private:
    CTransparentReconnectionsManager& m_manager;
    std::unique_ptr<CTransparentReconnect> m_request;
    bool m_concluded = false;
};

// The end of a reconnection in the poll thread's queue: ready at once, never merged with
// another event.
class CReconnectionEndEvent : public CDeviceEvent {
public:
    explicit CReconnectionEndEvent(std::shared_ptr<CEndedReconnection> ended)
        : m_ended(std::move(ended)) {}
    void Dispatch(CDevicePollImpl& poller) override { m_ended->conclude(poller); }
    bool IsSameDevice(const CDeviceEvent&) override { return false; }
    std::unique_ptr<CDeviceEvent> Clone() const override {
        return std::make_unique<CReconnectionEndEvent>(*this);
    }
    bool IsArrival() const override { return false; }

private:
    std::shared_ptr<CEndedReconnection> m_ended;
};

// Ends the count of a reconnection that Register counted.
class CEndOfRun {
public:
    explicit CEndOfRun(std::atomic<int>& count) : m_count(count) {}
    ~CEndOfRun() { --m_count; }

private:
    std::atomic<int>& m_count;
};

} // namespace

CTransparentReconnectionsManager::CTransparentReconnectionsManager() {
    CPKTSDK::Instance()->SetReconnectionClaims(this);
}

CTransparentReconnectionsManager::~CTransparentReconnectionsManager() {
    CPKTSDK::Instance()->SetReconnectionClaims(nullptr);
}

bool CTransparentReconnectionsManager::Register(std::unique_ptr<CTransparentReconnect> request,
                                                const std::string& key, bool synchronous) {
    bool signalled = false;
    if (request->Device()->WaitReady(signalled, kReadyWaitMs) != 0 || !signalled) {
        PKT_DEBUG("CTransparentReconnectionsManager::Register - registration rejected (device is "
                  "not ready)");
        return false;
    }
    if (!reserve(key, request.get())) {
        PKT_DEBUG("CTransparentReconnectionsManager::Register - registration rejected "
                  "(transparent reconnection request is registered for this device)");
        return false;
    }
    PKT_DEBUG("CTransparentReconnectionsManager::Register - device %s is registered for "
              "transparent reconnection",
              key.c_str());
    CTransparentReconnect* owned = request.release();
    ++m_running; // from here until go ends, so that shut-down waits also for a thread to come
    if (synchronous)
        return go(key, owned);
    if (!StartThread(new CAsyncGoRunnable(this, key, owned))) {
        removeAll(owned);
        delete owned;
        --m_running;
        return false;
    }
    return true;
}

bool CTransparentReconnectionsManager::go(const std::string& key, CTransparentReconnect* request) {
    CEndOfRun end(m_running);
    std::unique_ptr<CTransparentReconnect> owned(request);
    add(key, request);
    int result = request->exec();
    bool concludeLater =
        result == CTransparentReconnect::kTimedOut && request->ReportsRemovalOnFailure();
    if (!concludeLater)
        removeAll(request);
    if (COperationCallback* client = request->Callback()) {
        CSafeCallback callback(client);
        if (result != CTransparentReconnect::kBack) {
            PKT_DEBUG("CTransparentReconnectionsManager::go - calling reconnectionError callback");
            callback.reconnectionError(result, kFailureText);
        } else {
            PKT_DEBUG("CTransparentReconnectionsManager::go - calling reconnectionDone callback");
            callback.reconnectionDone();
        }
    } else {
        PKT_DEBUG("CTransparentReconnectionsManager::go - no callback given");
    }
    if (concludeLater)
        handOver(std::move(owned));
    return result == CTransparentReconnect::kBack;
}

void CTransparentReconnectionsManager::handOver(std::unique_ptr<CTransparentReconnect> request) {
    auto ended = std::make_shared<CEndedReconnection>(*this, std::move(request));
    CReconnectionEndEvent event(ended);
    CDevicePollThread* thread = CDevicePollThread::Live();
    if (thread != nullptr && thread->QueueEvent(event))
        return;
    // No poll thread runs, so no listener lock is taken against this thread's.
    PKT_DEBUG("CTransparentReconnectionsManager::handOver - no poll thread, concluded here");
    CDevicePollImpl* poller = thread != nullptr ? thread->Implementation() : nullptr;
    if (poller != nullptr)
        event.Dispatch(*poller);
}

// Only a device that was sent away and never seen again is gone; one whose arrival came out
// of order (its removal lost), or after the wait ran out, is back.
void CTransparentReconnectionsManager::conclude(CTransparentReconnect& request,
                                                CDevicePollImpl& poller) {
    bool returned;
    {
        CLockGuard guard(m_lock);
        removeAll(&request);
        returned = request.Returned();
    }
    if (returned)
        return;
    CDeviceDescriptor descriptor = request.Device()->Descriptor();
    poller.DeviceDisconnected(descriptor);
}

bool CTransparentReconnectionsManager::waitUntilIdle(DWORD milliseconds) {
    DWORD start = platform::GetTickCount();
    while (m_running.load() > 0) {
        if (platform::GetTickCount() - start >= milliseconds)
            return false;
        platform::Sleep(kIdlePollMs);
    }
    return true;
}

bool CTransparentReconnectionsManager::DeviceConnected(const CDeviceDescriptor& descriptor) {
    CLockGuard guard(m_lock);
    auto found = m_requests.find(descriptor.GetSerial());
    if (found == m_requests.end())
        return false;
    PKT_DEBUG("CTransparentReconnectionsManager::DeviceConnected - device %s connected",
              descriptor.GetSerial());
    found->second->status(CTransparentReconnect::kArrived, descriptor);
    return true;
}

bool CTransparentReconnectionsManager::DeviceDisconnected(const std::string& serial,
                                                          const CDeviceDescriptor& descriptor) {
    CLockGuard guard(m_lock);
    // The separate serial is the key; the descriptor is only passed on to status.
    auto found = m_requests.find(serial);
    if (found == m_requests.end())
        return false;
    CSystemPopupSuppressor::Instance()->ClosePopups();
    PKT_DEBUG("CTransparentReconnectionsManager::DeviceDisconnected - device %s disconnected",
              serial.c_str());
    found->second->status(CTransparentReconnect::kRemoved, descriptor);
    return true;
}

void CTransparentReconnectionsManager::add(const std::string& key, CTransparentReconnect* request) {
    CLockGuard guard(m_lock);
    m_requests[key] = request;
}

bool CTransparentReconnectionsManager::reserve(const std::string& key,
                                               CTransparentReconnect* request) {
    CLockGuard guard(m_lock);
    // emplace leaves an existing entry alone and reports false, whereas add overwrites it.
    return m_requests.emplace(key, request).second;
}

void CTransparentReconnectionsManager::remove(const std::string& key) {
    CLockGuard guard(m_lock);
    m_requests.erase(key);
}

bool CTransparentReconnectionsManager::isRegistered(const std::string& key) {
    CLockGuard guard(m_lock);
    return m_requests.count(key) != 0;
}

void CTransparentReconnectionsManager::removeAll(CTransparentReconnect* request) {
    CLockGuard guard(m_lock);
    // Searches by pointer because one request may stand under several keys, and a leftover entry
    // would outlive the request.
    std::erase_if(m_requests, [request](const auto& entry) { return entry.second == request; });
}
