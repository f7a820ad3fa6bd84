#include "source/devices/DevicePollImpl.h"

#include "source/devices/SDKDevice.h"
#include "source/base/Logger.h"
#include "source/devices/PKTSDK.h"

void CDevicePollImpl::ClearEvents() {
    CLockGuard guard(m_queueLock);
    m_queue.clear();
}

void CDevicePollImpl::RegisterEvent(const CDeviceEvent& event) {
    CLockGuard guard(m_queueLock);
    PKT_DEBUG("CDevicePollImpl::RegisterEvent - event registered");
    // Only the latest event of the device counts: a removal after a queued arrival (or the
    // other way round) must stay an event of its own, in its order.
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
        if (!(*it)->IsSameDevice(event))
            continue;
        if ((*it)->IsArrival() == event.IsArrival()) {
            (*it)->AddRepeat(event);
            return;
        }
        // The device's latest event goes the other way, so the search ends: arrival, removal,
        // arrival stay three events.
        break;
    }
    m_queue.push_back(event.Clone());
}

void CDevicePollImpl::Poll() {
    pump();
    Process();
}

void CDevicePollImpl::Process() {
    // Held through testing and dispatch, so other threads cannot register events until the pass is
    // over.
    CLockGuard guard(m_queueLock);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        CDeviceEvent& event = **it;
        bool ready = event.CountedTestReady();
        if (ready)
            event.Dispatch(*this);
        // An event stays only while it is not ready and has tests left; the 150th failed test
        // removes it without any dispatch.
        if (!ready && event.CanRetry()) {
            ++it;
            continue;
        }
        it = m_queue.erase(it);
        PKT_DEBUG("CDevicePollImpl::Process - event removed, %d events left",
                  static_cast<int>(m_queue.size()));
    }
}

std::size_t CDevicePollImpl::QueuedCount() {
    CLockGuard guard(m_queueLock);
    return m_queue.size();
}

namespace {

// A listener's exception is logged and stops here, so Process still erases the event and goes on
// to the next.
void DispatchGuarded(int code, CSDKDevice& device) {
    try {
        CPKTSDK::Instance()->Dispatch(code, device);
    } catch (...) {
        LogCurrentException("CDevicePollImpl - listener");
    }
}

} // namespace

void CDevicePollImpl::DeviceConnected(CDeviceDescriptor& descriptor) {
    PKT_DEBUG("CDevicePollImpl::DeviceConnected - processing connection event for %s",
              descriptor.GetSerial());
    CPKTSDK* sdk = CPKTSDK::Instance();
    int code = sdk->DeviceConnected(&descriptor);
    if (code == CDeviceRegistry::kNothing)
        return;
    CSDKDevice device;
    sdk->GetDevice(device, descriptor);
    PKT_DEBUG("CDevicePollImpl::DeviceConnected - calling listener's callback with device %s",
              descriptor.GetSerial());
    DispatchGuarded(code, device);
}

void CDevicePollImpl::DeviceDisconnected(CDeviceDescriptor& descriptor) {
    PKT_DEBUG("CDevicePollImpl::DeviceDisconnected - processing disconnection event for %s",
              descriptor.GetSerial());
    CPKTSDK* sdk = CPKTSDK::Instance();
    CSDKDevice device;
    // Looked up before the removal is processed, whereas an arrival is looked up only after the
    // SDK has taken it in.
    sdk->GetDevice(device, descriptor);
    int code = sdk->DeviceDisconnected(descriptor);
    if (code == CDeviceRegistry::kNothing)
        return;
    PKT_DEBUG("CDevicePollImpl::DeviceDisconnected - calling listener's callback with device %s",
              descriptor.GetSerial());
    DispatchGuarded(code, device);
}
