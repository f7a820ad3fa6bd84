// The FAT formatter over a medium in memory: layout, faults mended, failures and progress.
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/apibase/OperationCallback.h"
#include "source/commands/ByteOrder.h"
#include "source/format/FATFormatter.h"
#include "source/format/FATLayout.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"
#include "tests/format/MemoryDisk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using byteorder::GetLE16;
using byteorder::GetLE32;

// Keeps the progress values in the order they arrive and drops the other notices, so a test can
// compare the whole sequence at once.
class RecordingCallback : public COperationCallback {
public:
    std::vector<int> increments;
    void progress(int value) override { increments.push_back(value); }
    void opDone() override {}
    void opError(int, const char*) override {}
    void reconnectionDone() override {}
    void reconnectionError(int, const char*) override {}
};

// Gives the base a kind of 2 and does not derive from CFormatOptions, so the runner has to turn it
// down by its kind.
class OtherOptions : public CFormatOptionsBase {
public:
    OtherOptions() : CFormatOptionsBase(2) {}
    void prepareImages(unsigned char*, std::vector<CSectorImage>&) override {}
};

// Throws an int, not a std::exception, so a handler for std::exception alone would let it through.
class ThrowingOptions : public CFormatOptions {
public:
    void prepareImages(unsigned char*, std::vector<CSectorImage>&) override { throw 1; }
};

// Each test gets fresh options, but the passes of a loop inside one test share m_options, so a
// setting made in one pass still holds in the next.
class Formatter : public testing::Test {
protected:
    // The disk goes in as the sector access, so the sectors end up in memory; MemoryDisk ignores
    // the handle. The runner is new on each call, so a second format sees the first one only
    // through the medium and the fixture's members.
    int Format(MemoryDisk& disk, COperationCallback* callback = nullptr) {
        CFormatRunner runner;
        return runner.format(m_handle, m_options, callback, &disk);
    }

    // Must stay declared before m_handle, which is constructed from it: members are initialised in
    // declaration order.
    CDeviceDescriptor m_descriptor;
    CDeviceHandle m_handle{m_descriptor, false};
    CFormatOptions m_options;
};

TEST(FormatOptions, LabelKeepsElevenCharactersAndZeroPads) {
    CFormatOptions options;
    // The length is given because eleven characters fill the field and leave no room for a
    // terminator.
    EXPECT_EQ(std::string(options.setVolumeLabel("FOURTEENCHARS!"), 11), "FOURTEENCHA");
    // Set on the same object as the longer label, so the seven zeros also show that nothing of
    // "TEENCHA" is left behind.
    EXPECT_EQ(std::memcmp(options.setVolumeLabel("DATA"), "DATA\0\0\0\0\0\0\0", 11), 0);
    EXPECT_TRUE(options.labelSet());
    EXPECT_TRUE(options.keepExistingLayout());
    EXPECT_TRUE(options.activePartition());
}

TEST_F(Formatter, OptionsOfAnotherKindTouchNothing) {
    MemoryDisk disk(100000);
    OtherOptions other;
    CFormatRunner runner;
    // The empty write log matters as much as the code: a refusal after the first write would
    // already have replaced the partition table.
    EXPECT_EQ(runner.format(m_handle, other, nullptr, &disk), 39);
    EXPECT_TRUE(disk.writes.empty());
}

// Sizes and geometries with known results; reported = the MODE SENSE geometry is used.
struct LayoutCase {
    std::uint32_t total;
    std::uint8_t sectorsPerTrack; // 0: no geometry reported
    int bits;
    std::uint32_t sectorsPerCluster;
    // The length of one FAT; the volume holds two copies, one after the other.
    std::uint32_t fatSectors;
    std::uint32_t heads;
    unsigned char partitionType;
};

