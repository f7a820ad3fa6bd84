#pragma once
#include "source/accessmode/DeviceValidator.h"

#include <string>

class CVolumeQueries;

// The validators for the volumes of a device reached without direct access. Both work on the
// first drive root of the descriptor's drive letters; the handle is not used.
class CVolumeValidatorBase : public CDeviceValidator {
public:
    static constexpr int kVolumeAttempts = 3;
    static constexpr unsigned kRetryPauseMs = 100;

    explicit CVolumeValidatorBase(CVolumeQueries* queries);
    int Validate(CDeviceHandle& handle, CDeviceDescriptor* descriptor) override;

protected:
    // The first root of the descriptor's drive letters; false when it has none.
    static bool FirstRoot(const CDeviceDescriptor& descriptor, std::string& root);
    // GetVolumeInformationA, three attempts with a pause after each failure.
    bool QueryVolume(const std::string& root, unsigned long& serial);
    // The first root of the descriptor and its volume serial number: kValid, else the
    // result of the check (no descriptor or no root: kNoAccess; no volume: kNotOurs).
    int FindVolume(const CDeviceDescriptor* descriptor, std::string& root, unsigned long& serial);

    CVolumeQueries& m_queries;
};

// A CD-ROM volume carrying the identity file "serial": 16 characters of serial number, 8 of
// vendor and 16 of product.
class CDeviceValidatorCD : public CVolumeValidatorBase {
public:
    static constexpr const char* kIdentityFile = "serial";
    static constexpr const char* kFirmware = "1.11";

    explicit CDeviceValidatorCD(CVolumeQueries* queries = nullptr)
        : CVolumeValidatorBase(queries) {}
    int Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) override;
};

// Any other volume, known by its volume serial number only.
class CDeviceValidatorVolume : public CVolumeValidatorBase {
public:
    explicit CDeviceValidatorVolume(CVolumeQueries* queries = nullptr)
        : CVolumeValidatorBase(queries) {}
    int Check(CDeviceHandle& handle, CDeviceDescriptor* descriptor) override;
};
