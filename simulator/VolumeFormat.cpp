/*
 * Builds a partitioned FAT volume from a few sectors and reads its serial back. FormatVolume picks
 * cluster size and FAT width from the partition's size, lets FitShape settle the FAT length,
 * prepares the sectors in memory and writes them once the image is recreated. ReadVolumeSerial
 * relies on the same field offsets, so a layout change has to be made in both.
 */
#include "simulator/VolumeFormat.h"

#include <cstring>
#include <vector>

#include "simulator/Bytes.h"

namespace simulator {
namespace {

const char kFactoryLabel[12] = "STASHDRIVE ";

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct FatShape {
    int bits;
    uint32_t clusterSectors;
};

// The steps keep the cluster count within the FAT width: below 16000 sectors, clusters of 4 give
// at most 3999, under FAT12's limit of 4084.
FatShape ShapeFor(uint32_t n) {
    if (n < 16000)
        return {12, 4};
    if (n < 30000)
        return {12, 8};
    if (n <= 60000)
        return {16, 1};
    if (n <= 120000)
        return {16, 2};
    if (n <= 240000)
        return {16, 4};
    if (n <= 500000)
        return {16, 8};
    if (n <= 1000000)
        return {16, 16};
    return {16, 32};
}

uint32_t FatSectors(int64_t x, const FatShape& shape) {
    // Entries 0 and 1 are reserved, hence the 2; a FAT sector holds 4096 bits, and adding 4095
    // rounds up.
    uint64_t entries = uint64_t(x < 0 ? 0 : x) / shape.clusterSectors + 2;
    return uint32_t((entries * shape.bits + 4095) / 4096);
}

// Sectors per FAT, enough for every cluster of the data area that remains (d: the sectors
// after the boot sector and the root directory).
uint32_t FatSectorsFor(int64_t d, const FatShape& shape) {
    uint32_t f = FatSectors(d, shape);
    // The first estimate ignores the room the FATs take. For d = 100000 and 2-sector clusters it
    // is 196; the second pass, over 99608 sectors, gives 195, which the loop confirms.
    f = d - 2 * int64_t(f) == 0 ? f : FatSectors(d - 2 * int64_t(f), shape);
    while (FatSectors(d - 2 * int64_t(f), shape) > f)
        ++f;
    return f;
}

constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxClusterSectors = 64;

// The size's shape, with larger clusters where FAT16 would hold too many (above 1 GiB).
FatShape FitShape(int64_t d, FatShape shape, uint32_t& f) {
    for (;;) {
        f = FatSectorsFor(d, shape);
        uint64_t clusters = uint64_t(d - 2 * int64_t(f)) / shape.clusterSectors;
        // 4000000 sectors in clusters of 32 would make 124969 clusters, so 64 is taken, giving
        // 62492. The loop ends at 64 whatever the count.
        if (clusters <= kMaxFat16Clusters || shape.clusterSectors >= kMaxClusterSectors)
            return shape;
        shape.clusterSectors *= 2;
    }
}

bool IsFatBoot(const uint8_t* sector) {
    return std::memcmp(sector + 54, "FAT", 3) == 0 && sector[510] == 0x55 && sector[511] == 0xAA;
}

} // namespace

bool FormatVolume(SectorImage& image, uint32_t sectors, uint32_t volumeSerial) {
    const uint32_t start = kSectorsPerTrack;
    if (sectors <= start + 64)
        return false;
    const uint32_t t = sectors, h = kHeads, n = t - start, c = t / h / start;
    uint8_t mbr[512] = {};
    uint8_t* e = mbr + 446;
    e[0] = 0;
    e[1] = uint8_t(start / (t / h) + 1);
    e[2] = 1;
    e[4] = n < 32680 ? 0x01 : n <= 65535 ? 0x04 : n <= 262140 ? 0x06 : 0x0E;
    e[5] = uint8_t(n / (t / h));
    // The two high bits of the ten-bit cylinder share a byte with the sector number: cylinder 999
    // (0x3E7) gives 0xE0 here and 0xE7 in the next byte.
    e[6] = uint8_t((start & 0xFF) | (((c - 1) >> 2) & 0xC0));
    e[7] = uint8_t((c - 1) & 0xFF);
    PutLe32(e + 8, start);
    PutLe32(e + 12, n);
    mbr[510] = 0x55, mbr[511] = 0xAA;

    uint32_t f = 0;
    // 33 is the boot sector plus 32 sectors of root directory, 512 entries of 32 bytes.
    FatShape shape = FitShape(int64_t(n) - 33, ShapeFor(n), f);
    uint8_t boot[512] = {};
    boot[0] = 0xEB, boot[1] = 0x3C, boot[2] = 0x90;
    std::memcpy(boot + 3, "PKT01.01", 8);
    PutLe16(boot + 11, 512);
    boot[13] = uint8_t(shape.clusterSectors);
    PutLe16(boot + 14, 1);
    boot[16] = 2;
    PutLe16(boot + 17, 512);
    PutLe16(boot + 19, n <= 65535 ? uint16_t(n) : 0);
    boot[21] = 0xF8;
    PutLe16(boot + 22, uint16_t(f));
    PutLe16(boot + 24, uint16_t(start));
    PutLe16(boot + 26, uint16_t(h));
    PutLe32(boot + 28, start);
    PutLe32(boot + 32, n > 65535 ? n : 0);
    boot[36] = 0x80;
    boot[38] = 0x29;
    PutLe32(boot + 39, volumeSerial);
    std::memcpy(boot + 43, kFactoryLabel, 11);
    std::memcpy(boot + 54, shape.bits == 12 ? "FAT12   " : "FAT16   ", 8);
    boot[510] = 0x55, boot[511] = 0xAA;

    uint8_t fat[512] = {0xF8, 0xFF, 0xFF};
    if (shape.bits == 16)
        fat[3] = 0xFF;
    uint8_t root[512] = {};
    std::memcpy(root, kFactoryLabel, 11);
    root[11] = 0x08; // volume label entry
    // Only the first sector of each FAT and of the root is written, so the rest has to read as
    // zero after Recreate. With f = 195 the FATs start at 33 and 228, the root at 423.
    return image.Recreate(sectors) && image.Write(0, 1, mbr) && image.Write(start, 1, boot) &&
           image.Write(start + 1, 1, fat) && image.Write(start + f + 1, 1, fat) &&
           image.Write(start + 2 * f + 1, 1, root);
}

bool ReadVolumeSerial(const SectorImage& image, uint32_t sectors, uint32_t& serial,
                      char fileSystem[9], char label[12]) {
    if (sectors == 0)
        return false;
    uint8_t sector[512];
    if (!image.Read(0, 1, sector))
        return false;
    if (!IsFatBoot(sector)) {
        // The first partition entry's start sector, at 446 + 8. The signature is tested before the
        // second Read replaces the buffer.
        uint32_t at = Le32(sector + 454);
        if (sector[510] != 0x55 || sector[511] != 0xAA || at == 0 || at >= sectors ||
            !image.Read(at, 1, sector) || !IsFatBoot(sector))
            return false;
    }
    serial = Le32(sector + 39);
    std::memcpy(fileSystem, sector + 54, 8);
    fileSystem[8] = 0;
    for (int i = 7; i >= 0 && fileSystem[i] == ' '; --i)
        fileSystem[i] = 0;
    std::memcpy(label, sector + 43, 11);
    label[11] = 0;
    for (int i = 10; i >= 0 && (label[i] == ' ' || label[i] == 0); --i)
        label[i] = 0;
    return true;
}

} // namespace simulator
