#pragma once

#include "source/commands/FirmwareVersion.h"
#include "source/commands/SCSICommand.h"

#include <cstdint>
#include <string>

// The standard SCSI commands the library sends. CDB and reply fields are big-endian.

// The medium's sectors.
constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kBytesPerKilobyte = 1024;
constexpr int kSectorsPerKilobyte = kBytesPerKilobyte / kSectorSize;

// The capacity in kilobytes of a number of sectors.
constexpr std::uint64_t KilobytesOfSectors(std::uint64_t sectors) {
    return sectors / kSectorsPerKilobyte;
}

// INQUIRY: device type, vendor, product and revision.
class CInquiryCmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x12;
    static constexpr std::uint32_t kSize = 96;
    CInquiryCmd();
    // Peripheral device type; 5 is a CD-ROM.
    unsigned char deviceType() const;
    std::string vendor() const;  // 8 characters at byte 8
    std::string product() const; // 16 characters at byte 16
    // The four revision characters at byte 32 and whatever follows them up to a NUL.
    std::string revision() const;
};

// MAINTENANCE IN, REPORT DEVICE IDENTIFIER: vendor, product, serial number and the full
// firmware version of newer devices.
class CReportDeviceIdentifierCmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0xA3;
    static constexpr std::uint32_t kSize = 47;
    CReportDeviceIdentifierCmd();
    // The reply length that the firmware (from the INQUIRY revision) sends: 40, 46 or 47.
    void adjustForVersion(const CFirmwareVersion& version);
    // Ends the vendor, product and serial texts.
    bool check() override;
    std::string vendor() const;  // at byte 4
    std::string product() const; // at byte 14
    std::string serial() const;  // 16 characters at byte 24
    // The text at byte 41 up to a NUL or the end of the reply; empty when there is none.
    std::string firmwareVersion() const;
};

// REQUEST SENSE.
class CRequestSenseCmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x03;
    static constexpr std::uint32_t kSize = 18;
    CRequestSenseCmd();
    bool isNoSense() const;
};

// WRITE(10) of count sectors from the caller's buffer, sent as it is.
class CWrite10Cmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x2A;
    CWrite10Cmd(const unsigned char* buffer, std::uint32_t lba, unsigned char count);
};

// READ(10) of count sectors into the caller's buffer.
class CRead10Cmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x28;
    CRead10Cmd(unsigned char* buffer, std::uint32_t lba, unsigned char count);
};

// READ CAPACITY(10).
class CReadCapacityCmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x25;
    static constexpr std::uint32_t kSize = 8;
    CReadCapacityCmd();
    std::uint32_t lastLba() const;
    // (last logical block + 1) sectors in kilobytes, in signed 32-bit arithmetic.
    std::int32_t capacityKB() const;
};

// MODE SENSE(10) of the flexible disk page: the drive geometry.
class CModeSenseGeometryCmd : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0x5A;
    static constexpr std::uint32_t kSize = 38;
    CModeSenseGeometryCmd();
    unsigned char heads() const;
    unsigned char sectorsPerTrack() const;
    std::uint16_t cylinders() const;
};