TEST_F(Formatter, LaysOutTheVolumeBySize) {
    // First row: the partition has 250000 - 63 = 249937 sectors. Less 1 boot sector, 2 * 122 FAT
    // sectors and 32 root sectors, 249660 remain, which is 31207 clusters of 8. With the two
    // reserved entries that makes 31209 * 2 = 62418 bytes, so 122 sectors per FAT.
    const LayoutCase cases[] = {
        {250000, 63, 16, 8, 122, 16, 0x06}, {2000000, 0, 16, 32, 245, 32, 0x0E},
        {20063, 63, 12, 8, 8, 16, 0x01},    {12000, 63, 12, 4, 9, 16, 0x01},
        {31063, 63, 16, 1, 121, 16, 0x01},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.total);
        MemoryDisk disk(c.total);
        // Zeros stand for a device that reports no geometry; the formatter then works with a
        // substitute one, which is where the 32 heads of the second row come from.
        if (c.sectorsPerTrack == 0)
            disk.sectorsPerTrack = disk.heads = 0, disk.cylinders = 0;
        else
            disk.sectorsPerTrack = c.sectorsPerTrack;
        // Keeping the existing layout is the default, so a test of a computed layout has to turn
        // it off first.
        m_options.setKeepExistingLayout(false);
        ASSERT_EQ(Format(disk), 0);
        auto mbr = disk.At(0);
        const unsigned char* entry = mbr.data() + 446;
        // The partition starts one track into the medium, and the substitute geometry has tracks
        // of 63 sectors.
        const std::uint32_t start = c.sectorsPerTrack == 0 ? 63 : c.sectorsPerTrack;
        const std::uint32_t n = c.total - start;
        EXPECT_EQ(entry[0], 0x80);
        EXPECT_EQ(entry[4], c.partitionType);
        EXPECT_EQ(GetLE32(entry + 8), start);
        EXPECT_EQ(GetLE32(entry + 12), n);
        EXPECT_EQ(mbr[510], 0x55);
        EXPECT_EQ(mbr[511], 0xAA);
        auto boot = disk.At(start);
        EXPECT_EQ(boot[13], c.sectorsPerCluster);
        EXPECT_EQ(GetLE16(boot.data() + 22), c.fatSectors);
        EXPECT_EQ(GetLE16(boot.data() + 26), c.heads);
        // The sector count goes in the 16-bit field when it fits and in the 32-bit one otherwise,
        // with the unused field zero: 20000 stands at offset 19, 249937 at offset 32.
        EXPECT_EQ(GetLE16(boot.data() + 19), n <= 0xFFFF ? n : 0);
        EXPECT_EQ(GetLE32(boot.data() + 32), n > 0xFFFF ? n : 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 54, 8),
                  c.bits == 12 ? "FAT12   " : "FAT16   ");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 3, 8), "PKT01.01");
        auto fat = disk.At(start + 1);
        EXPECT_EQ(fat[0], 0xF8);
        // The two reserved entries take four bytes in FAT16 but three in FAT12, where byte 3
        // already belongs to cluster 2 and is zero because that cluster is free.
        EXPECT_EQ(fat[3], c.bits == 16 ? 0xFF : 0x00);
        EXPECT_EQ(disk.At(start + c.fatSectors + 1), fat);
    }
}

