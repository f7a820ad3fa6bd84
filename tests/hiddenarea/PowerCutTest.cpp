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

std::string Long(int page, int i) {
    return "long " + std::to_string(page) + "." + std::to_string(i);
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
                     const std::function<void(Area&)>& check, const char* firmware = "3.00") {
    for (bool lands : {false, true}) {
        for (int k = 0;; ++k) {
            SCOPED_TRACE((lands ? "landing cut after " : "cut after ") + std::to_string(k));
            PageDevice device = original;
            device.cutAfter(k, lands);
            {
                Area area(device, firmware);
                operation(area);
            }
            const bool ranThrough = device.writes() < k;
            device.plug();
            Area reopened(device, firmware);
            check(reopened);
            EXPECT_TRUE(ChainCoversTheArea(device.pages()));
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

const std::string kAfter = "a value after the block";

std::string Before(std::uint32_t at) {
    return std::string(at - 17, 'b');
}

// A version-2 area: a record "app"/"before" from (1, 0) up to the data position at, a free
// block of the size there (0: to the end of the area) and, when room is left, a record
// "app"/"after" and a free block to the end.
PageDevice LaidOut(const char* firmware, std::uint32_t at, std::uint32_t freeSize) {
    PageDevice device(PagesFor(firmware));
    std::vector<Page>& pages = device.pages();
    WriteHeader(pages[0], 2);
    for (std::size_t p = 1; p < pages.size(); ++p)
        PutLE32(pages[p].data(), 2);
    const std::uint32_t space = 508u * std::uint32_t(pages.size() - 1);
    WriteData(pages, 0, TextRecord("app", "before", Before(at)));
    if (freeSize == 0)
        freeSize = space - at;
    WriteData(pages, at, FreeWord(freeSize));
    std::uint32_t next = at + freeSize;
    if (next < space) {
        const Bytes after = TextRecord("app", "after", kAfter);
        WriteData(pages, next, after);
        next += std::uint32_t(after.size());
        WriteData(pages, next, FreeWord(space - next));
    }
    return device;
}

// The hint goes into a free block whose item word crosses from one page into the next.
TEST(HiddenAreaPowerCut, WordAcrossTwoPagesKeepsTheChain) {
    const std::string hint = "the new hint"; // an 82-byte record
    const struct {
        const char* firmware;
        std::uint32_t at;
        std::uint32_t freeSize;
    } cases[] = {
        {"3.00", 505, 0},      {"3.00", 506, 0},   {"3.00", 507, 0}, // the rest of the area
        {"4.70", 506, 0},      {"4.70", 507, 0},                     // 64 KiB and more
        {"3.00", 1015, 0},                                           // from page 2 into 3
        {"3.00", 507, 100},    {"3.00", 506, 86},  {"3.00", 505, 82}, // small, need + 4, exact
        {"3.00", 505, 90},     {"3.00", 507, 300},                    // the low, the high bytes
        {"3.00", 507, 257},    {"4.70", 506, 65537},                  // passed over
        {"4.70", 506, 65620},                                         // a rest of 2 joined
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " at " + std::to_string(c.at) + " size " +
                     std::to_string(c.freeSize));
        CutAtEveryWrite(
            LaidOut(c.firmware, c.at, c.freeSize),
            [&](Area& area) { area.setText(kHintSection, kHintEntry, hint); },
            [&](Area& area) {
                const auto now = area.text(kHintSection, kHintEntry);
                EXPECT_TRUE(!now || now == hint) << *now;
                EXPECT_EQ(area.text("app", "before"), Before(c.at));
                if (c.freeSize) {
                    EXPECT_EQ(area.text("app", "after"), kAfter);
                }
                ASSERT_EQ(area.setText(kHintSection, kHintEntry, "after the cut"), 0);
                EXPECT_EQ(area.text(kHintSection, kHintEntry), "after the cut");
                EXPECT_EQ(area.text("app", "before"), Before(c.at));
            },
            c.firmware);
        if (::testing::Test::HasFailure())
            break;
    }
}

// A free block whose word crosses into the next page gives all its room to records: 1000-
// character values fill it until less than one more fits, whatever the low bytes of its size.
TEST(HiddenAreaSpace, ABlockWhoseWordCrossesIntoTheNextPageLosesNoRoom) {
    const std::string value(1000, 'x');
    const std::uint32_t record = std::uint32_t(TextRecord("app", "value 100", value).size());
    for (std::uint32_t at : {505u, 506u, 507u, 1014u}) {
        SCOPED_TRACE(at);
        PageDevice device = LaidOut("4.70", at, 0);
        Area area(device, "4.70");
        const std::uint32_t room = FreeBytes(device.pages());
        int stored = 0;
        while (area.setText("app", "value " + std::to_string(100 + stored), value) == 0)
            ++stored;
        EXPECT_LT(FreeBytes(device.pages()), record + 4);
        EXPECT_GE(stored, int(room / (record + 3)));
        EXPECT_TRUE(ChainCoversTheArea(device.pages()));
        EXPECT_EQ(area.text("app", "before"), Before(at));
        EXPECT_EQ(area.text("app", "value 100"), value);
    }
}

// A record longer than a page into a block whose word crosses pages, with the block's low
// bytes below, just above and well above the record's: the power failing at any write keeps
// the chain and the value whole or absent.
TEST(HiddenAreaPowerCut, LongRecordIntoABlockWhoseWordCrossesPages) {
    const std::string value(1000, 'x');
    const std::uint32_t need = std::uint32_t(TextRecord("app", "long", value).size());
    const struct {
        std::uint32_t at;
        std::uint32_t freeSize;
    } cases[] = {
        {507, 0},                      // low byte of the rest of the area
        {507, (need | 0xFF) + 1 + 40}, // low byte below the record's: a prefix stays
        {507, (need & ~0xFFu) + 0x200 + (need & 0xFF) + 2}, // two bytes above: padded
        {506, 0}, // two low bytes well above: a boundary first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("at " + std::to_string(c.at) + " size " + std::to_string(c.freeSize));
        CutAtEveryWrite(
            LaidOut("4.70", c.at, c.freeSize),
            [&](Area& area) { area.setText("app", "long", value); },
            [&](Area& area) {
                const auto now = area.text("app", "long");
                EXPECT_TRUE(!now || now == value);
                EXPECT_EQ(area.text("app", "before"), Before(c.at));
                if (c.freeSize) {
                    EXPECT_EQ(area.text("app", "after"), kAfter);
                }
            },
            "4.70");
        if (::testing::Test::HasFailure())
            break;
    }
}

// A shorter value over an old one that runs from page 1 into page 2 never mixes the two.
TEST(HiddenAreaPowerCut, ShorterValueAcrossTwoPagesIsNeverMixed) {
    const std::string old(20, 'o'); // the value lies at payload offsets 499 to 519
    PageDevice original = LaidOut("3.00", 430, 0);
    {
        Area area(original, "3.00");
        ASSERT_EQ(area.setText(kHintSection, kHintEntry, old), 0);
    }
    for (const std::string& hint : {std::string(10, 'n'), std::string(16, 'n'), std::string(19, 'n')}) {
        SCOPED_TRACE(hint.size());
        CutAtEveryWrite(
            original, [&](Area& area) { area.setText(kHintSection, kHintEntry, hint); },
            [&](Area& area) {
                const auto now = area.text(kHintSection, kHintEntry);
                EXPECT_TRUE(now == old || now == hint) << now.value_or("(none)");
                EXPECT_EQ(area.text("app", "before"), Before(430));
            });
    }
}

// A protected record takes its page out of a free block in the middle of the chain.
TEST(HiddenAreaPowerCut, ProtectedRecordKeepsTheChain) {
    PageDevice original = AreaWithHint("the hint");
    original.keepProtected("3.00");
    CHAProtectedRecord record;
    for (int i = 0; i < 60; ++i)
        record.data[i] = static_cast<unsigned char>(3 * i + 1);
    record.value = 0x1234;
    record.byte = 0x56;
    CutAtEveryWrite(
        original, [&](Area& area) { area.setProtected(0xC0FFEEu, record); },
        [&](Area& area) {
            const auto found = area.protectedRecord(0xC0FFEEu);
            EXPECT_TRUE(!found || std::memcmp(found->data, record.data, 60) == 0);
            EXPECT_EQ(area.text(kHintSection, kHintEntry), "the hint");
            ExpectOthers(area);
            ASSERT_EQ(area.setText(kHintSection, kHintEntry, std::string(600, 'h')), 0);
            EXPECT_EQ(area.text(kHintSection, kHintEntry), std::string(600, 'h'));
        });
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

// Values whose new records run past page 1 (a hint and 100-character texts, three to a page).
TEST(HiddenAreaPowerCut, ConversionBeyondPageOneKeepsEveryValue) {
    std::vector<std::vector<simulator::OldEntry>> entries(4);
    entries[0].push_back({kSerial, "pwd", "Default", "", "the old hint", "", false});
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 3; ++i)
            entries[p].push_back({"app", "string", Long(p, i), "", "", std::string(100, char('a' + 3 * p + i)), false});
    }
    for (const char* firmware : {"2.72", "3.00", "4.70"}) {
        SCOPED_TRACE(firmware);
        const std::size_t count = PagesFor(firmware);
        PageDevice old(count);
        const simulator::HiddenPages pages = simulator::Version1Area(count, kSerial, entries);
        for (size_t p = 0; p < pages.size(); ++p)
            std::memcpy(old.pages()[p].data(), pages[p].data(), 512);
        CutAtEveryWrite(
            old, [](Area& area) { area.open(); },
            [](Area& area) {
                EXPECT_EQ(area.text(kHintSection, kHintEntry), "the old hint");
                for (int p = 0; p < 4; ++p) {
                    for (int i = 0; i < 3; ++i)
                        EXPECT_EQ(area.text("app", Long(p, i)), std::string(100, char('a' + 3 * p + i)));
                }
            },
            firmware);
    }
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
