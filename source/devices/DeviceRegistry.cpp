#include "source/devices/DeviceRegistry.h"

#include "source/access/DeviceDescriptor.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DeviceListener.h"
#include "source/devices/SDKDevice.h"

#include <vector>

namespace {

CDeviceImpl* Lookup(const CDeviceRegistry::DeviceMap& map, const std::string& serial) {
    auto found = map.find(serial);
    return found == map.end() ? nullptr : found->second;
}

} // namespace

CDeviceRegistry::~CDeviceRegistry() {
    ReleaseAll();
}

int CDeviceRegistry::AddDevice(const CDeviceDescriptor& descriptor) {
    std::string serial = descriptor.GetSerial();
    CLockGuard guard(m_lock);
    if (CDeviceImpl* device = Lookup(m_connected, serial)) {
        // Returns before UpdateFrom, so the stored object keeps what it had.
        if (device->GetStatus() == CDeviceDescriptor::kStatusDisconnected)
            return kNothing;
        return device->UpdateFrom(descriptor) ? kConnected : kReconnected;
    }
    CDeviceImpl* device = Lookup(m_disconnected, serial);
    // A returning serial gets its old object back rather than a new one. It leaves m_disconnected
    // here and enters m_connected below under the same lock, so no other caller finds it in
    // neither map.
    if (device) {
        m_disconnected.erase(serial);
        device->UpdateFrom(descriptor);
    } else {
        device = new CDeviceImpl(descriptor);
    }
    m_connected[serial] = device;
    return kConnected;
}

int CDeviceRegistry::RemoveDevice(const CDeviceDescriptor& descriptor) {
    CLockGuard guard(m_lock);
    CDeviceImpl* device = FindConnected(descriptor);
    if (device == nullptr)
        return kNothing;
    // The key is the object's own serial, because the descriptor of a drive removal may hold
    // nothing but drive letters.
    std::string serial = device->GetSerial();
    m_disconnected[serial] = device;
    device->MarkDisconnected();
    m_connected.erase(serial);
    return kDisconnected;
}

bool CDeviceRegistry::GetDevice(CSDKDevice& handle, const CDeviceDescriptor& descriptor) {
    CLockGuard guard(m_lock);
    std::string serial = descriptor.GetSerial();
    CDeviceImpl* device = nullptr;
    // A given serial has to match exactly; an unknown one is not retried with FindMatching.
    // Without a serial, connected devices are tried before departed ones.
    if (!serial.empty()) {
        device = Lookup(m_connected, serial);
        if (device == nullptr)
            device = Lookup(m_disconnected, serial);
    } else {
        device = FindMatching(descriptor, m_connected);
        if (device == nullptr)
            device = FindMatching(descriptor, m_disconnected);
    }
    if (device == nullptr)
        return false;
    handle.assign(device);
    return true;
}

bool CDeviceRegistry::SerialOf(const CDeviceDescriptor& descriptor, std::string& serial) {
    CLockGuard guard(m_lock);
    CDeviceImpl* device = FindConnected(descriptor);
    if (device == nullptr)
        return false;
    serial = device->GetSerial();
    return true;
}

CDeviceImpl* CDeviceRegistry::FindConnected(const CDeviceDescriptor& descriptor) const {
    CDeviceImpl* device = Lookup(m_connected, descriptor.GetSerial());
    return device != nullptr ? device : FindMatching(descriptor, m_connected);
}

CDeviceImpl* CDeviceRegistry::FindMatching(const CDeviceDescriptor& descriptor,
                                           const DeviceMap& map) {
    for (const auto& [serial, device] : map) {
        if (device->Matches(descriptor))
            return device;
    }
    return nullptr;
}

void CDeviceRegistry::ForEachConnected(CDeviceListener& listener) {
    // Device objects live until ReleaseAll, so the listener is called outside the lock.
    std::vector<CDeviceImpl*> devices;
    {
        // The copy fixes who is reported: a device removed after it is still announced, and one
        // added later is not.
        CLockGuard guard(m_lock);
        for (const auto& entry : m_connected)
            devices.push_back(entry.second);
    }
    for (CDeviceImpl* device : devices) {
        CSDKDevice handle;
        handle.assign(device);
        listener.DeviceConnected(handle);
    }
}

void CDeviceRegistry::ReleaseAll() {
    CLockGuard guard(m_lock);
    // An object is in one map at most, so none is deleted twice. Device pointers taken earlier
    // must not be used after this.
    for (DeviceMap* map : {&m_disconnected, &m_connected}) {
        for (auto& entry : *map)
            delete entry.second;
        map->clear();
    }
}

std::size_t CDeviceRegistry::ConnectedCount() {
    CLockGuard guard(m_lock);
    return m_connected.size();
}

std::size_t CDeviceRegistry::DisconnectedCount() {
    CLockGuard guard(m_lock);
    return m_disconnected.size();
}
