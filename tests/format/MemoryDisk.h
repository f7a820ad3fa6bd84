#pragma once
// A medium in memory behind the sector access: only written sectors are kept, every write
// is logged, and a chosen write can fail.
#include "source/access/SectorAccess.h"
#include "source/base/ResultCodes.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct WriteRecord {
    std::uint32_t first;
    std::uint32_t count;
    bool operator==(const WriteRecord&) const = default;
};

class MemoryDisk : public CSectorAccess {
public:
    using Sector = std::array<unsigned char, 512>;

    explicit MemoryDisk(std::uint32_t sectors) : m_sectors(sectors) {}

    // The geometry MODE SENSE reports, and its result.
    std::uint8_t sectorsPerTrack = 63;
    std::uint16_t cylinders = 1;
    std::uint8_t heads = 16;
    int geometryResult = result::kOk;
    bool capacityFails = false;
    // The 1-based write that fails; 0: none.
    std::size_t failingWrite = 0;
    std::vector<WriteRecord> writes;

    using CSectorAccess::readSectors;
    using CSectorAccess::writeSectors;
    int writeSectors(HANDLE, const unsigned char* buffer, std::uint32_t first,
                     std::uint32_t count) override;
    int readSectors(HANDLE, unsigned char* buffer, std::uint32_t first,
                    std::uint32_t count) override;
    int getGeometry(CDeviceHandle&, std::uint8_t& track, std::uint16_t& cyl,
                    std::uint8_t& h) override;
    std::uint32_t capacityKB(CDeviceHandle&) override;
    std::uint32_t sectorCount(CDeviceHandle&) override;

    // A copy of a sector; zeros when never written.
    Sector At(std::uint32_t lba) const;
    std::uint32_t Sectors() const { return m_sectors; }
    // Writes sectors first..first+count-1 to a sparse file.
    bool Export(const std::string& path, std::uint32_t first, std::uint32_t count) const;

private:
    std::uint32_t m_sectors;
    std::map<std::uint32_t, Sector> m_data;
};
