#pragma once
#include <cstdint>

// The shape of a FAT12 or FAT16 file system over a partition of a given size: one reserved
// sector, two FATs, a root directory of 512 entries.
struct FATLayout {
    static constexpr std::uint32_t kRootSectors = 32;
    static constexpr std::uint32_t kMaxFAT12Clusters = 4084;
    static constexpr std::uint32_t kMaxFAT16Clusters = 65524;

    int bits = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t clusters = 0;
};

// False when no FAT12 or FAT16 volume fits: too small for one cluster, or too many
// clusters for FAT16 even with the largest cluster size.
bool ComputeFATLayout(std::uint32_t partitionSectors, FATLayout& layout);
