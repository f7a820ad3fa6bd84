#pragma once
// The rule by which a device's firmware version decides its API objects.
#include "source/apibase/APIRegistry.h"
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include <map>
#include <memory>
#include <string>

class CAPISetBuilder : public CAPIBuilder, public CSingleton<CAPISetBuilder, 1, CCriticalSection> {
public:
    // Always true. A Crypto API whose session got no host key is left out, with a log line.
    bool registerAPIsForVersion(const CFirmwareVersion& version, CAPIRegistry& registry,
                                CDeviceImpl* device) override;

    // The Deposit, Deposit Extension and Cookie objects are defined by the parts of the
    // library that implement them, which hand the builder a prototype; a name without one
    // is not registered.
    void setPrototype(std::unique_ptr<CAPIBase> prototype);
    void clearPrototypes();

private:
    template <typename Api> void registerApi(CAPIRegistry& registry, CDeviceImpl* device);
    void registerPrototype(const std::string& name, CAPIRegistry& registry, CDeviceImpl* device,
                           bool discardAttachFailure = false);
    void registerCrypto(CAPIRegistry& registry, CDeviceImpl* device);

    CCriticalSection m_lock;
    std::map<std::string, std::unique_ptr<CAPIBase>> m_prototypes;
};
