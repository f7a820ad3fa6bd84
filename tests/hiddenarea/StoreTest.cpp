/*
 * Exercises the hidden-area store through an Area on a page device that counts writes and can be
 * told to fail. The tests follow an area from its first build through storing, replacing and
 * filling up, and compare some results with the exact words in the pages. The failure cases check
 * that a refused or unreadable area is not written to, and that repeated write errors end the work
 * early. Resetting the device's counters just before the step under test keeps the setup out of
 * the figures.
 */
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace hatest {
namespace {

std::string Name(const char* prefix, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, i);
    return text;
}

// Reads a little-endian word from a page's data, which begins after a four-byte head. Offset 82
// therefore means bytes 86 to 89 of the page.
std::uint32_t Word(PageDevice& device, std::size_t page, std::uint32_t offset) {
    return LE32(device.pages()[page].data() + 4 + offset);
}

TEST(HiddenAreaStore, PageCountFollowsFirmware) {
    const struct {
        const char* firmware;
        // The count changes between 2.72 and 3.00 and again between 4.20 and 4.30; the letter in
        // 4.70E makes no difference.
        std::size_t pages;
    } cases[] = {{"2.72", 15}, {"3.00", 31}, {"4.20", 31}, {"4.30", 250}, {"4.70E", 250}};
    for (const auto& c : cases)
        EXPECT_EQ(PagesFor(c.firmware), c.pages) << c.firmware;
}

TEST(HiddenAreaStore, EmptyAreaIsBuiltOnceWithTheHeaderLast) {
    for (const char* firmware : {"2.72", "3.00", "4.70"}) {
        for (unsigned char fill : {0x00, 0xFF}) {
            SCOPED_TRACE(std::string(firmware) + (fill ? " 0xFF" : " 0x00"));
            const std::size_t count = PagesFor(firmware);
            PageDevice device(count, fill);
            Area area(device, firmware);
            ASSERT_EQ(area.open(), 0);
            // Byte 10 is the number of protected-record index entries, which is zero in a new
            // area.
            const unsigned char header[] = {3, 0, 0, 0, 'A', 'H', 'A', '3', 0, 2, 0, 0, 0};
            EXPECT_EQ(std::memcmp(device.pages()[0].data(), header, sizeof header), 0);
            // One free block spans all the data pages: the high digit 1 marks it free and the rest
            // is its length. With 15 pages that is 508 * 14 = 7112, giving 0x10001BC8.
            EXPECT_EQ(Word(device, 1, 0), 0x10000000u | std::uint32_t(508 * (count - 1)));
            EXPECT_EQ(LE32(device.pages()[1].data()), 2u);
            device.resetCounts();
            ASSERT_EQ(area.open(), 0);
            EXPECT_EQ(device.writes(), 0);
        }
    }
}

TEST(HiddenAreaStore, ValuesOfEachKindRoundTrip) {
    PageDevice device(31);
    Area area(device, "3.00");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "twelve chars"), 0);
    // The hint record: 8 + 32 + 30 + 12 bytes at (1, 0), the rest free after it.
    EXPECT_EQ(Word(device, 1, 0), 0x20000052u);
    // Thirty data pages hold 15240 bytes; less the 82 of the hint record, 15158 remain.
    EXPECT_EQ(Word(device, 1, 82), 0x10000000u | 15158u);
    ASSERT_EQ(area.setText("s", "empty", ""), 0);
    ASSERT_EQ(area.setNumber("s", "n", 0xFFFFFFF0u), 0);

    // A second Area on the same device shows what was really stored. It is kept while the first
    // goes on writing, so it must not answer from pages read earlier.
    Area other(device, "3.00");
    EXPECT_EQ(other.text(kHintSection, kHintEntry), "twelve chars");
    EXPECT_EQ(other.text("s", "empty"), "");
    EXPECT_EQ(other.number("s", "n"), 0xFFFFFFF0u);
    EXPECT_EQ(other.text("s", "missing"), std::nullopt);

    // Longer (moves), shorter by 1 (moves), shorter by 4 (splits), same size (in place).
    for (const char* hint : {"twelve chars!!!", "twelve chars!!", "twelve char", "twelve cha!"}) {
        ASSERT_EQ(area.setText(kHintSection, kHintEntry, hint), 0);
        EXPECT_EQ(other.text(kHintSection, kHintEntry), hint);
    }
    EXPECT_EQ(other.text("s", "empty"), "");
    EXPECT_EQ(other.number("s", "n"), 0xFFFFFFF0u);
}

TEST(HiddenAreaStore, RecordsCrossingPagesRoundTrip) {
    PageDevice device(15);
    Area area(device, "2.72");
    // All twelve values are written before any is read, each with its own letter, so a record that
    // spilled into its neighbour at a page border would show.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(area.setText("section", Name("e", i), std::string(100, 'a' + i)), 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(area.text("section", Name("e", i)), std::string(100, 'a' + i));
}

