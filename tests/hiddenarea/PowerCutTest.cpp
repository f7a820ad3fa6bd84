#include "simulator/HiddenFixtures.h"
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace hatest {
namespace {

constexpr int kOthers = 5;

std::string Other(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "value %d", i);
    return name;
}

std::string Zero() {
    return std::string(450, 'z');
}

// A device with a hint and five other values, some before and some after the hint, which
// crosses from page 1 into page 2.
PageDevice AreaWithHint(const std::string& hint) {
    PageDevice device(31);
    Area area(device, "3.00");
    EXPECT_EQ(area.setText("app", Other(0), Zero()), 0);
    EXPECT_EQ(area.setText(kHintSection, kHintEntry, hint), 0);
    for (int i = 1; i < kOthers; ++i)
        EXPECT_EQ(area.setText("app", Other(i), std::string(10 * i, 'v')), 0);
    return device;
}

void ExpectOthers(Area& area) {
    EXPECT_EQ(area.text("app", Other(0)), Zero());
    for (int i = 1; i < kOthers; ++i)
        EXPECT_EQ(area.text("app", Other(i)), std::string(10 * i, 'v')) << i;
}

// Runs the operation on copies of the device, the power failing at each write in turn
// (the failing write landing or not), until an operation runs through; then checks the
// re-plugged device.
void CutAtEveryWrite(const PageDevice& original, const std::function<void(Area&)>& operation,
                     const std::function<void(Area&)>& check) {
    for (bool lands : {false, true}) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE((lands ? "landing cut after " : "cut after ") + std::to_string(k));
            PageDevice device = original;
            device.cutAfter(k, lands);
            {
                Area area(device, "3.00");
                operation(area);
            }
            const bool ranThrough = device.writes() < k;
            device.plug();
            Area reopened(device, "3.00");
            check(reopened);
            if (ranThrough || ::testing::Test::HasFailure())
                break;
        }
    }
}

TEST(HiddenAreaPowerCut, HintChangeKeepsTheOldOrTheNewHint) {
    const std::string old = "the old hint";
    for (const std::string& hint : {std::string("the new hint"), std::string("a longer new hint"),
                                    std::string("short")}) {
        SCOPED_TRACE(hint);
        CutAtEveryWrite(
            AreaWithHint(old),
            [&](Area& area) { area.setText(kHintSection, kHintEntry, hint); },
            [&](Area& area) {
                const auto now = area.text(kHintSection, kHintEntry);
                EXPECT_TRUE(now == old || now == hint) << now.value_or("(none)");
                ExpectOthers(area);
                ASSERT_EQ(area.setText(kHintSection, kHintEntry, "after"), 0);
                EXPECT_EQ(area.text(kHintSection, kHintEntry), "after");
            });
    }
}

TEST(HiddenAreaPowerCut, BuildLeavesAnAreaThatOpens) {
    PageDevice empty(31, 0xFF);
    CutAtEveryWrite(
        empty, [](Area& area) { area.open(); },
        [](Area& area) {
            ASSERT_EQ(area.setText(kHintSection, kHintEntry, "hint"), 0);
            EXPECT_EQ(area.text(kHintSection, kHintEntry), "hint");
        });
}

TEST(HiddenAreaPowerCut, ConversionKeepsTheOldValues) {
    PageDevice old(31);
    simulator::HiddenPages pages;
    ASSERT_TRUE(simulator::HiddenFixture("v1", 31, kSerial, pages));
    for (size_t p = 0; p < pages.size(); ++p)
        std::memcpy(old.pages()[p].data(), pages[p].data(), 512);
    CutAtEveryWrite(
        old, [](Area& area) { area.open(); },
        [](Area& area) {
            EXPECT_EQ(area.text(kHintSection, kHintEntry), "my old hint");
            EXPECT_EQ(area.text("app", "name"), "second value, longer than the first");
            EXPECT_EQ(area.text("app", "later"), "later value");
        });
}

} // namespace
} // namespace hatest
