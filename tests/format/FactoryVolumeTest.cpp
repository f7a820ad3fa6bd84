// The simulated device's factory volume at sizes across what stashsim accepts (1 to 2047
// MiB), left for the standard FAT tools like the formatter's images.
#include "simulator/Files.h"
#include "simulator/VolumeFormat.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The range runs from the smallest to the largest size stashsim takes, with 15/16 and
// 1023/1024/1025 as neighbours on both sides of a power of two.
const std::uint32_t kMebibytes[] = {1, 2, 8, 15, 16, 32, 64, 128, 256, 512, 1023, 1024, 1025, 2047};

// Gives an empty string when the variable is unset or its value does not fit. On a short buffer
// the call returns the size needed, so a length below the buffer size proves the value is
// complete.
std::string ImageFolder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TESSARY_FORMAT_IMAGES", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "";
}

TEST(FactoryVolume, EverySizeIsFormattedAndExported) {
    const std::string folder = ImageFolder();
    if (folder.empty())
        GTEST_SKIP() << "runs with TESSARY_FORMAT_IMAGES (the ctest entry)";
    CreateDirectoryA(folder.c_str(), nullptr);
    std::FILE* manifest = std::fopen((folder + "\\manifest-factory.txt").c_str(), "wb");
    ASSERT_NE(manifest, nullptr);
    for (std::uint32_t mebibytes : kMebibytes) {
        SCOPED_TRACE(mebibytes);
        // A MiB is 2048 sectors of 512 bytes, so the largest entry, 2047, gives 4192256.
        const std::uint32_t sectors = mebibytes * 2048;
        const std::string name = "factory" + std::to_string(mebibytes);
        simulator::SectorImage image(folder + "\\" + name + ".img");
        ASSERT_TRUE(simulator::FormatVolume(image, sectors, 0x12345678));
        // The volume begins one track into the medium. The .vol file and the manifest line both
        // use this start and count, so they must stay in step.
        const std::uint32_t start = simulator::kSectorsPerTrack, count = sectors - start;
        ASSERT_TRUE(image.Export(folder + "\\" + name + ".vol", start, count));
        std::fprintf(manifest, "%s %u %u STASHDRIVE\n", name.c_str(), unsigned(start),
                     unsigned(count));
    }
    ASSERT_EQ(std::fclose(manifest), 0);
}

} // namespace
