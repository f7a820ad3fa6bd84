/*
 * Chooses the API objects for a firmware version and puts them in the device's registry. Built-in
 * kinds are constructed on the spot, others are cloned from prototypes set beforehand, and both
 * are then attached to the device; the crypto object gets its device at construction instead. The
 * lock guards the prototype map, not the registry.
 */
#include "source/api/APISetBuilder.h"

#include "source/api/APIObjects.h"
#include "source/base/Logger.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/commands/FirmwareVersion.h"

namespace {

constexpr CFirmwareVersion kTwinOnlyFirmware{1.11};
constexpr CFirmwareVersion kCookieFirmware{2.01};
constexpr CFirmwareVersion kDepositFirmware{2.51};
constexpr CFirmwareVersion kCryptoFirmware{3.0};

void Attach(CAPIRegistry& registry, const std::string& name, CDeviceImpl* device) {
    if (CAPIBase* api = registry.find(name))
        api->attach(device);
}

} // namespace

template <typename Api>
void CAPISetBuilder::registerApi(CAPIRegistry& registry, CDeviceImpl* device) {
    Api api;
    // The registry stores a clone, so Attach must look the object up by name; attaching the local
    // api would leave the stored one without a device.
    registry.add(api);
    Attach(registry, api.getName(), device);
}

void CAPISetBuilder::registerPrototype(const std::string& name, CAPIRegistry& registry,
                                       CDeviceImpl* device, bool discardAttachFailure) {
    {
        // The lock is held while the prototype is cloned, since clearPrototypes could destroy it,
        // and is released before attach runs.
        CLockGuard guard(m_lock);
        auto found = m_prototypes.find(name);
        if (found == m_prototypes.end())
            return;
        registry.add(*found->second);
    }
    if (!discardAttachFailure) {
        Attach(registry, name, device);
        return;
    }
    try {
        Attach(registry, name, device);
    } catch (...) {
        PKT_ERROR("%s: attach failed, the object stays registered", name.c_str());
    }
}

void CAPISetBuilder::registerCrypto(CAPIRegistry& registry, CDeviceImpl* device) {
    if (device == nullptr)
        return;
    auto crypto = std::make_unique<CCryptoImpl>(*device);
    if (!crypto->hasHostKey()) {
        PKT_ERROR("Crypto API not offered: no random bytes for its host key");
        return;
    }
    registry.add(std::move(crypto));
}

bool CAPISetBuilder::registerAPIsForVersion(const CFirmwareVersion& version, CAPIRegistry& registry,
                                            CDeviceImpl* device) {
    // This branch needs an exact match; any other version, even a lower one, goes through the
    // cumulative thresholds below.
    if (version == kTwinOnlyFirmware) {
        registerApi<CTwinImpl>(registry, device);
        registerApi<CCDImpl>(registry, device);
        registerPrototype(kDepositApiName, registry, device);
        return true;
    }
    registerApi<CDirectCommunicationImpl>(registry, device);
    registerApi<CAdvancedImpl>(registry, device);
    if (version >= kCookieFirmware)
        registerPrototype(kCookieApiName, registry, device, true);
    // Version 2.51 passes this test and the cookie one, but not the crypto test at 3.0.
    if (version >= kDepositFirmware)
        registerPrototype(kDepositApiName, registry, device);
    if (version >= kCryptoFirmware) {
        registerCrypto(registry, device);
        registerPrototype(kDepositExtensionApiName, registry, device);
    }
    if (version >= kSecureSessionFirmware) {
        registerApi<CCDImpl>(registry, device);
        registerApi<CTwinImpl>(registry, device);
    }
    return true;
}

void CAPISetBuilder::setPrototype(std::unique_ptr<CAPIBase> prototype) {
    CLockGuard guard(m_lock);
    std::string name = prototype->getName();
    // A second prototype of the same name replaces the first; registries filled earlier keep their
    // own clones.
    m_prototypes[name] = std::move(prototype);
}

void CAPISetBuilder::clearPrototypes() {
    CLockGuard guard(m_lock);
    m_prototypes.clear();
}
