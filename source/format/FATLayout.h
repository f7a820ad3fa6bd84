#pragma once
#include <cstdint>

// The shape of a FAT12 or FAT16 file system over a partition of a given size: one reserved
// sector, two FATs, a root directory of 512 entries.
struct FATLayout {
    static constexpr std::uint32_t kRootSectors = 32;
    static constexpr std::uint32_t kMaxFAT12Clusters = 4084;
    static constexpr std::uint32_t kMaxFAT16Clusters = 65524;
    // The largest partition a volume is laid over: FAT16 with 64 sectors (32 KiB) per
    // cluster and its most clusters, just below 2 GiB.
    static constexpr std::uint32_t kLargestPartitionSectors = 4194144;
    // The partition starts one track into the area; a track has at most 255 sectors.
    static constexpr std::uint32_t kLargestPartitionStart = 255;

    int bits = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t fatSectors = 0;
    std::uint32_t clusters = 0;
};

// False when no FAT12 or FAT16 volume fits: too small for one cluster, or too many
// clusters for FAT16 even with the largest cluster size.
bool ComputeFATLayout(std::uint32_t partitionSectors, FATLayout& layout);

// The FAT type FAT readers decide by the cluster count: 12 up to 4084 clusters, 16 up to
// 65524, 0 above.
int FATBitsForClusters(std::uint32_t clusters);

// Whether a volume can be laid over an area of the size whatever track length its geometry
// gives the partition's start (1 to 255 sectors).
bool AreaCanBeFormatted(std::uint32_t areaSectors);
