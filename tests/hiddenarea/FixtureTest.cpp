/*
 * Puts stored area images on a page device and checks what opening them does: unusable ones are
 * built anew, version 2 is read without a write, version 3 is refused and version 1 is converted.
 * Load copies the pages directly, so the device's counters stay at zero until the area itself
 * sends commands. The conversion tests open the area, drop the store's cache and then compare the
 * values, so that the check rests on what was written to the pages.
 */
#include "simulator/HiddenFixtures.h"
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hatest {
namespace {

// A device holding a fixture's pages.
void Load(PageDevice& device, const std::string& name) {
    simulator::HiddenPages pages;
    // A failed ASSERT leaves only Load: the calling test goes on with the device's untouched
    // pages, and the failure is still recorded.
    ASSERT_TRUE(simulator::HiddenFixture(name, device.pages().size(), kSerial, pages));
    for (size_t p = 0; p < pages.size(); ++p)
        std::memcpy(device.pages()[p].data(), pages[p].data(), 512);
}

bool IsVersion2(PageDevice& device) {
    // Compares bytes 4 to 9 of page 0: the four letters, a zero and the version. The length is
    // given as 6 because the text has a zero inside, where a string comparison would stop.
    return std::memcmp(device.pages()[0].data() + 4, "AHA3\0\2", 6) == 0;
}

TEST(HiddenAreaFixtures, EmptyAndBadMagicAreasAreBuilt) {
    for (const char* name : {"empty-00", "empty-ff", "bad-magic"}) {
        SCOPED_TRACE(name);
        PageDevice device(31);
        Load(device, name);
        Area area(device, "3.00");
        ASSERT_EQ(area.open(), 0);
        EXPECT_TRUE(IsVersion2(device));
        EXPECT_EQ(area.text(kHintSection, kHintEntry), std::nullopt);
        ASSERT_EQ(area.setText(kHintSection, kHintEntry, "new"), 0);
        EXPECT_EQ(area.text(kHintSection, kHintEntry), "new");
    }
}

TEST(HiddenAreaFixtures, Version2HintOpensWithoutWriting) {
    PageDevice device(250);
    Load(device, "v2-hint");
    Area area(device, "4.70");
    // There is no call of open before this one, so the zero writes below cover the opening as well
    // as the read.
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "fixture hint");
    EXPECT_EQ(device.writes(), 0);
}

TEST(HiddenAreaFixtures, Version3IsRefused) {
    PageDevice device(31);
    Load(device, "v3");
    Area area(device, "3.00");
    EXPECT_THROW(area.open(), pkt::CHAWrongVersionException);
    EXPECT_EQ(device.writes(), 0);
}

TEST(HiddenAreaFixtures, BrokenChainKeepsWhatComesBeforeTheBreak) {
    PageDevice device(31);
    Load(device, "broken-chain");
    Area area(device, "3.00");
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "fixture hint");
    // A new record needs a free block and gets 28 here. The hint below keeps its 12 characters, so
    // it can be changed without one.
    EXPECT_EQ(area.setText("app", "name", "value"), 28);
    EXPECT_EQ(area.setText(kHintSection, kHintEntry, "fixture hinT"), 0);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "fixture hinT");
}

void ExpectConvertedValues(Area& area) {
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "my old hint");
    // The entry held twice keeps its later, longer value, and the entries after it survive.
    EXPECT_EQ(area.text("app", "name"), "second value, longer than the first");
    EXPECT_EQ(area.text("app", "secret"), "guarded value");
    EXPECT_EQ(area.number("app", "count"), 42u);
    EXPECT_EQ(area.text("app", "later"), "later value");
}

TEST(HiddenAreaFixtures, Version1IsConvertedWithItsHint) {
    for (const char* firmware : {"2.72", "3.00", "4.70"}) {
        SCOPED_TRACE(firmware);
        PageDevice device(PagesFor(firmware));
        Load(device, "v1");
        Area area(device, firmware);
        ASSERT_EQ(area.open(), 0);
        area.store().dropCache();
        EXPECT_TRUE(IsVersion2(device));
        ExpectConvertedValues(area);
        // "bin" entries and a bad number with the rest of its page are left out.
        EXPECT_EQ(area.text("app", "blob"), std::nullopt);
        EXPECT_EQ(area.number("app", "bad"), std::nullopt);
        EXPECT_EQ(area.text("app", "after bad"), std::nullopt);
    }
}

// Old entries on every page: the values cannot go after them and are placed from page 1 on.
TEST(HiddenAreaFixtures, Version1FullOfEntriesIsConverted) {
    // A 15-page device has 14 pages after the header, so 14 lists of three entries leave none of
    // them free.
    std::vector<std::vector<simulator::OldEntry>> entries(14);
    for (int p = 0; p < 14; ++p) {
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::to_string(p) + "." + std::to_string(i);
            // The value ends in its own entry's name, so a value that ends up under another name
            // fails the comparison.
            entries[p].push_back({"app", "string", name, "", "", std::string(100, char('a' + i)) + name, false});
        }
    }
    PageDevice device(15);
    const simulator::HiddenPages pages = simulator::Version1Area(15, kSerial, entries);
    for (size_t p = 0; p < pages.size(); ++p)
        std::memcpy(device.pages()[p].data(), pages[p].data(), 512);
    Area area(device, "2.72");
    ASSERT_EQ(area.open(), 0);
    area.store().dropCache();
    EXPECT_TRUE(IsVersion2(device));
    for (int p = 0; p < 14; ++p) {
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::to_string(p) + "." + std::to_string(i);
            EXPECT_EQ(area.text("app", name), std::string(100, char('a' + i)) + name);
        }
    }
    // Room is left for new values.
    EXPECT_EQ(area.setText(kHintSection, kHintEntry, "new hint"), 0);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "new hint");
}

TEST(HiddenAreaFixtures, Version1HeldOnlyBehindARefusedHeaderReadIsConverted) {
    PageDevice device(31);
    Load(device, "v1");
    // With a count of 1 the first read of page 0 fails and later ones succeed, so the conversion
    // must get past a single refusal.
    device.failReads(0, 1); // a device that refuses an old page read as a header
    Area area(device, "3.00");
    ASSERT_EQ(area.open(), 0);
    area.store().dropCache();
    ExpectConvertedValues(area);
}

} // namespace
} // namespace hatest
