// Formats the media of the size table in memory and leaves each image for the standard FAT
// tools (check-images.sh): the whole medium and the bare partition, and a manifest line.
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/format/FATLayout.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"
#include "tests/format/MemoryDisk.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Geometry as MODE SENSE reports it; sectorsPerTrack 0: none, the substitute is used.
struct Medium {
    std::uint32_t total;
    std::uint8_t sectorsPerTrack;
    std::uint8_t heads;
    const char* label;
};

// Partition sizes across each cluster-size step and the FAT12/FAT16 boundary, sizes the
// first FAT computation got one sector short, the partition-type and 16-bit-total limits,
// the smallest and the largest media, and the geometry profiles.
constexpr std::uint32_t kS = 63;
const Medium kSizes[] = {
    {41, 1, 1, "TINY"},
    {2048, 32, 64, "ONEMIB"},
    {1395 + kS, 63, 16, ""},
    {1396 + kS, 63, 16, ""},
    {4131 + kS, 63, 16, "SHORTFAT"},
    {15999 + kS, 63, 16, ""},
    {16000 + kS, 63, 16, "EDGE16000"},
    {16001 + kS, 63, 16, ""},
    {29999 + kS, 63, 16, ""},
    {30000 + kS, 63, 16, "FAT16START"},
    {32679 + kS, 63, 16, ""},
    {32680 + kS, 63, 16, ""},
    {60000 + kS, 63, 16, ""},
    {60001 + kS, 63, 16, ""},
    {65535 + kS, 63, 16, ""},
    {65536 + kS, 63, 16, ""},
    {120000 + kS, 63, 16, ""},
    {120001 + kS, 63, 16, ""},
    {240000 + kS, 63, 16, ""},
    {240001 + kS, 63, 16, ""},
    {262140 + kS, 63, 16, ""},
    {262141 + kS, 63, 16, ""},
    {500000 + kS, 63, 16, ""},
    {500001 + kS, 63, 16, ""},
    {1000000 + kS, 63, 16, ""},
    {1000001 + kS, 63, 16, ""},
    {2089471 + kS, 63, 16, "SHORTBIG"},
    {2097344 + kS, 63, 16, "LARGEST32"},
    {2097345 + kS, 63, 16, "FIRST64"},
    {FATLayout::kLargestPartitionSectors + kS, 63, 16, "LARGEST"},
    {2097152, 0, 0, "SUBSTITUTE"},
    {262144, 32, 64, "NORMAL"},
    {262144, 70, 80, "ODD"},
    {262144, 100, 2, "FEWHEADS"},
    {2097152, 63, 4, "MANYCYL"},
};

std::string ImageFolder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TESSARY_FORMAT_IMAGES", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "";
}

TEST(SizeTable, EveryMediumIsFormattedAndExported) {
    const std::string folder = ImageFolder();
    if (folder.empty())
        GTEST_SKIP() << "runs with TESSARY_FORMAT_IMAGES (the ctest entry)";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::FILE* manifest = std::fopen((folder + "\\manifest-formatter.txt").c_str(), "wb");
    ASSERT_NE(manifest, nullptr);
    int index = 0;
    for (const Medium& medium : kSizes) {
        SCOPED_TRACE(medium.total);
        MemoryDisk disk(medium.total);
        disk.sectorsPerTrack = medium.sectorsPerTrack;
        disk.heads = medium.heads;
        disk.cylinders = medium.heads == 0 ? 0 : 1;
        CDeviceDescriptor descriptor;
        CDeviceHandle handle(descriptor, false);
        CFormatOptions options;
        options.setKeepExistingLayout(false);
        options.setVolumeLabel(medium.label);
        CFormatRunner runner;
        ASSERT_EQ(runner.format(handle, options, nullptr, &disk), 0);
        const std::uint32_t start = medium.sectorsPerTrack == 0 ? 63 : medium.sectorsPerTrack;
        const std::uint32_t count = medium.total - start;
        const std::string name = "medium" + std::to_string(++index);
        ASSERT_TRUE(disk.Export(folder + "\\" + name + ".img", 0, medium.total));
        ASSERT_TRUE(disk.Export(folder + "\\" + name + ".vol", start, count));
        std::fprintf(manifest, "%s %u %u %s\n", name.c_str(), unsigned(start), unsigned(count),
                     medium.label[0] == 0 ? "-" : medium.label);
    }
    ASSERT_EQ(std::fclose(manifest), 0);
}

} // namespace
