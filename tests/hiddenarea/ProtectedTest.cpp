/*
 * Stores protected records by 32-bit key in an Area laid over a page device, then checks both what
 * the Area returns and what the raw pages contain. Each record gets a page of its own, named by an
 * index in page 0, while text values share the chain that runs around those pages. The first test
 * mixes both kinds and keeps changing the text; the second drives the area and the index to their
 * limits, where a refusal must leave the write count at zero.
 */
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace hatest {
namespace {

// Builds a record that depends on the seed alone, so a test can rebuild the expected one instead
// of keeping it. Record(1) holds 1, 8, 15 and so on, with value 0xA001. The step of 7 is odd, so
// the 60 bytes all differ and a shifted copy cannot pass for the right one.
CHAProtectedRecord Record(unsigned char seed) {
    CHAProtectedRecord record;
    for (int i = 0; i < 60; ++i)
        record.data[i] = static_cast<unsigned char>(seed + 7 * i);
    record.value = static_cast<std::uint16_t>(0xA000 + seed);
    record.byte = seed;
    return record;
}

::testing::AssertionResult Holds(const std::optional<CHAProtectedRecord>& found,
                                 const CHAProtectedRecord& record) {
    if (!found)
        return ::testing::AssertionFailure() << "no record";
    // The fields are compared one by one, since a memcmp of the whole struct would also compare
    // any padding.
    if (std::memcmp(found->data, record.data, 60) != 0 || found->value != record.value ||
        found->byte != record.byte)
        return ::testing::AssertionFailure() << "another record";
    return ::testing::AssertionSuccess();
}

// Reads the page number from an index entry in page 0. Entries are 10 bytes long from byte 12 and
// start with the page, low byte first, so entry 1 is read from bytes 22 and 23.
std::uint16_t IndexedPage(PageDevice& device, int entry) {
    const Page& header = device.pages()[0];
    return static_cast<std::uint16_t>(header[12 + 10 * entry] | header[13 + 10 * entry] << 8);
}

std::string Value(int i) {
    return std::string(300, char('a' + i));
}

TEST(HiddenAreaProtected, RecordsKeepPagesOfTheirOwnBesideTheChain) {
    PageDevice device(31);
    device.keepProtected("3.00");
    Area area(device, "3.00");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "the hint"), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(area.setText("app", std::to_string(i), Value(i)), 0);
    ASSERT_EQ(area.setProtected(0x11111111u, Record(1)), 0);
    ASSERT_EQ(area.setProtected(0x22222222u, Record(2)), 0);

    EXPECT_TRUE(Holds(area.protectedRecord(0x11111111u), Record(1)));
    EXPECT_TRUE(Holds(area.protectedRecord(0x22222222u), Record(2)));
    EXPECT_EQ(area.protectedRecord(0x33333333u), std::nullopt);
    // Two index entries, each naming a page that does not hold its record in the clear.
    EXPECT_EQ(device.pages()[0][10], 2);
    const std::uint16_t first = IndexedPage(device, 0);
    EXPECT_NE(first, IndexedPage(device, 1));
    EXPECT_NE(std::memcmp(device.pages()[first].data() + 4, Record(1).data, 16), 0);
    EXPECT_TRUE(ChainCoversTheArea(device.pages()));

    // A record stored again stays in its page: that page and the header are written.
    device.resetCounts();
    ASSERT_EQ(area.setProtected(0x11111111u, Record(9)), 0);
    EXPECT_EQ(device.writes(), 2);
    EXPECT_EQ(IndexedPage(device, 0), first);
    EXPECT_TRUE(Holds(area.protectedRecord(0x11111111u), Record(9)));

    // The chain steps over the records' pages: values keep changing and growing around them.
    for (int round = 0; round < 40; ++round) {
        // The product is reduced before 100 is added, so lengths stay within 100 to 499: round 10
        // gives 470, round 11 gives 107.
        ASSERT_EQ(area.setText("app", std::to_string(round % 5), std::string(100 + 37 * round % 400, 'x')), 0)
            << round;
    }
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "the hint");
    // Entry 4 was last written in round 39: 1443 % 400 is 243, so 343 letters are expected.
    EXPECT_EQ(area.text("app", "4"), std::string(100 + 37 * 39 % 400, 'x'));
    EXPECT_TRUE(Holds(area.protectedRecord(0x22222222u), Record(2)));
    EXPECT_TRUE(ChainCoversTheArea(device.pages()));
}

TEST(HiddenAreaProtected, NoWholePageOrAFullIndexRefusesWithoutWriting) {
    PageDevice small(15);
    small.keepProtected("2.72");
    Area area(small, "2.72");
    // The 14 data pages hold 7112 bytes and this value takes 6512, leaving 600 less the record's
    // own head.
    ASSERT_EQ(area.setText("fill", "big", std::string(508 * 14 - 600, 'f')), 0);
    small.resetCounts();
    EXPECT_EQ(area.setProtected(1, Record(1)), 28);
    EXPECT_EQ(small.writes(), 0);
    EXPECT_EQ(area.text("fill", "big"), std::string(508 * 14 - 600, 'f'));

    PageDevice large(250);
    large.keepProtected("4.70");
    Area many(large, "4.70");
    for (std::uint32_t key = 1; key <= CHAHeaderPage::kMaxIndexEntries; ++key)
        ASSERT_EQ(many.setProtected(key, Record(static_cast<unsigned char>(key))), 0) << key;
    // Counting restarts here so that the zero below covers the refused call alone.
    large.resetCounts();
    EXPECT_EQ(many.setProtected(1000, Record(3)), 28);
    EXPECT_EQ(large.writes(), 0);
    // A key already indexed is still rewritten.
    ASSERT_EQ(many.setProtected(7, Record(77)), 0);
    EXPECT_TRUE(Holds(many.protectedRecord(7), Record(77)));
    EXPECT_TRUE(Holds(many.protectedRecord(50), Record(50)));
    ASSERT_EQ(many.setText(kHintSection, kHintEntry, "still room"), 0);
    EXPECT_EQ(many.text(kHintSection, kHintEntry), "still room");
    EXPECT_TRUE(ChainCoversTheArea(large.pages()));
}

} // namespace
} // namespace hatest
