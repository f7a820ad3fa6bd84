/*
 * Keeps sectors in a map by number, so a large medium costs only what was written to it. Reads and
 * writes check their range first and then work sector by sector; reads and At() give zeros where
 * the map has no entry. Export() walks the same map to build an image file.
 */
#include "tests/format/MemoryDisk.h"

#include <cstdio>
#include <cstring>

int MemoryDisk::writeSectors(HANDLE, const unsigned char* buffer, std::uint32_t first,
                             std::uint32_t count) {
    // Logged before the checks, so refused writes count too; the size is then at least 1 and a
    // failingWrite of 0 never matches.
    writes.push_back({first, count});
    if (writes.size() == failingWrite || count == 0 || count > kMaxSectors ||
        std::uint64_t(first) + count > m_sectors)
        return result::kFailed;
    for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(m_data[first + i].data(), buffer + i * 512, 512);
    return result::kOk;
}

int MemoryDisk::readSectors(HANDLE, unsigned char* buffer, std::uint32_t first,
                            std::uint32_t count) {
    // The sum is taken in 64 bits, as 32 would let a range near the top wrap past the check.
    if (count == 0 || count > kMaxSectors || std::uint64_t(first) + count > m_sectors)
        return result::kFailed;
    for (std::uint32_t i = 0; i < count; ++i) {
        Sector sector = At(first + i);
        std::memcpy(buffer + i * 512, sector.data(), 512);
    }
    return result::kOk;
}

int MemoryDisk::getGeometry(CDeviceHandle&, std::uint8_t& track, std::uint16_t& cyl,
                            std::uint8_t& h) {
    if (geometryResult != result::kOk)
        return geometryResult;
    track = sectorsPerTrack;
    cyl = cylinders;
    h = heads;
    return result::kOk;
}

std::uint32_t MemoryDisk::capacityKB(CDeviceHandle&) {
    return capacityFails ? 0 : m_sectors / 2;
}

std::uint32_t MemoryDisk::sectorCount(CDeviceHandle&) {
    return capacityFails ? 0 : m_sectors;
}

MemoryDisk::Sector MemoryDisk::At(std::uint32_t lba) const {
    // A lookup with find adds no entry, so reading leaves the map as it was.
    auto found = m_data.find(lba);
    return found == m_data.end() ? Sector{} : found->second;
}

bool MemoryDisk::Export(const std::string& path, std::uint32_t first, std::uint32_t count) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = true;
    for (auto it = m_data.lower_bound(first); ok && it != m_data.end() && it->first < first + count;
         ++it) {
        ok = std::fseek(file, long(it->first - first) * 512, SEEK_SET) == 0 &&
             std::fwrite(it->second.data(), 512, 1, file) == 1;
    }
    // The full length, the rest left as a hole.
    const unsigned char zero = 0;
    ok = ok && std::fseek(file, 0, SEEK_END) == 0;
    if (ok && std::ftell(file) < long(count) * 512)
        ok = std::fseek(file, long(count) * 512 - 1, SEEK_SET) == 0 &&
             std::fwrite(&zero, 1, 1, file) == 1;
    // The close comes first in the condition so that it happens even after a failed write.
    return std::fclose(file) == 0 && ok;
}
