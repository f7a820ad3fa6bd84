#pragma once
#include "source/base/CriticalSection.h"
#include "source/devices/DeviceRegistry.h"
#include "source/base/Singleton.h"

#include <atomic>
#include <list>
#include <map>
#include <string>

class CDeviceEventSink;

// What the transparent reconnections answer about an arrival or removal: whether a
// reconnection registered for the device claims it (and counts it). The reconnections
// install themselves; until then no event is claimed.
class CReconnectionClaims {
public:
    virtual ~CReconnectionClaims() = default;
    virtual bool DeviceConnected(const CDeviceDescriptor& descriptor) = 0;
    virtual bool DeviceDisconnected(const std::string& serial,
                                    const CDeviceDescriptor& descriptor) = 0;
};

// The library's dispatcher: classifies every validated device event into an event code,
// keeps the device registry and the listener sinks per code, and calls them.
class CPKTSDK : public CDeviceRegistry, public CSingleton<CPKTSDK, 1> {
public:
    CPKTSDK() = default;
    ~CPKTSDK() override;

    void SetReconnectionClaims(CReconnectionClaims* claims) { m_claims.store(claims); }

    // Event codes 0, 2 or 3.
    int DeviceConnected(const CDeviceDescriptor* descriptor);
    // Event codes 1 or 3.
    int DeviceDisconnected(const CDeviceDescriptor& descriptor);

    void ReportConnectedDevices(CDeviceListener& listener) { ForEachConnected(listener); }
    void ReleaseDevices() { ReleaseAll(); }

    void AddListener(CDeviceEventSink* sink, int code);
    void RemoveListener(CDeviceEventSink* sink);
    // Calls the sinks of the code in the order they were added. A sink removed during the
    // dispatch is not called after its removal; one added during it waits for the next.
    void Dispatch(int code, CSDKDevice& device);

private:
    std::atomic<CReconnectionClaims*> m_claims{nullptr};
    CCriticalSection m_dispatchLock{LockRank::kDispatcher};
    // Each registration has a number of its own, so that a dispatch calls only the
    // registrations that were there when it began and are still there.
    struct Registration {
        unsigned long id;
        CDeviceEventSink* sink;
    };
    bool IsRegistered(int code, unsigned long id) const;

    std::map<int, std::list<Registration>> m_sinks;
    unsigned long m_nextRegistration = 0;
};
