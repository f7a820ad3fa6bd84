#include "source/devices/TransparentReconnectionsManager.h"

#include "source/apibase/OperationCallback.h"
#include "source/devices/SDKDevice.h"
#include "source/base/Logger.h"
#include "source/base/Runnable.h"
#include "source/devices/DeviceImpl.h"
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
    if (synchronous)
        return go(key, owned);
    if (!StartThread(new CAsyncGoRunnable(this, key, owned))) {
        removeAll(owned);
        delete owned;
        return false;
    }
    return true;
}

bool CTransparentReconnectionsManager::go(const std::string& key, CTransparentReconnect* request) {
    std::unique_ptr<CTransparentReconnect> owned(request);
    add(key, request);
    int result = request->exec();
    removeAll(request);
    // Only a device that was sent away and never seen again is gone; one whose arrival came
    // out of order (its removal lost) is back.
    if (result == CTransparentReconnect::kTimedOut && request->ReportsRemovalOnFailure() &&
        !request->Returned())
        reportGone(*request);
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
    return result == CTransparentReconnect::kBack;
}

// The registry records the device as gone, and the listeners hear of it once.
void CTransparentReconnectionsManager::reportGone(CTransparentReconnect& request) {
    CPKTSDK* sdk = CPKTSDK::Instance();
    CDeviceDescriptor descriptor = request.Device()->Descriptor();
    CSDKDevice device;
    sdk->GetDevice(device, descriptor);
    if (sdk->DeviceDisconnected(descriptor) != CDeviceRegistry::kDisconnected)
        return;
    try {
        sdk->Dispatch(CDeviceRegistry::kDisconnected, device);
    } catch (...) {
        LogCurrentException("CTransparentReconnectionsManager::go");
    }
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
    std::erase_if(m_requests, [request](const auto& entry) { return entry.second == request; });
}
