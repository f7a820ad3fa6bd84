#pragma once

class CDeviceImpl;

// The public handle of a device: a reference to the library's device object, or none. It
// owns nothing; copies refer to the same object.
class CSDKDevice {
public:
    CSDKDevice() = default;
    void assign(CDeviceImpl* device) { m_device = device; }
    void reset() { m_device = nullptr; }
    bool isEmpty() const { return m_device == nullptr; }
    CDeviceImpl* device() const { return m_device; }

private:
    CDeviceImpl* m_device = nullptr;
};
