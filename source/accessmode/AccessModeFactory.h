#pragma once
#include "source/access/CommandTransport.h"
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include <memory>

class CDeviceDescriptor;
class CDeviceHandle;
class CSectorAccess;
class CDeviceValidator;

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

    // With direct access the SCSI transport; without it the HID transport for a HID
    // interface and the null transport for anything else.
    CCommandTransport* GetTransport(const CDeviceHandle& handle);
    CCommandTransport* GetNullTransport() { return &m_nullTransport; }
    CSectorAccess* GetSectorAccess();
    // By the descriptor's kind: a CD-ROM volume the SCSI validator with direct access, else
    // the CD validator; a HID interface the HID validator; anything else the SCSI validator
    // with direct access, else the volume validator.
    CDeviceValidator* GetValidator(const CDeviceDescriptor& descriptor);

    static int DetectMode();

private:
    int m_mode;
    CCriticalSection m_lock;
    std::unique_ptr<CCommandTransport> m_transport;
    std::unique_ptr<CSectorAccess> m_sectorAccess;
    std::unique_ptr<CCommandTransport> m_hidTransport;
    std::unique_ptr<CDeviceValidator> m_validators[4];
    CNullTransport m_nullTransport;
};
