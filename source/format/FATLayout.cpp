#include "source/format/FATLayout.h"

#include <cstdint>

namespace {

struct ClusterStep {
    std::uint32_t upTo;
    int bits;
    std::uint32_t sectorsPerCluster;
};

// By partition size; the type is confirmed by the cluster count afterwards. 32 sectors per
// cluster serve up to their most clusters, 64 (32 KiB clusters, which every system reads)
// the rest up to what FAT16 holds.
constexpr ClusterStep kClusterSteps[] = {
    {15999, 12, 4},  {29999, 12, 8},    {60000, 16, 1},    {120000, 16, 2},      {240000, 16, 4},
    {500000, 16, 8}, {1000000, 16, 16}, {2097344, 16, 32}, {UINT32_MAX, 16, 64},
};

// Sectors of one FAT for the clusters of x data sectors.
std::uint32_t FATSectorsFor(std::int64_t x, std::uint32_t spc, int bits) {
    if (x < 0)
        x = 0;
    std::uint64_t entries = std::uint64_t(x) / spc + 2;
    return std::uint32_t((entries * bits + 4095) / 4096);
}

// F from the first estimate, grown until the FAT holds every cluster.
bool LayoutFor(std::uint32_t n, int bits, std::uint32_t spc, FATLayout& layout) {
    const std::int64_t d = std::int64_t(n) - 1 - FATLayout::kRootSectors;
    std::uint32_t f1 = FATSectorsFor(d, spc, bits);
    std::uint32_t f = d - 2 * std::int64_t(f1) == 0 ? f1 : FATSectorsFor(d - 2 * f1, spc, bits);
    while (FATSectorsFor(d - 2 * std::int64_t(f), spc, bits) > f)
        ++f;
    if (d - 2 * std::int64_t(f) < spc)
        return false;
    layout.bits = bits;
    layout.sectorsPerCluster = spc;
    layout.fatSectors = f;
    layout.clusters = std::uint32_t((d - 2 * std::int64_t(f)) / spc);
    return true;
}

} // namespace

int FATBitsForClusters(std::uint32_t clusters) {
    if (clusters <= FATLayout::kMaxFAT12Clusters)
        return 12;
    return clusters <= FATLayout::kMaxFAT16Clusters ? 16 : 0;
}

bool AreaCanBeFormatted(std::uint32_t areaSectors) {
    FATLayout layout;
    return areaSectors > FATLayout::kLargestPartitionStart &&
           areaSectors - 1 <= FATLayout::kLargestPartitionSectors &&
           ComputeFATLayout(areaSectors - FATLayout::kLargestPartitionStart, layout);
}

bool ComputeFATLayout(std::uint32_t partitionSectors, FATLayout& layout) {
    const ClusterStep* step = kClusterSteps;
    while (partitionSectors > step->upTo)
        ++step;
    FATLayout candidate;
    if (!LayoutFor(partitionSectors, step->bits, step->sectorsPerCluster, candidate))
        return false;
    int bits = FATBitsForClusters(candidate.clusters);
    if (bits != candidate.bits &&
        (bits == 0 || !LayoutFor(partitionSectors, bits, step->sectorsPerCluster, candidate) ||
         FATBitsForClusters(candidate.clusters) != bits))
        return false;
    layout = candidate;
    return true;
}
