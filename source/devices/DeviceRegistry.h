#pragma once
#include "source/base/CriticalSection.h"

#include <map>
#include <string>

class CDeviceDescriptor;
class CDeviceImpl;
class CDeviceListener;
class CSDKDevice;

// The device objects by serial: those connected now and those seen before and gone. A
// device object is in at most one map; objects live until ReleaseAll. The maps are guarded
// by the registry lock, the last of the library's lock order: no other lock of the order is
// taken while it is held (listeners are called outside it).
class CDeviceRegistry {
public:
    static constexpr int kConnected = 0;
    static constexpr int kDisconnected = 1;
    static constexpr int kReconnected = 2;
    static constexpr int kNothing = 3;

    using DeviceMap = std::map<std::string, CDeviceImpl*>;

    CDeviceRegistry() = default;
    virtual ~CDeviceRegistry();
    CDeviceRegistry(const CDeviceRegistry&) = delete;
    CDeviceRegistry& operator=(const CDeviceRegistry&) = delete;

    // 0 a device connected (new or returning), 2 a connected device announced again, 3 the
    // device is marked gone and stays so.
    int AddDevice(const CDeviceDescriptor& descriptor);
    // 1 a connected device left, 3 none matches.
    int RemoveDevice(const CDeviceDescriptor& descriptor);
    // False (the handle unchanged) when no device matches.
    bool GetDevice(CSDKDevice& device, const CDeviceDescriptor& descriptor);
    // The serial of the connected device that matches; false for none.
    bool SerialOf(const CDeviceDescriptor& descriptor, std::string& serial);
    // The first device of the map, in map order, that matches the descriptor.
    static CDeviceImpl* FindMatching(const CDeviceDescriptor& descriptor, const DeviceMap& map);
    // Tells the listener of every connected device, in serial order.
    void ForEachConnected(CDeviceListener& listener);
    void ReleaseAll();

    std::size_t ConnectedCount();
    std::size_t DisconnectedCount();

private:
    // The connected device of the descriptor's serial, else the connected one that matches
    // it. The lock is held.
    CDeviceImpl* FindConnected(const CDeviceDescriptor& descriptor) const;

    CCriticalSection m_lock{LockRank::kRegistry};
    DeviceMap m_disconnected;
    DeviceMap m_connected;
};
