#include "source/accessmode/AccessModeFactory.h"

#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/accessmode/DeviceValidatorHID.h"
#include "source/accessmode/DeviceValidatorSCSI.h"
#include "source/accessmode/DeviceValidatorVolume.h"
#include "source/access/DirectAccess.h"
#include "source/hid/HIDCommandTransport.h"
#include "source/base/Logger.h"
#include "source/access/SectorAccess.h"

CAccessModeFactory::CAccessModeFactory() : m_mode(DetectMode()) {}

CAccessModeFactory::CAccessModeFactory(int mode) : m_mode(mode) {}

CAccessModeFactory::~CAccessModeFactory() = default;

int CAccessModeFactory::DetectMode() {
    return IsDirectAccessAvailable() ? kDirectAccess : kNoDirectAccess;
}

CCommandTransport* CAccessModeFactory::GetTransport(const CDeviceHandle& handle) {
    if (m_mode == kDirectAccess) {
        CLockGuard guard(m_lock);
        if (!m_transport)
            m_transport = std::make_unique<CSCSICommandTransport>();
        return m_transport.get();
    }
    if (handle.GetDescriptor().GetKind() != DeviceKind::kHid)
        return &m_nullTransport;
    CLockGuard guard(m_lock);
    if (!m_hidTransport)
        m_hidTransport = std::make_unique<CHIDCommandTransport>();
    return m_hidTransport.get();
}

CSectorAccess* CAccessModeFactory::GetSectorAccess() {
    CLockGuard guard(m_lock);
    if (!m_sectorAccess) {
        if (m_mode == kDirectAccess)
            m_sectorAccess = std::make_unique<CSCSISectorAccess>();
        else
            m_sectorAccess = std::make_unique<CNullSectorAccess>();
    }
    return m_sectorAccess.get();
}

CDeviceValidator* CAccessModeFactory::GetValidator(const CDeviceDescriptor& descriptor) {
    enum { kSCSI, kCD, kVolume, kHID };
    CLockGuard guard(m_lock);
    if (!m_validators[kSCSI]) {
        m_validators[kSCSI] = std::make_unique<CDeviceValidatorSCSI>();
        m_validators[kCD] = std::make_unique<CDeviceValidatorCD>();
        m_validators[kVolume] = std::make_unique<CDeviceValidatorVolume>();
        m_validators[kHID] = std::make_unique<CDeviceValidatorHID>();
    }
    bool direct = m_mode == kDirectAccess;
    switch (descriptor.GetKind()) {
    case DeviceKind::kHid:
        return m_validators[kHID].get();
    case DeviceKind::kCdrom:
        return m_validators[direct ? kSCSI : kCD].get();
    default:
        return m_validators[direct ? kSCSI : kVolume].get();
    }
}
