#include "source/devices/PKTSDK.h"

#include "source/access/DeviceDescriptor.h"
#include "source/devices/DeviceListener.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/base/Logger.h"
#include "source/api/SDKDevice.h"

#include <cstring>

CPKTSDK::~CPKTSDK() = default;

int CPKTSDK::DeviceConnected(const CDeviceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        PKT_DEBUG("CPKTSDK::DeviceConnected - device with no serial number");
        return kNothing;
    }
    CReconnectionClaims* claims = m_claims.load();
    if (claims && claims->DeviceConnected(*descriptor))
        return kReconnected;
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
    if (known && claims && claims->DeviceDisconnected(serial, descriptor))
        return kNothing;
    return RemoveDevice(descriptor);
}

void CPKTSDK::AddListener(CDeviceEventSink* sink, int code) {
    CLockGuard guard(m_dispatchLock);
    m_sinks[code].push_back(sink);
}

void CPKTSDK::RemoveListener(CDeviceEventSink* sink) {
    CLockGuard guard(m_dispatchLock);
    for (auto& entry : m_sinks)
        entry.second.remove(sink);
}

void CPKTSDK::Dispatch(int code, CSDKDevice& device) {
    CLockGuard guard(m_dispatchLock);
    auto found = m_sinks.find(code);
    if (found == m_sinks.end())
        return;
    // A sink may leave the list while it is told.
    std::list<CDeviceEventSink*> sinks = found->second;
    for (CDeviceEventSink* sink : sinks) {
        int eventCode = code;
        sink->OnEvent(this, device, eventCode);
    }
}
