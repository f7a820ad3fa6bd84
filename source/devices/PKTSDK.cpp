#include "source/devices/PKTSDK.h"

#include "source/access/DeviceDescriptor.h"
#include "source/devices/DeviceListener.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/base/Logger.h"
#include "source/devices/SDKDevice.h"

#include <algorithm>
#include <cstring>

CPKTSDK::~CPKTSDK() = default;

int CPKTSDK::DeviceConnected(const CDeviceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        PKT_DEBUG("CPKTSDK::DeviceConnected - device with no serial number");
        return kNothing;
    }
    // Loaded once, so that the pointer tested is the pointer called even if SetReconnectionClaims
    // runs in between.
    CReconnectionClaims* claims = m_claims.load();
    if (claims && claims->DeviceConnected(*descriptor))
        return kReconnected;
    // A serial of another width, such as a decimal volume serial number, counts only when a
    // reconnection claims it.
    if (std::strlen(descriptor->GetSerial()) == CDeviceDescriptor::kSerialWidth)
        return AddDevice(*descriptor);
    PKT_DEBUG("CPKTSDK::DeviceConnected - wierd serial number, not in the context of "
              "transparent reconnection");
    return kNothing;
}

int CPKTSDK::DeviceDisconnected(const CDeviceDescriptor& descriptor) {
    std::string serial;
    bool known = SerialOf(descriptor, serial);
    if (known)
        CHIDHandleMgr::Instance()->closeHandleOf(serial.c_str());
    CReconnectionClaims* claims = m_claims.load();
    // A claimed removal returns before RemoveDevice, so the device stays registered while it
    // reconnects.
    if (known && claims && claims->DeviceDisconnected(serial, descriptor))
        return kNothing;
    return RemoveDevice(descriptor);
}

void CPKTSDK::AddListener(CDeviceEventSink* sink, int code) {
    CLockGuard guard(m_dispatchLock);
    m_sinks[code].push_back({m_nextRegistration++, sink});
}

void CPKTSDK::RemoveListener(CDeviceEventSink* sink) {
    CLockGuard guard(m_dispatchLock);
    for (auto& entry : m_sinks)
        entry.second.remove_if([sink](const Registration& r) { return r.sink == sink; });
}

bool CPKTSDK::IsRegistered(int code, unsigned long id) const {
    auto found = m_sinks.find(code);
    return found != m_sinks.end() &&
           std::any_of(found->second.begin(), found->second.end(),
                       [id](const Registration& r) { return r.id == id; });
}

void CPKTSDK::Dispatch(int code, CSDKDevice& device) {
    CLockGuard guard(m_dispatchLock);
    auto found = m_sinks.find(code);
    if (found == m_sinks.end())
        return;
    // The sinks may add and remove registrations while they are told.
    const std::list<Registration> registrations = found->second;
    for (const Registration& registration : registrations) {
        // Compared by number, not by sink: one removed and added again during this dispatch has a
        // new number and is skipped.
        if (!IsRegistered(code, registration.id))
            continue;
        // A fresh copy for each sink, so that no sink can change the code the next one gets.
        int eventCode = code;
        // One sink that throws keeps the event from none of the others.
        try {
            registration.sink->OnEvent(this, device, eventCode);
        } catch (...) {
            LogCurrentException("CPKTSDK::Dispatch");
        }
    }
}
