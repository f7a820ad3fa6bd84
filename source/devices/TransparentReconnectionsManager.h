#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"
#include "source/devices/PKTSDK.h"

#include <map>
#include <memory>
#include <string>

class CTransparentReconnect;

// The reconnections under way, by key (a device serial, or a volume serial during a swap to
// disk). While a device's key is registered its removals reach nobody and its arrivals are
// reported as reconnections. Installs itself as the dispatcher's claims.
class CTransparentReconnectionsManager : public CReconnectionClaims,
                                         public CSingleton<CTransparentReconnectionsManager, 1> {
public:
    static constexpr unsigned kReadyWaitMs = 2000;

    CTransparentReconnectionsManager();
    ~CTransparentReconnectionsManager() override;

    // Reserves the key under the lock and runs the reconnection (on a thread of its own
    // unless synchronous); false when rejected, or when a synchronous one failed.
    bool Register(std::unique_ptr<CTransparentReconnect> request, const std::string& key,
                  bool synchronous);
    // Runs a registered request to its end and deletes it; whether the device came back.
    bool go(const std::string& key, CTransparentReconnect* request);

    bool DeviceConnected(const CDeviceDescriptor& descriptor) override;
    bool DeviceDisconnected(const std::string& serial, const CDeviceDescriptor& descriptor) override;

    void add(const std::string& key, CTransparentReconnect* request);
    void remove(const std::string& key);
    bool isRegistered(const std::string& key);

private:
    // Adds the key unless it is there already.
    bool reserve(const std::string& key, CTransparentReconnect* request);
    void removeAll(CTransparentReconnect* request);
    void reportGone(CTransparentReconnect& request);

    CCriticalSection m_lock{LockRank::kReconnections};
    std::map<std::string, CTransparentReconnect*> m_requests;
};
