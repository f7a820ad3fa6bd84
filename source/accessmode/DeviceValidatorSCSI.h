#pragma once
#include "source/accessmode/DeviceValidator.h"

#include <string>

class CCommandTransport;
class CSCSIExec;
class CInquiryCmd;

// Identifies a device with direct access: INQUIRY, then the device-identifier command
// (firmware 2.7 and later) or the identity rows and the device information command.
class CDeviceValidatorSCSI : public CDeviceValidator {
public:
    // Over the given executor, transport and system type; none (and -1): those of the
    // running system and access mode.
    explicit CDeviceValidatorSCSI(CSCSIExec* executor = nullptr,
                                  CCommandTransport* transport = nullptr, int systemType = -1)
        : m_executor(executor), m_transport(transport), m_systemType(systemType) {}

    int Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) override;

    // Whether INQUIRY's vendor and product start with one of the identity rows.
    static bool MatchesIdentityRow(const std::string& vendor, const std::string& product);

private:
    CSCSIExec* Executor() const;
    CCommandTransport* Transport(CDeviceHandle& handle) const;
    int SystemType() const;
    // 2 when REQUEST SENSE succeeds with a sense key, else 1.
    int SenseAnswer(CDeviceHandle& handle);
    bool KindAgrees(const CDeviceDescriptor& descriptor, const CInquiryCmd& inquiry) const;

    CSCSIExec* m_executor;
    CCommandTransport* m_transport;
    int m_systemType;
};
