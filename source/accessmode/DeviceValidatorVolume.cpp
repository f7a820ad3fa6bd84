#include "source/accessmode/DeviceValidatorVolume.h"

#include "source/base/ResultCodes.h"
#include "platform/Clock.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DriveStringProvider.h"
#include "source/base/Logger.h"
#include "source/access/OSPlatform.h"
#include "source/accessmode/VolumeQueries.h"

#include <string>

namespace {

constexpr unsigned kRootsSize = 256;
constexpr unsigned kSerialChars = 16;
constexpr unsigned kVendorChars = 8;
constexpr unsigned kProductChars = 16;

} // namespace

CVolumeValidatorBase::CVolumeValidatorBase(CVolumeQueries* queries)
    : m_queries(queries ? *queries : CVolumeQueries::System()) {}

int CVolumeValidatorBase::Validate(CDeviceHandle& handle, CDeviceDescriptor* descriptor) {
    return Check(handle, descriptor);
}

bool CVolumeValidatorBase::FirstRoot(const CDeviceDescriptor& descriptor, std::string& root) {
    char roots[kRootsSize] = {};
    unsigned length = sizeof roots;
    CDriveStringProvider* provider = COSPlatform::Instance()->GetDriveStringProvider();
    if (provider == nullptr || provider->driveMaskToRoots(descriptor.GetDriveLetters(), roots,
                                                          length) != result::kOk)
        return false;
    root = roots;
    return true;
}

bool CVolumeValidatorBase::QueryVolume(const std::string& root, unsigned long& serial) {
    for (int attempt = 0; attempt < kVolumeAttempts; ++attempt) {
        DWORD value = 0;
        if (m_queries.VolumeSerial(root.c_str(), value)) {
            serial = value;
            return true;
        }
        platform::Sleep(kRetryPauseMs);
    }
    return false;
}

int CVolumeValidatorBase::FindVolume(const CDeviceDescriptor* descriptor, std::string& root,
                                     unsigned long& serial) {
    if (descriptor == nullptr || !FirstRoot(*descriptor, root))
        return kNoAccess;
    return QueryVolume(root, serial) ? kValid : kNotOurs;
}

int CDeviceValidatorCD::Check(CDeviceHandle&, CDeviceDescriptor* descriptor) {
    std::string root;
    unsigned long volumeSerial = 0;
    if (int found = FindVolume(descriptor, root, volumeSerial); found != kValid)
        return found;
    std::string content;
    const unsigned size = kSerialChars + kVendorChars + kProductChars;
    if (!m_queries.ReadStart((root + kIdentityFile).c_str(), content, size) ||
        content.size() < size)
        return kNotOurs;
    std::string serial = content.substr(0, kSerialChars);
    std::string vendor = content.substr(kSerialChars, kVendorChars);
    std::string product = content.substr(kSerialChars + kVendorChars, kProductChars);
    PKT_DEBUG("CDeviceValidatorCD - device %s validation ok", serial.c_str());
    descriptor->SetSerial(serial.c_str());
    descriptor->SetVendor(vendor.c_str());
    descriptor->SetProduct(product.c_str());
    descriptor->SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor->SetFirmwareVersion(CFirmwareVersion(kFirmware));
    return kValid;
}

int CDeviceValidatorVolume::Check(CDeviceHandle&, CDeviceDescriptor* descriptor) {
    std::string root;
    unsigned long volumeSerial = 0;
    if (int found = FindVolume(descriptor, root, volumeSerial); found != kValid)
        return found;
    descriptor->SetSerial(std::to_string(volumeSerial).c_str());
    descriptor->SetStatus(CDeviceDescriptor::kStatusVolumeSerialOnly);
    return kValid;
}
