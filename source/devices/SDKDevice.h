#pragma once
#include <cstdint>

class CDeviceImpl;

// The public handle of a device: a reference to the library's device object, or none. It
// owns nothing; copies refer to the same object. Every query answers 9 on an empty handle.
class CSDKDevice {
public:
    static constexpr int kEmpty = 9;

    CSDKDevice() = default;
    void assign(CDeviceImpl* device) { m_device = device; }
    void reset() { m_device = nullptr; }
    bool isEmpty() const { return m_device == nullptr; }
    CDeviceImpl* device() const { return m_device; }

    int getCapacity(std::uint64_t& bytes) const;
    int getRevision(char* buffer, unsigned& length) const;
    int getDriveList(char* buffer, unsigned& length) const;
    int getCapabilities(std::uint32_t& flags) const;
    int getProduct(char* buffer, unsigned& length, int& productId) const;
    int getVendor(char* buffer, unsigned& length, int& vendorId) const;

private:
    CDeviceImpl* m_device = nullptr;
};

// "4.0.0.44".
const char* getLibraryVersion();