TEST(HiddenAreaStore, FullAreaRefusesAndKeepsWhatItHolds) {
    PageDevice device(15);
    Area area(device, "2.72");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "hint"), 0);
    int stored = 0;
    int result = 0;
    // The loop keeps the result that ended it, and stored counts only the successes.
    while ((result = area.setText("fill", Name("e", stored), std::string(300, 'x'))) == 0)
        ++stored;
    EXPECT_EQ(result, 28);
    // There are just 14 data pages, so more than 15 values means that values share pages.
    EXPECT_GT(stored, 15);
    device.resetCounts();
    // The longer hint has to be refused before the old one is given up, otherwise the old text
    // would be lost.
    EXPECT_EQ(area.setText(kHintSection, kHintEntry, std::string(400, 'h')), 28);
    EXPECT_EQ(device.writes(), 0);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "hint");
    EXPECT_EQ(area.text("fill", "e0"), std::string(300, 'x'));
}

TEST(HiddenAreaStore, NewerVersionIsRefusedWithoutWriting) {
    PageDevice device(31);
    WriteHeader(device.pages()[0], 3);
    Area area(device, "3.00");
    try {
        area.open();
        // Reached only if open returns instead of throwing.
        FAIL() << "no exception";
    } catch (const pkt::CHAWrongVersionException& e) {
        EXPECT_EQ(e.version(), 3);
    }
    EXPECT_EQ(device.writes(), 0);
}

TEST(HiddenAreaStore, TransientPageZeroFailureLeavesTheAreaAlone) {
    PageDevice device(31);
    Area area(device, "3.00");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "keep me"), 0);
    const std::vector<Page> before = device.pages();
    device.resetCounts();
    device.failReads(0, 3); // as a header and in both old modes
    // Page 0 has a valid header here but cannot be read. Taking that for an empty area would build
    // a new one over the stored hint.
    EXPECT_EQ(area.open(), CHAStore::kPageZeroUnreadable);
    area.store().dropCache();
    EXPECT_EQ(device.writes(), 0);
    EXPECT_EQ(device.pages(), before);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "keep me");
}

TEST(HiddenAreaStore, AdjacentFreeBlocksAreMergedSoChangesNeverFillTheArea) {
    PageDevice device(15);
    Area area(device, "2.72");
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(area.setText("other", Name("e", i), "value"), 0);
    // Hints of changing lengths leave rests too small for any hint behind them.
    std::uint32_t length = 1;
    for (int i = 0; i < 1000; ++i) {
        // The result lies between 1 and 32. From 1 it gives 1 + 7932 % 32 = 29, then 1 + 229664 %
        // 32 = 1, so the hint alternates between 29 letters and 1, and ends at 1.
        length = 1 + (length * 7919 + 13) % 32;
        ASSERT_EQ(area.setText(kHintSection, kHintEntry, std::string(length, 'h')), 0)
            << "change " << i;
    }
    EXPECT_EQ(area.text(kHintSection, kHintEntry), std::string(length, 'h'));
    EXPECT_EQ(area.text("other", "e4"), "value");
}

TEST(HiddenAreaStore, BuildGivesUpAfterFiveFailedWritesInARow) {
    PageDevice device(250, 0xFF);
    device.cutAfter(0, false);
    Area area(device, "4.70");
    area.open();
    EXPECT_EQ(device.writeAttempts(), CHAStore::kFailedWritesLimit);
    device.plug();
    device.resetCounts();
    ASSERT_EQ(area.open(), 0);
    // Once the device is back, the same Area builds everything from the start, with one write for
    // each of the 250 pages.
    EXPECT_EQ(device.writes(), 250);
}

TEST(HiddenAreaStore, FlushGivesUpAfterFiveFailedWritesInARow) {
    PageDevice device(15);
    Area area(device, "2.72");
    ASSERT_EQ(area.open(), 0);
    CHAStore& store = area.store();
    // Changes all 14 data pages in the cache, so the flush stops because of the limit and not
    // because it ran out of pages.
    for (std::uint16_t p = 1; p < 15; ++p) {
        ASSERT_NE(store.getDataPage(p), nullptr);
        store.getDataPage(p)->setType(2, false);
    }
    device.cutAfter(0, false);
    device.resetCounts();
    EXPECT_EQ(store.writeDirtyPages(), 1);
    store.dropCache();
    // The attempts are counted after dropCache, so dropping the changed pages must not try to
    // write them either.
    EXPECT_EQ(device.writeAttempts(), CHAStore::kFailedWritesLimit);
}

} // namespace
} // namespace hatest
