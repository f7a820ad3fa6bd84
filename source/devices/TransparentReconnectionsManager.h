#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"
#include "source/devices/PKTSDK.h"

#include <windows.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class CDevicePollImpl;
class CTransparentReconnect;

// The reconnections under way, by key (a device serial, or a volume serial during a swap to
// disk). While a device's key is registered its removals reach nobody and its arrivals are
// reported as reconnections. Installs itself as the dispatcher's claims.
//
// A reconnection whose wait ran out stays registered until the poll thread concludes it, in
// the order of the events queued before: an arrival handled first is its device's return,
// and a device never seen again is reported gone there, to the listeners on the poll thread.
class CTransparentReconnectionsManager : public CReconnectionClaims,
                                         public CSingleton<CTransparentReconnectionsManager, 1> {
public:
    static constexpr unsigned kReadyWaitMs = 2000;
    // How long library shut-down waits for the reconnections under way (program clock): the
    // longest wait of a request and its device's readiness.
    static constexpr DWORD kShutDownWaitMs = 45000;
    static constexpr DWORD kIdlePollMs = 20;

    CTransparentReconnectionsManager();
    ~CTransparentReconnectionsManager() override;

    // Reserves the key under the lock and runs the reconnection (on a thread of its own
    // unless synchronous); false when rejected, or when a synchronous one failed.
    bool Register(std::unique_ptr<CTransparentReconnect> request, const std::string& key,
                  bool synchronous);
    // Runs a request that Register reserved and counted to its end and deletes it; whether
    // the device came back.
    bool go(const std::string& key, CTransparentReconnect* request);
    // On the poll thread: the request's wait ran out. Unless its device was seen arriving
    // meanwhile, the registry records the device as gone and the listeners hear of it once.
    void conclude(CTransparentReconnect& request, CDevicePollImpl& poller);
    // Waits until no reconnection runs, at most the time; whether none runs.
    bool waitUntilIdle(DWORD milliseconds);

    bool DeviceConnected(const CDeviceDescriptor& descriptor) override;
    bool DeviceDisconnected(const std::string& serial, const CDeviceDescriptor& descriptor) override;

    void add(const std::string& key, CTransparentReconnect* request);
    void remove(const std::string& key);
    // Every key of the request.
    void removeAll(CTransparentReconnect* request);
    bool isRegistered(const std::string& key);

private:
    // Adds the key unless it is there already.
    bool reserve(const std::string& key, CTransparentReconnect* request);
    // Hands a request whose wait ran out to the poll thread, which concludes it.
    void handOver(std::unique_ptr<CTransparentReconnect> request);

    CCriticalSection m_lock{LockRank::kReconnections};
    std::map<std::string, CTransparentReconnect*> m_requests;
    std::atomic<int> m_running{0}; // registered requests whose go has not ended
};
