#include "source/devices/DeviceEvent.h"

#include "source/base/Logger.h"
#include "source/devices/DevicePollImpl.h"

void CDeviceEvent::AddRepeat(const CDeviceEvent& other) {
    // Raised first, so OnRepeat sees the new total.
    ++m_repeats;
    OnRepeat(other);
}

bool CDeviceEvent::CountedTestReady() {
    ++m_tests;
    try {
        return TestReady();
    } catch (...) {
        LogCurrentException("CDeviceEvent::TestReady");
        return false;
    }
}

void CDeviceEventConnect::Dispatch(CDevicePollImpl& poller) {
    GetDescriptor().SetStatus(CDeviceDescriptor::kStatusConnected);
    poller.DeviceConnected(GetDescriptor());
}

void CDeviceEventDisconnect::Dispatch(CDevicePollImpl& poller) {
    GetDescriptor().SetStatus(CDeviceDescriptor::kStatusDisconnected);
    poller.DeviceDisconnected(GetDescriptor());
}
