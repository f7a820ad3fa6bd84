/*
 * Fills the command blocks of standard SCSI requests and decodes their replies. Constructors write
 * only the CDB bytes that differ from zero, relying on the base class to clear the rest. The
 * accessors read fixed offsets of the data buffer, so their values mean something only after the
 * command has run. For the device identifier, adjustForVersion belongs before the execution and
 * check after it.
 */
#include "source/commands/SCSICommands.h"

#include "source/commands/ByteOrder.h"
#include "source/commands/FirmwareThresholds.h"

#include <algorithm>

namespace {

constexpr unsigned char kIn = 1;
constexpr unsigned char kOut = 0;
constexpr unsigned char kNoLun = CSCSICommand::kNoLun;
constexpr std::uint32_t kCdb6 = 6;
constexpr std::uint32_t kCdb10 = 10;
constexpr std::uint32_t kCdb12 = 12;

// The text of at most `count` bytes at `offset`, ending at a NUL or at `end`.
std::string TextAt(const unsigned char* data, std::uint32_t end, std::uint32_t offset,
                   std::uint32_t count) {
    // The offset test also keeps end - offset from wrapping. Without a NUL, find returns last and
    // the whole field is taken.
    if (data == nullptr || offset >= end)
        return std::string();
    const char* first = reinterpret_cast<const char*>(data) + offset;
    const char* last = first + std::min(count, end - offset);
    return std::string(first, std::find(first, last, '\0'));
}

// The address goes big-endian into bytes 2 to 5: 0x00012345 becomes 00 01 23 45. Byte 7, the high
// byte of the block count, stays zero because count fits in one byte.
void FillSectorCdb(unsigned char* cdb, std::uint32_t lba, unsigned char count) {
    byteorder::PutBE32(cdb + 2, lba);
    cdb[8] = count;
}

} // namespace

CInquiryCmd::CInquiryCmd() : CSCSICommand(kSize, kCdb6, kOpcode, kIn, kNoLun) {
    getCdb()[4] = kSize;
}

// The upper three bits are the peripheral qualifier and are masked off: 0x65 gives type 5.
unsigned char CInquiryCmd::deviceType() const {
    return getData()[0] & 0x1F;
}

std::string CInquiryCmd::vendor() const {
    return TextAt(getData(), kSize, 8, 8);
}

std::string CInquiryCmd::product() const {
    return TextAt(getData(), kSize, 16, 16);
}

// Passing kSize as the count sets no limit of its own, so the text runs to a NUL or the end of the
// buffer.
std::string CInquiryCmd::revision() const {
    return TextAt(getData(), kSize, 32, kSize);
}

CReportDeviceIdentifierCmd::CReportDeviceIdentifierCmd()
    : CSCSICommand(kSize, kCdb12, kOpcode, kIn, kNoLun) {
    constexpr unsigned char kReportDeviceIdentifier = 5;
    getCdb()[1] = kReportDeviceIdentifier;
    getCdb()[9] = kSize;
}

// Version 3.5 expects 46 bytes and 2.75 expects 40. 4.01 meets both conditions, and the 40-byte
// one is tested first. That match is exact, so 4.01 with a letter gets 46. Versions outside these
// ranges, such as 2.9, use kSize. Only the data length changes; CDB byte 9 keeps kSize.
void CReportDeviceIdentifierCmd::adjustForVersion(const CFirmwareVersion& version) {
    const bool shortest =
        (version >= kDeviceIdentifierFirmware && version < kIdentifier40BytesEnd) ||
        version == kIdentifier40BytesAlso;
    const bool shorter = version >= kIdentifier46BytesFirmware && version < kSecureSessionFirmware;
    setDataLength(shortest ? 40 : shorter ? 46 : kSize);
}

// Puts a NUL behind the fields at bytes 4 to 12, 14 to 22 and 24 to 39, the same ends the
// accessors pass to TextAt.
bool CReportDeviceIdentifierCmd::check() {
    unsigned char* data = getData();
    data[13] = 0;
    data[23] = 0;
    data[40] = 0;
    return true;
}

std::string CReportDeviceIdentifierCmd::vendor() const {
    return TextAt(getData(), 13, 4, 9);
}

std::string CReportDeviceIdentifierCmd::product() const {
    return TextAt(getData(), 23, 14, 9);
}

std::string CReportDeviceIdentifierCmd::serial() const {
    return TextAt(getData(), 40, 24, 16);
}

// The reply length is the limit here: a 40-byte reply ends before offset 41 and gives an empty
// string, while 46 bytes leave room for five characters.
std::string CReportDeviceIdentifierCmd::firmwareVersion() const {
    return TextAt(getData(), getDataLength(), 41, kSize);
}

CRequestSenseCmd::CRequestSenseCmd() : CSCSICommand(kSize, kCdb6, kOpcode, kIn, kNoLun) {
    getCdb()[4] = kSize;
}

bool CRequestSenseCmd::isNoSense() const {
    return getData()[2] == 0;
}

// The data phase only reads the buffer of a write.
CWrite10Cmd::CWrite10Cmd(const unsigned char* buffer, std::uint32_t lba, unsigned char count)
    : CSCSICommand(const_cast<unsigned char*>(buffer), count * kSectorSize, kCdb10, kOpcode, kOut,
                   kNoLun) {
    FillSectorCdb(getCdb(), lba, count);
}

// The buffer must hold count * kSectorSize bytes and stay valid until the command has run.
CRead10Cmd::CRead10Cmd(unsigned char* buffer, std::uint32_t lba, unsigned char count)
    : CSCSICommand(buffer, count * kSectorSize, kCdb10, kOpcode, kIn, kNoLun) {
    FillSectorCdb(getCdb(), lba, count);
}

CReadCapacityCmd::CReadCapacityCmd() : CSCSICommand(kSize, kCdb10, kOpcode, kIn, kNoLun) {}

std::uint32_t CReadCapacityCmd::lastLba() const {
    return byteorder::GetBE32(getData());
}

// Adding one turns the highest address into a sector count: last address 4095 means 4096 sectors.
std::int32_t CReadCapacityCmd::capacityKB() const {
    // Wraps like the device's own 32-bit arithmetic instead of overflowing.
    return static_cast<std::int32_t>(lastLba() + 1u) / kSectorsPerKilobyte;
}

CModeSenseGeometryCmd::CModeSenseGeometryCmd() : CSCSICommand(kSize, kCdb10, kOpcode, kIn, kNoLun) {
    constexpr unsigned char kFlexibleDiskPage = 5;
    getCdb()[2] = kFlexibleDiskPage;
    getCdb()[8] = kSize;
}

// Offsets count from the start of the reply: an 8-byte mode header, then the page, whose byte 4
// holds the heads. This presumes no block descriptor between them.
unsigned char CModeSenseGeometryCmd::heads() const {
    return getData()[12];
}

unsigned char CModeSenseGeometryCmd::sectorsPerTrack() const {
    return getData()[13];
}

std::uint16_t CModeSenseGeometryCmd::cylinders() const {
    return byteorder::GetBE16(getData() + 16);
}
