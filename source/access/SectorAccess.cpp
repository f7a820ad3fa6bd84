#include "source/access/SectorAccess.h"

#include "source/base/ResultCodes.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExec.h"

int CSectorAccess::writeSectors(CDeviceHandle& handle, const unsigned char* buffer,
                                std::uint32_t first, std::uint32_t count) {
    return writeSectors(handle.Get(), buffer, first, count);
}

int CSectorAccess::readSectors(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t first,
                               std::uint32_t count) {
    return readSectors(handle.Get(), buffer, first, count);
}

CSCSIExec* CSCSISectorAccess::Executor() const {
    // Looked up at each use and not stored, so an object built without an executor follows
    // whatever the platform supplies at that moment.
    return m_executor != nullptr ? m_executor : COSPlatform::Instance()->GetSCSIExecutor();
}

bool CSCSISectorAccess::Run(HANDLE device, CSCSICommand& command) const {
    CSCSIExec* executor = Executor();
    return executor != nullptr && executor->execCommand(device, command);
}

// The count travels in one byte: a larger one would move fewer sectors than asked.
int CSCSISectorAccess::writeSectors(HANDLE device, const unsigned char* buffer, std::uint32_t first,
                                    std::uint32_t count) {
    if (count > kMaxSectors || buffer == nullptr)
        return result::kInvalidArgument;
    CWrite10Cmd command(buffer, first, static_cast<unsigned char>(count));
    return Run(device, command) ? result::kOk : result::kFailed;
}

int CSCSISectorAccess::readSectors(HANDLE device, unsigned char* buffer, std::uint32_t first,
                                   std::uint32_t count) {
    if (count > kMaxSectors || buffer == nullptr)
        return result::kInvalidArgument;
    CRead10Cmd command(buffer, first, static_cast<unsigned char>(count));
    return Run(device, command) ? result::kOk : result::kFailed;
}

int CSCSISectorAccess::getGeometry(CDeviceHandle& handle, std::uint8_t& sectorsPerTrack,
                                   std::uint16_t& cylinders, std::uint8_t& heads) {
    CModeSenseGeometryCmd command;
    if (!Run(handle.Get(), command))
        return result::kFailed;
    sectorsPerTrack = command.sectorsPerTrack();
    cylinders = command.cylinders();
    heads = command.heads();
    return result::kOk;
}

bool CSCSISectorAccess::ReadLastLba(CDeviceHandle& handle, std::uint32_t& lastLba) {
    CReadCapacityCmd command;
    if (!Run(handle.Get(), command))
        return false;
    // This is the number of the last block, not a count; both callers add 1.
    lastLba = command.lastLba();
    return true;
}

std::uint32_t CSCSISectorAccess::capacityKB(CDeviceHandle& handle) {
    std::uint32_t lastLba = 0;
    if (!ReadLastLba(handle, lastLba))
        return 0;
    // The sum is made in 64 bits, so the highest block number, 0xFFFFFFFF, gives 4294967296
    // sectors and not 0. A last block of 2047 means 2048 sectors, which at 512 bytes each are 1024
    // KB.
    return static_cast<std::uint32_t>(KilobytesOfSectors(std::uint64_t(lastLba) + 1));
}

std::uint32_t CSCSISectorAccess::sectorCount(CDeviceHandle& handle) {
    std::uint32_t lastLba = 0;
    return ReadLastLba(handle, lastLba) ? lastLba + 1 : 0;
}

int CNullSectorAccess::writeSectors(HANDLE, const unsigned char*, std::uint32_t, std::uint32_t) {
    return result::kNotAvailable;
}

int CNullSectorAccess::readSectors(HANDLE, unsigned char*, std::uint32_t, std::uint32_t) {
    return result::kNotAvailable;
}

int CNullSectorAccess::getGeometry(CDeviceHandle&, std::uint8_t&, std::uint16_t&, std::uint8_t&) {
    return result::kNotAvailable;
}

std::uint32_t CNullSectorAccess::capacityKB(CDeviceHandle&) {
    // The same 0 that the SCSI class gives for an unreadable size, so callers need one test for
    // both.
    return 0;
}

std::uint32_t CNullSectorAccess::sectorCount(CDeviceHandle&) {
    return 0;
}
