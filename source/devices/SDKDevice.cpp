#include "source/devices/SDKDevice.h"

#include "source/base/LibraryVersion.h"

#include "source/devices/DeviceImpl.h"

int CSDKDevice::getCapacity(std::uint64_t& bytes) const {
    return m_device ? m_device->GetCapacity(bytes) : kEmpty;
}

int CSDKDevice::getRevision(char* buffer, unsigned& length) const {
    return m_device ? m_device->GetFirmwareVersionText(buffer, length) : kEmpty;
}

int CSDKDevice::getDriveList(char* buffer, unsigned& length) const {
    return m_device ? m_device->GetDriveRoots(buffer, length) : kEmpty;
}

int CSDKDevice::getCapabilities(std::uint32_t& flags) const {
    return m_device ? m_device->GetConfigFlags(flags) : kEmpty;
}

int CSDKDevice::getProduct(char* buffer, unsigned& length, int& productId) const {
    return m_device ? m_device->GetProduct(buffer, length, productId) : kEmpty;
}

int CSDKDevice::getVendor(char* buffer, unsigned& length, int& vendorId) const {
    return m_device ? m_device->GetVendor(buffer, length, vendorId) : kEmpty;
}

const char* getLibraryVersion() {
    return kLibraryVersion;
}
