#pragma once
#include "source/commands/SCSICommands.h"

#include <windows.h>

#include <cstdint>

class CDeviceHandle;
class CSCSIExec;

// Reads and writes the device's medium in 512-byte sectors and reports its geometry and
// size. A transfer carries 1 to 255 sectors.
class CSectorAccess {
public:
    static constexpr std::uint32_t kSectorSize = ::kSectorSize;
    static constexpr std::uint32_t kMaxSectors = 255;

    virtual ~CSectorAccess() = default;

    // On the handle's system handle.
    int writeSectors(CDeviceHandle& handle, const unsigned char* buffer, std::uint32_t first,
                     std::uint32_t count);
    int readSectors(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t first,
                    std::uint32_t count);

    virtual int writeSectors(HANDLE device, const unsigned char* buffer, std::uint32_t first,
                             std::uint32_t count) = 0;
    virtual int readSectors(HANDLE device, unsigned char* buffer, std::uint32_t first,
                            std::uint32_t count) = 0;
    // The outs are left as they were when the query fails.
    virtual int getGeometry(CDeviceHandle& handle, std::uint8_t& sectorsPerTrack,
                            std::uint16_t& cylinders, std::uint8_t& heads) = 0;
    // 0 when the size cannot be read.
    virtual std::uint32_t capacityKB(CDeviceHandle& handle) = 0;
    virtual std::uint32_t sectorCount(CDeviceHandle& handle) = 0;
};

// With direct access: standard SCSI commands through the system's executor.
class CSCSISectorAccess : public CSectorAccess {
public:
    // Over the given executor; none: the executor of the running system.
    explicit CSCSISectorAccess(CSCSIExec* executor = nullptr) : m_executor(executor) {}

    using CSectorAccess::readSectors;
    using CSectorAccess::writeSectors;
    int writeSectors(HANDLE device, const unsigned char* buffer, std::uint32_t first,
                     std::uint32_t count) override;
    int readSectors(HANDLE device, unsigned char* buffer, std::uint32_t first,
                    std::uint32_t count) override;
    int getGeometry(CDeviceHandle& handle, std::uint8_t& sectorsPerTrack, std::uint16_t& cylinders,
                    std::uint8_t& heads) override;
    std::uint32_t capacityKB(CDeviceHandle& handle) override;
    std::uint32_t sectorCount(CDeviceHandle& handle) override;

private:
    CSCSIExec* Executor() const;
    // Sends the command through the executor; false when there is none or the command fails.
    bool Run(HANDLE device, CSCSICommand& command) const;
    // The last logical block; false when it cannot be read.
    bool ReadLastLba(CDeviceHandle& handle, std::uint32_t& lastLba);

    CSCSIExec* m_executor;
};

// Without direct access there is no way to the medium.
class CNullSectorAccess : public CSectorAccess {
public:
    using CSectorAccess::readSectors;
    using CSectorAccess::writeSectors;
    int writeSectors(HANDLE device, const unsigned char* buffer, std::uint32_t first,
                     std::uint32_t count) override;
    int readSectors(HANDLE device, unsigned char* buffer, std::uint32_t first,
                    std::uint32_t count) override;
    int getGeometry(CDeviceHandle& handle, std::uint8_t& sectorsPerTrack, std::uint16_t& cylinders,
                    std::uint8_t& heads) override;
    std::uint32_t capacityKB(CDeviceHandle& handle) override;
    std::uint32_t sectorCount(CDeviceHandle& handle) override;
};