// Faults of the first computation: a FAT one sector short, a type the readers see
// otherwise, media no FAT12/FAT16 volume fits.
TEST(FATLayout, FollowsWhatFatReadersDecide) {
    struct Case {
        std::uint32_t n;
        bool fits;
        int bits;
        std::uint32_t fatSectors;
    };
    // For 1395 sectors, a FAT of one sector leaves 1360 / 4 = 340 clusters, whose 342 entries need
    // 513 bytes, one too many. A second sector leaves 339 clusters, which would fit in one again,
    // so the answer must settle on the larger size. 2089471 does the same between 255 and 256.
    const Case cases[] = {
        {1395, true, 12, 2},      {2089471, true, 16, 256}, {16000, true, 12, 6},
        {2097344, true, 16, 256}, {2097345, true, 16, 128}, {4194144, true, 16, 256},
        {4194145, false, 0, 0},   {40, true, 12, 1},        {34, false, 0, 0},
        {0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        FATLayout layout;
        ASSERT_EQ(ComputeFATLayout(c.n, layout), c.fits);
        if (!c.fits)
            continue;
        EXPECT_EQ(layout.bits, c.bits);
        EXPECT_EQ(layout.fatSectors, c.fatSectors);
        // The two reserved entries count too, and the product is taken in 64 bits before the
        // division.
        std::uint64_t fatBytes = (std::uint64_t(layout.clusters) + 2) * layout.bits / 8;
        EXPECT_LE(fatBytes, layout.fatSectors * 512u);
    }
}

// The FAT type at the cluster counts where readers change their minds.
TEST(FATLayout, TypeByClusterCountAtItsLimits) {
    const std::pair<std::uint32_t, int> cases[] = {
        {1, 12}, {4084, 12}, {4085, 16}, {65524, 16}, {65525, 0},
    };
    for (const auto& [clusters, bits] : cases) {
        SCOPED_TRACE(clusters);
        EXPECT_EQ(FATBitsForClusters(clusters), bits);
    }
}

// Each cluster-size row at its exact upper partition size, and one sector above it.
TEST(FATLayout, ClusterSizeRowsEndAtTheirUpperSize) {
    struct Row {
        std::uint32_t upTo;
        int bits;
        std::uint32_t sectorsPerCluster;
        int nextBits;
        std::uint32_t nextSectorsPerCluster;
    };
    // At 29999 the width changes along with the cluster size: 8 sectors per cluster give fewer
    // than 4085 clusters, while 1 sector per cluster at 30000 gives well over that.
    const Row rows[] = {
        {15999, 12, 4, 12, 8},     {29999, 12, 8, 16, 1},     {60000, 16, 1, 16, 2},
        {120000, 16, 2, 16, 4},    {240000, 16, 4, 16, 8},    {500000, 16, 8, 16, 16},
        {1000000, 16, 16, 16, 32}, {2097344, 16, 32, 16, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.upTo);
        FATLayout at;
        ASSERT_TRUE(ComputeFATLayout(row.upTo, at));
        EXPECT_EQ(at.bits, row.bits);
        EXPECT_EQ(at.sectorsPerCluster, row.sectorsPerCluster);
        FATLayout above;
        ASSERT_TRUE(ComputeFATLayout(row.upTo + 1, above));
        EXPECT_EQ(above.bits, row.nextBits);
        EXPECT_EQ(above.sectorsPerCluster, row.nextSectorsPerCluster);
    }
    // The last row ends where FAT16 holds no more clusters.
    FATLayout last;
    ASSERT_TRUE(ComputeFATLayout(FATLayout::kLargestPartitionSectors, last));
    EXPECT_EQ(last.sectorsPerCluster, 64u);
    EXPECT_EQ(last.clusters, FATLayout::kMaxFAT16Clusters);
    EXPECT_FALSE(ComputeFATLayout(FATLayout::kLargestPartitionSectors + 1, last));
}

// An area is formattable when its partition is, after any track the geometry starts it at.
TEST(FATLayout, AreasThatCanBeFormatted) {
    // The track length is a byte, so a partition may start anywhere from sector 1 to 255, and both
    // ends must work. 255 + 40 still leaves 40 sectors after the longest track; the largest
    // partition plus 2 is one sector too long after a track of 1.
    const std::pair<std::uint32_t, bool> cases[] = {
        {0, false},
        {255, false},
        {256, false}, // one sector after the longest track
        {255 + 40, true},
        {1024, true},
        {2u << 20, true}, // 1 GiB
        {FATLayout::kLargestPartitionSectors + 1, true},
        {FATLayout::kLargestPartitionSectors + 2, false},
        {4u << 20, false}, // 2 GiB
    };
    for (const auto& [sectors, formattable] : cases) {
        SCOPED_TRACE(sectors);
        EXPECT_EQ(AreaCanBeFormatted(sectors), formattable);
    }
}

TEST_F(Formatter, RefusesWhatCannotBeFormatted) {
    struct Case {
        std::uint32_t total;
        bool capacityFails;
        bool noGeometry;
        int expected;
    };
    // Code 39 means the size is known but no volume fits it; 3 means no size could be had. The
    // 60-sector medium ends before its first track does, so nothing is left for a partition.
    const Case cases[] = {
        {FATLayout::kLargestPartitionSectors + 1 + 63, false, false, 39}, // too many clusters
        {60, false, false, 39},                                           // tiny
        {100000, true, false, 3},                                         // the size cannot be read
        {100000, true, true, 3}, // nor the capacity for the substitute geometry
        {0, false, false, 3},    // nothing there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        MemoryDisk disk(c.total);
        disk.capacityFails = c.capacityFails;
        if (c.noGeometry)
            disk.heads = 0;
        m_options.setKeepExistingLayout(false);
        EXPECT_EQ(Format(disk), c.expected);
        EXPECT_TRUE(disk.writes.empty());
    }
}

TEST_F(Formatter, GeometryFailureEndsWithItsCode) {
    // Two different codes show that the geometry's own result is passed on and not replaced by a
    // fixed one.
    for (int code : {3, 21}) {
        MemoryDisk disk(100000);
        disk.geometryResult = code;
        m_options.setKeepExistingLayout(false);
        EXPECT_EQ(Format(disk), code);
        EXPECT_TRUE(disk.writes.empty());
    }
}

TEST_F(Formatter, LabelIsPaddedWithSpacesAndNamesTheRoot) {
    MemoryDisk disk(250000);
    m_options.setKeepExistingLayout(false);
    m_options.setVolumeLabel("DATA");
    ASSERT_EQ(Format(disk), 0);
    auto boot = disk.At(63);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 43, 11), "DATA       ");
    // The root directory follows the boot sector and both FATs: 63 + 1 + 2 * 122 = 308.
    auto root = disk.At(63 + 2 * 122 + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(root.data()), 11), "DATA       ");
    // Attribute 0x08 marks the entry as the volume label, not a file.
    EXPECT_EQ(root[11], 0x08);
}

