#pragma once
#include "source/CommandTransport.h"
#include "source/CriticalSection.h"
#include "source/Singleton.h"

#include <memory>

class CDeviceDescriptor;
class CDeviceHandle;
class CSectorAccess;
class CDeviceValidator;
class CDevicePoll;

// Whether the process has direct access to devices, fixed once, and the objects that
// depend on it.
class CAccessModeFactory : public CSingleton<CAccessModeFactory, 1> {
public:
    static constexpr int kDirectAccess = 1;
    static constexpr int kNoDirectAccess = 2;

    // Decides the mode with the direct-access probe.
    CAccessModeFactory();
    explicit CAccessModeFactory(int mode);
    ~CAccessModeFactory();
    CAccessModeFactory(const CAccessModeFactory&) = delete;
    CAccessModeFactory& operator=(const CAccessModeFactory&) = delete;

    int GetMode() const { return m_mode; }

    // With direct access the SCSI transport; without it the null transport. A HID
    // interface would get the HID transport, which is not part of this build: it gets the
    // null transport too, and the refusal is logged.
    CCommandTransport* GetTransport(const CDeviceHandle& handle);
    CCommandTransport* GetNullTransport() { return &m_nullTransport; }
    CSectorAccess* GetSectorAccess();
    // The device validators are not part of this build: always null.
    CDeviceValidator* GetValidator(const CDeviceDescriptor& descriptor);
    // The poll implementation is not part of this build: always null.
    CDevicePoll* CreatePollImplementation();

    static int DetectMode();

private:
    int m_mode;
    CCriticalSection m_lock;
    std::unique_ptr<CCommandTransport> m_transport;
    std::unique_ptr<CSectorAccess> m_sectorAccess;
    CNullTransport m_nullTransport;
};
