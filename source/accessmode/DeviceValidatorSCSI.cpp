#include "source/accessmode/DeviceValidatorSCSI.h"

#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/accessmode/DeviceIdentity.h"
#include "source/access/OSPlatform.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExec.h"
#include "source/commands/VendorCommands.h"

namespace {

constexpr unsigned char kCdromType = 5;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool IsMaker(const std::string& vendor) {
    return StartsWith(vendor, config::kMakerVendorShort) ||
           StartsWith(vendor, config::kMakerVendorLong);
}

} // namespace

bool CDeviceValidatorSCSI::MatchesIdentityRow(const std::string& vendor,
                                              const std::string& product) {
    if (IsMaker(vendor) && StartsWith(product, config::kFamilyProduct))
        return true;
    for (const config::IdentityRow& row : config::kBrandRows) {
        if (StartsWith(vendor, row.vendor) && StartsWith(product, row.product))
            return true;
    }
    return false;
}

CSCSIExec* CDeviceValidatorSCSI::Executor() const {
    return m_executor ? m_executor : COSPlatform::Instance()->GetSCSIExecutor();
}

CCommandTransport* CDeviceValidatorSCSI::Transport(CDeviceHandle& handle) const {
    return m_transport ? m_transport : CAccessModeFactory::Instance()->GetTransport(handle);
}

int CDeviceValidatorSCSI::SystemType() const {
    return m_systemType >= 0 ? m_systemType : COSPlatform::Instance()->GetType();
}

int CDeviceValidatorSCSI::SenseAnswer(CDeviceHandle& handle) {
    CRequestSenseCmd sense;
    CSCSIExec* executor = Executor();
    if (executor && executor->execCommand(handle.Get(), sense) && !sense.isNoSense())
        return kNoAccess;
    return kNotOurs;
}

bool CDeviceValidatorSCSI::KindAgrees(const CDeviceDescriptor& descriptor,
                                      const CInquiryCmd& inquiry) const {
    int kind = descriptor.GetKind();
    if (kind != DeviceKind::kCdrom && kind != DeviceKind::kDisk)
        return true;
    if (SystemType() == COSPlatform::kWindows98SE)
        return true;
    int expected = inquiry.deviceType() == kCdromType ? DeviceKind::kCdrom : DeviceKind::kDisk;
    return kind == expected;
}

int CDeviceValidatorSCSI::Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) {
    CSCSIExec* executor = Executor();
    CInquiryCmd inquiry;
    if (executor == nullptr || !executor->execCommand(handle.Get(), inquiry) ||
        inquiry.revision().rfind('1', 0) == 0)
        return SenseAnswer(handle);

    std::string versionText = inquiry.revision();
    CFirmwareVersion version(versionText.c_str());
    CReportDeviceIdentifierCmd identifier;
    identifier.adjustForVersion(version);

    std::string serial;
    CCommandTransport* transport = Transport(handle);
    if (version < kDeviceIdentifierFirmware) {
        if (!MatchesIdentityRow(inquiry.vendor(), inquiry.product()))
            return kNotOurs;
        CDeviceInfoCmd info;
        if (transport == nullptr || !transport->run(handle, info))
            return kNotOurs;
        serial.assign(info.identity(), CDeviceInfoCmd::kIdentityLength);
    } else {
        if (!executor->execCommand(handle.Get(), identifier))
            return kNotOurs;
        if (!IsMaker(identifier.vendor()) || identifier.product() != config::kFamilyProduct)
            return kNotOurs;
        serial = identifier.serial();
        std::string full = identifier.firmwareVersion();
        if (!full.empty())
            versionText = full;
    }

    if (descriptor == nullptr)
        return kValid;
    descriptor->SetFirmwareVersion(CFirmwareVersion(versionText.c_str()));
    descriptor->SetVendor(inquiry.vendor().c_str());
    descriptor->SetProduct(inquiry.product().c_str());
    descriptor->SetSerial(serial.c_str());
    descriptor->SetStatus(CDeviceDescriptor::kStatusConnected);
    return KindAgrees(*descriptor, inquiry) ? kValid : kNotOurs;
}
