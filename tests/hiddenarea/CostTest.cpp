/*
 * Counts the page commands that single area operations cost. Measure zeroes the device's counters,
 * runs one operation, prints the totals and returns them, so a Cost covers that one call. The test
 * fills one area and measures on it step by step; the order matters, because a hint change starts
 * from the chain the earlier ones left.
 */
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace hatest {
namespace {

struct Cost {
    int reads;
    int writes;
};

template <typename Operation>
Cost Measure(PageDevice& device, const char* what, Operation operation) {
    device.resetCounts();
    operation();
    std::fprintf(stderr, "cost: %-32s %3d page reads, %3d page writes\n", what, device.reads(),
                 device.writes());
    return {device.reads(), device.writes()};
}

// The page commands of each operation on a 250-page device with a hint and five values.
TEST(HiddenAreaCost, HintChangeWritesOnlyThePagesThatChange) {
    PageDevice device(250);
    Area area(device, "4.70");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "the hint"), 0);
    for (int i = 0; i < 5; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "v%d", i);
        ASSERT_EQ(area.setText("app", name, "some value"), 0);
    }
    const Cost open = Measure(device, "open", [&] {
        area.open();
        area.store().dropCache();
    });
    EXPECT_EQ(open.writes, 0);
    const Cost read = Measure(device, "read one value", [&] { area.text("app", "v3"); });
    EXPECT_EQ(read.writes, 0);
    // "the hint" and "new hint" both have 8 characters, so the record keeps its size.
    const Cost same = Measure(device, "change the hint, same length",
                              [&] { area.setText(kHintSection, kHintEntry, "new hint"); });
    EXPECT_EQ(same.writes, 1);
    const Cost longer = Measure(device, "change the hint, longer",
                                [&] { area.setText(kHintSection, kHintEntry, "a longer hint"); });
    // The new place first, then the old record freed: page 1 twice.
    EXPECT_EQ(longer.writes, 2);
    // The lengths go from 3 at i = 2 to 20 at i = 19 and restart at 1 for i = 20, so the record
    // grows and shrinks many times before the last measurement.
    for (int i = 2; i < 100; ++i)
        area.setText(kHintSection, kHintEntry, std::string(1 + i % 20, 'h'));
    const Cost hundredth = Measure(device, "change the hint a hundredth time",
                                   [&] { area.setText(kHintSection, kHintEntry, "hint 100"); });
    EXPECT_LE(hundredth.writes, 3);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "hint 100");
}

} // namespace
} // namespace hatest
