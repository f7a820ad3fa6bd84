#pragma once
#include "source/format/FATLayout.h"
#include "source/format/FormatOptions.h"
#include "source/format/Formatter.h"

#include <cstdint>
#include <vector>

class CSectorAccess;

// A root-directory entry naming the volume.
class CFATVolumeLabelEntry {
public:
    static constexpr std::size_t kSize = 32;
    static constexpr unsigned char kVolumeLabel = 0x08;

    // The label's characters up to its first zero byte, then spaces.
    explicit CFATVolumeLabelEntry(const unsigned char* label);
    virtual ~CFATVolumeLabelEntry() = default;

    const unsigned char* bytes() const { return m_bytes; }

private:
    unsigned char m_bytes[kSize] = {};
};

// A master boot record with one partition entry over the whole medium, and a FAT12 or
// FAT16 volume in that partition: boot sector, two FATs, root directory.
class CFATFormatter : public CFormatter {
public:
    static constexpr std::uint32_t kSectorSize = 512;
    static constexpr std::uint32_t kZeroChunk = 64;

    // The sector access is the access mode's unless one is given.
    CFATFormatter(CDeviceHandle& handle, COperationCallback* callback,
                  CSectorAccess* sectorAccess = nullptr);

    // 0; 17 a write failed; 3 or 21 the geometry or the size could not be read, or the
    // size is 0; 39 no FAT12 or FAT16 volume fits the medium.
    int format(CFormatOptions& options) override;

private:
    struct Geometry {
        std::uint32_t heads = 0;
        std::uint32_t sectorsPerTrack = 0;
    };

    bool TakeOverLayout();
    void UseTemplates(const CFormatOptions& options);
    // Heads and sectors per track (the partition start) and the medium's size in sectors.
    int ChooseGeometry(const CFormatOptions& options, bool takenOver, Geometry& geometry,
                       std::uint32_t& total);
    int QueryGeometry(Geometry& geometry);
    bool KeptGeometry(Geometry& geometry) const;
    void FillPartitionEntry(std::uint32_t total, const Geometry& geometry, bool active);
    void FillBootSector(std::uint32_t partitionSectors, const Geometry& geometry,
                        const FATLayout& layout, const char* label);
    int WriteFileSystem();
    int Write(const unsigned char* buffer, std::uint32_t first, std::uint32_t count);
    void Progress(std::uint32_t sectors, std::uint32_t fatSectors);

    CSectorAccess* m_access;
    unsigned char m_mbrImage[kSectorSize] = {};
    std::vector<CSectorImage> m_bootSectors;
    bool m_bootSectorKept = false;
    bool m_writeLabel = true;
};
