#include "source/storage/PartitionUtils.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/FirmwareVersion.h"
#include "source/commands/SCSICommands.h"
#include "source/commands/VendorCommands.h"

namespace {

constexpr int kTrials = 20;
constexpr std::uint32_t kMaxHeads = 63;
constexpr std::uint64_t kCylinderLimit = 1023;
constexpr std::uint32_t kLargeUnitSectors = 512;

constexpr CFirmwareVersion kReservedSevenFrom{4.30};
constexpr CFirmwareVersion kReservedSevenUntil{4.40};

// Trial offsets from the requested units R and the medium's units D.
struct Reserve {
    std::int64_t secureOffset; // S = R + secureOffset
    std::int64_t publicOffset; // P = D - R + publicOffset
    std::int64_t limitOffset;  // L = D + limitOffset
};

bool InRange(const CFirmwareVersion& version, double from, double below) {
    return version >= CFirmwareVersion(from) && version < CFirmwareVersion(below);
}

// The ranges are half-open, so 4.30 takes the second row and 4.40 falls through to the last. With
// D = 1000 and R = 100, a version below 4.30 starts at S = 99 and P = 899, while 4.30 starts at S
// = 100 and P = 893.
Reserve ReserveFor(const CFirmwareVersion& version) {
    if (version < kReservedSevenFrom)
        return {-1, -1, 0};
    if (version < kReservedSevenUntil)
        return {0, -7, -7};
    if (InRange(version, 4.50, 4.51) || InRange(version, 4.60, 4.61) ||
        version == CFirmwareVersion("4.70E"))
        return {0, 0, 1};
    return {0, -1, 0};
}

bool Fits(std::int64_t units, std::uint32_t unitSectors) {
    std::uint32_t divisor = 0;
    std::uint32_t quotient = 0;
    return geometryFits(static_cast<std::uint32_t>(units), unitSectors, divisor, quotient);
}

} // namespace

int refreshSectorCounts(CDeviceHandle& handle, CCommandTransport* transport) {
    if (transport == nullptr)
        transport = CAccessModeFactory::Instance()->GetTransport(handle);
    CDepositStatusCmd command;
    if (transport == nullptr || !transport->run(handle, command))
        return result::kFailed;
    handle.GetDescriptor().SetCapacity(static_cast<int>(command.totalSectors()),
                                       static_cast<int>(command.unitSectors()));
    return result::kOk;
}

int mediumSectors(CDeviceHandle& handle, std::uint32_t& totalSectors, std::uint32_t& unitSectors,
                  CCommandTransport* transport) {
    CDeviceDescriptor& descriptor = handle.GetDescriptor();
    int total = 0;
    int perUnit = 0;
    descriptor.GetCapacity(total, perUnit);
    if (total == 0 || perUnit == 0) {
        if (refreshSectorCounts(handle, transport) != result::kOk)
            return result::kFailed;
        descriptor.GetCapacity(total, perUnit);
    }
    totalSectors = static_cast<std::uint32_t>(total);
    unitSectors = static_cast<std::uint32_t>(perUnit);
    return totalSectors == 0 || unitSectors == 0 ? result::kFailed : result::kOk;
}

int computeSecureUnits(CDeviceHandle& handle, std::uint32_t size, std::uint32_t& units,
                       std::uint32_t& unitSectors, CCommandTransport* transport) {
    std::uint32_t totalSectors = 0;
    const int counts = mediumSectors(handle, totalSectors, unitSectors, transport);
    const std::uint32_t sectorsPerUnit = unitSectors;
    if (counts != result::kOk)
        return counts;
    const CDeviceDescriptor& descriptor = handle.GetDescriptor();

    const std::int64_t mediumUnits = totalSectors / sectorsPerUnit;
    const std::int64_t requested = (size / kSectorSize) / sectorsPerUnit;
    const CFirmwareVersion& version = descriptor.GetFirmwareVersion();
    const Reserve reserve = ReserveFor(version);
    std::int64_t secure = requested + reserve.secureOffset;
    std::int64_t publicUnits = mediumUnits - requested + reserve.publicOffset;
    if (requested == 0 || requested > mediumUnits + reserve.limitOffset || publicUnits < 0)
        return result::kInvalidArgument;

    for (int trial = 0; trial < kTrials && publicUnits >= 0; ++trial, ++secure, --publicUnits) {
        if (Fits(secure, sectorsPerUnit) && Fits(publicUnits, sectorsPerUnit)) {
            units = static_cast<std::uint32_t>(secure - reserve.secureOffset);
            return result::kOk;
        }
    }
    return result::kFailed;
}

bool geometryFits(std::uint32_t units, std::uint32_t unitSectors, std::uint32_t& divisor,
                  std::uint32_t& quotient) {
    const std::uint64_t factor = unitSectors == kLargeUnitSectors ? 4 : 2;
    // Widened before the addition, since units + 1 and the product could wrap in 32 bits.
    const std::uint64_t blocks = (static_cast<std::uint64_t>(units) + 1) * factor;
    // For 2047 units of 512 sectors, blocks is 8192; 8 heads leave 1024 cylinders, too many, so 16
    // heads with 512 are chosen.
    for (std::uint32_t heads = 1; heads <= kMaxHeads; ++heads) {
        if (blocks % heads == 0 && blocks / heads < kCylinderLimit) {
            divisor = heads;
            quotient = static_cast<std::uint32_t>(blocks / heads);
            return true;
        }
    }
    return false;
}
