/*
 * Chooses the transport and sector access that suit the process's access mode. The mode is set at
 * construction; the objects are created on first request under the lock, then kept, so callers
 * share them and must not delete them.
 */
#include "source/AccessModeFactory.h"

#include "source/DeviceDescriptor.h"
#include "source/DeviceHandle.h"
#include "source/DirectAccess.h"
#include "source/Logger.h"
#include "source/SectorAccess.h"

CAccessModeFactory::CAccessModeFactory() : m_mode(DetectMode()) {}

CAccessModeFactory::CAccessModeFactory(int mode) : m_mode(mode) {}

// Defined here because the header only declares CSectorAccess, and the unique_ptr needs the full
// type to delete it.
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
    if (handle.GetDescriptor().GetKind() == DeviceKind::kHid)
        PKT_ERROR("CAccessModeFactory::GetTransport - no HID transport in this build");
    // A plain member that exists from construction, so this path needs no lock.
    return &m_nullTransport;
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

CDeviceValidator* CAccessModeFactory::GetValidator(const CDeviceDescriptor&) {
    return nullptr;
}

CDevicePoll* CAccessModeFactory::CreatePollImplementation() {
    return nullptr;
}
