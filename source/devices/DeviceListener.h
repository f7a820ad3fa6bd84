#pragma once

class CPKTSDK;
class CSDKDevice;

// What the dispatcher's lists hold.
class CDeviceEventSink {
public:
    virtual ~CDeviceEventSink() = default;
    virtual void OnEvent(CPKTSDK* dispatcher, CSDKDevice& device, int& code) = 0;
};

// A client told of device arrivals and removals.
class CDeviceListener {
public:
    virtual ~CDeviceListener() = default;
    virtual void DeviceConnected(CSDKDevice& device) = 0;
    virtual void DeviceDisconnected(CSDKDevice& device) = 0;
    virtual void DeviceReconnected(CSDKDevice&) {}
};
