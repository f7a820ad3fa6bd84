// The sizes of the settings pages, in 64 bits: no overflow on large devices, nothing divided
// by a capacity of 0.
#include "src/dialogs/SettingsSizes.h"

#include <gtest/gtest.h>

namespace {

using namespace settings_sizes;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1024 * kMiB;

TEST(SettingsSizes, TheUnitFollowsTheCapacity) {
    const struct {
        std::uint64_t bytes, total;
        const char* text;
    } cases[] = {
        {8 * kMiB, 8 * kMiB, "8192 KB"},           // 8 MiB is not above 8 MiB
        {1535, 8 * kMiB, "1 KB"},                  // rounded down
        {512 * 1024, 8 * kMiB + 1, "0.50 MB"},     // a small value of a larger device
        {3 * kMiB / 2, 64 * kMiB, "1.50 MB"},
        {6 * kGiB, 8 * kGiB, "6144.00 MB"},        // beyond 32 bits
        {0, 0, "0 KB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSize(c.bytes, c.total).str(), c.text) << c.bytes << " of " << c.total;
}

TEST(SettingsSizes, PercentsAndLimitsHoldOnLargeAndEmptyDevices) {
    const struct {
        std::uint64_t total, secure;
        int percent, maximumPercent;
        std::uint64_t maximumSize;
    } cases[] = {
        {64 * kMiB, 32 * kMiB, 50, 98, 63 * kMiB},
        {64 * kMiB, 32 * kMiB + 1, 51, 98, 63 * kMiB},   // rounded up
        {100 * kMiB, 0, 0, 99, 99 * kMiB},               // above 42 MiB, where 32 bits overflow
        {8 * kGiB, 2 * kGiB, 25, 99, 8 * kGiB - kMiB},
        {kMiB / 2, 0, 0, 0, 0},                          // smaller than the public reserve
        {0, 5, 0, 0, 0},                                 // an unread capacity
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PercentOf(c.secure, c.total), c.percent) << c.total;
        EXPECT_EQ(MaximumPercent(c.total), c.maximumPercent) << c.total;
        EXPECT_EQ(MaximumSize(c.total), c.maximumSize) << c.total;
    }
}

TEST(SettingsSizes, SliderSizesAreTruncatedAndCappedAtTheMaximum) {
    EXPECT_EQ(SizeAtPercent(50, 64 * kMiB), 32 * kMiB);
    EXPECT_EQ(SizeAtPercent(33, 3 * kMiB + 3), 1038091u);   // 1038091.23 truncated
    EXPECT_EQ(SizeAtPercent(1, 150 * kMiB + 50), 1572864u); // .5 truncated
    EXPECT_EQ(SizeAtPercent(50, kMiB / 2), 0u);             // nothing beyond the reserve
    EXPECT_EQ(SizeAtPercent(112, 64 * kMiB), 63 * kMiB);
    EXPECT_EQ(SizeAtPercent(60, 8 * kGiB), 8 * kGiB * 60 / 100);
    EXPECT_EQ(SizeAtPercent(0, 64 * kMiB), 0u);
    EXPECT_EQ(SizeAtPercent(80, 0), 0u);
}

TEST(SettingsSizes, TheBarFillsAHundredOfItsHundredAndTwelveSteps) {
    EXPECT_EQ(BarFill(32 * kMiB, 64 * kMiB, 224), 100);   // half the capacity
    EXPECT_EQ(BarFill(64 * kMiB, 64 * kMiB, 224), 200);
    EXPECT_EQ(BarFill(4 * kGiB, 8 * kGiB, 112), 50);
    EXPECT_EQ(BarFill(1, 3, 112), 33);                    // truncated
    EXPECT_EQ(BarFill(5, 0, 224), 0);
    EXPECT_EQ(BarFill(9, 8, 112), 100);                   // never beyond the capacity
}

} // namespace