TEST_F(Formatter, NoLabelWritesNoLabelEntry) {
    MemoryDisk disk(250000);
    m_options.setKeepExistingLayout(false);
    ASSERT_EQ(Format(disk), 0);
    auto boot = disk.At(63);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot.data()) + 43, 11), "NO NAME    ");
    // A zero first byte ends a FAT directory, so an all-zero sector reads as an empty root.
    EXPECT_EQ(disk.At(63 + 2 * 122 + 1), MemoryDisk::Sector{});
}

TEST_F(Formatter, WritesInOrderAndReportsIncrements) {
    MemoryDisk disk(250000);
    m_options.setKeepExistingLayout(false);
    m_options.setVolumeLabel("DATA");
    RecordingCallback callback;
    ASSERT_EQ(Format(disk, &callback), 0);
    // The first sector of both FATs goes out before the rest of either, then the rest alternates
    // in pieces: 1 + 64 + 57 = 122 sectors per copy.
    const std::uint32_t s = 63, f = 122;
    const std::vector<WriteRecord> expected = {
        {0, 1},          {s, 1},       {s + 1, 1},       {s + f + 1, 1},     {s + 2, 64},
        {s + f + 2, 64}, {s + 66, 57}, {s + f + 66, 57}, {s + 2 * f + 1, 32}};
    EXPECT_EQ(disk.writes, expected);
    // The values are steps, not a running total, and come three times for nine writes.
    EXPECT_EQ(callback.increments, (std::vector<int>{41, 36, 20}));
}

TEST_F(Formatter, FailedWriteGivesSeventeenAndStopsThere) {
    // In the order above these are the partition table, the boot sector, a piece of the second FAT
    // and the root directory.
    for (std::size_t failing : {1u, 2u, 6u, 9u}) {
        SCOPED_TRACE(failing);
        MemoryDisk disk(250000);
        disk.failingWrite = failing;
        m_options.setKeepExistingLayout(false);
        m_options.setVolumeLabel("DATA");
        EXPECT_EQ(Format(disk), 17);
        // The disk logs a write before failing it, so the count includes the failed one and shows
        // that no other followed.
        EXPECT_EQ(disk.writes.size(), failing);
    }
}

TEST_F(Formatter, KeepsTheDevicesOwnLayout) {
    MemoryDisk disk(250000);
    m_options.setKeepExistingLayout(false);
    ASSERT_EQ(Format(disk), 0);
    // The device's boot sector carries its own OEM name and boot code.
    auto boot = disk.At(63);
    std::memcpy(boot.data() + 3, "OWNNAME ", 8);
    boot[70] = 0x5A;
    ASSERT_EQ(disk.writeSectors(m_handle, boot.data(), 63, 1), 0);
    // With no geometry reported, the 16 heads and the start at 63 checked below have to come from
    // what is on the medium.
    disk.sectorsPerTrack = disk.heads = 0, disk.cylinders = 0;
    disk.writes.clear();
    m_options.setKeepExistingLayout(true);
    ASSERT_EQ(Format(disk), 0);
    auto kept = disk.At(63);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()) + 3, 8), "OWNNAME ");
    EXPECT_EQ(kept[70], 0x5A);
    EXPECT_EQ(GetLE16(kept.data() + 26), 16u);
    EXPECT_EQ(GetLE32(disk.At(0).data() + 446 + 8), 63u);
}

TEST_F(Formatter, ExceptionsOfPrepareImagesAreIgnored) {
    MemoryDisk disk(250000);
    ThrowingOptions options;
    options.setKeepExistingLayout(false);
    CFormatRunner runner;
    EXPECT_EQ(runner.format(m_handle, options, nullptr, &disk), 0);
    // The format must still be carried out, not just return 0.
    EXPECT_EQ(disk.At(0)[510], 0x55);
}

} // namespace
