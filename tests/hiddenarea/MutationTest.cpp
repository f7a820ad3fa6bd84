/*
 * Damages valid areas at random and checks that reading and storing still end in an orderly way:
 * the wrong-version exception is the one exception accepted, and a value reported as stored must
 * read back. Seeds builds the starting devices, Mutate changes a copy directly in its pages, and
 * the test then runs two reads and a store on it. The draws form one fixed sequence, so a round
 * number stands for the same damage on every run of a build; an added or moved draw changes the
 * rounds after it.
 */
#include "simulator/HiddenFixtures.h"
#include "tests/hiddenarea/AreaFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace hatest {
namespace {

// Deterministic draws.
class Draws {
public:
    // A xorshift generator: a state of zero would stay zero for good, so the start value must not
    // be zero. From any other state it never reaches zero.
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t state_ = 0x2545F491u;
};

PageDevice FromFixture(const char* name, std::size_t count) {
    PageDevice device(count);
    simulator::HiddenPages pages;
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns a device.
    EXPECT_TRUE(simulator::HiddenFixture(name, count, kSerial, pages));
    for (std::size_t p = 0; p < pages.size(); ++p)
        std::memcpy(device.pages()[p].data(), pages[p].data(), 512);
    return device;
}

// Real areas: built through the store, and the fixtures as a device holds them.
std::vector<PageDevice> Seeds() {
    std::vector<PageDevice> seeds;
    PageDevice values(15);
    {
        Area area(values, "2.72");
        area.setText(kHintSection, kHintEntry, "a hint");
        for (int i = 0; i < 12; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "e%d", i);
            // The lengths are 0, 37, 74 and so on up to 185 at i = 5, then 22 at i = 6, so the
            // seed has an empty value and records that start at uneven offsets.
            area.setText("section", name, std::string(37 * i % 200, 'a' + i));
            area.setNumber("numbers", name, 1000u * i);
        }
    }
    seeds.push_back(values);
    // A protected record's page in the middle of the chain.
    PageDevice guarded(15);
    // The key must be there before setProtected, as the device answers 0x101 and 0x132 only with
    // one.
    guarded.keepProtected("2.72");
    {
        Area area(guarded, "2.72");
        area.setText(kHintSection, kHintEntry, "a hint");
        EXPECT_EQ(area.setProtected(0x1234u, CHAProtectedRecord{}), 0);
        // 700 characters exceed the 508 payload bytes of a page, so this record has to run over a
        // page end.
        area.setText("section", "after", std::string(700, 'a'));
    }
    seeds.push_back(guarded);
    seeds.push_back(FromFixture("v2-hint", 15));
    seeds.push_back(FromFixture("v1", 15));
    seeds.push_back(FromFixture("broken-chain", 15));
    return seeds;
}

// The chain's item words in a seed, as payload offsets in the data space.
std::vector<std::uint32_t> ItemWords(PageDevice& device) {
    std::vector<std::uint32_t> words;
    const std::uint32_t space = 508u * std::uint32_t(device.pages().size() - 1);
    // Position 0 is recorded first, so the list is not empty and the callers can draw an index
    // below its size.
    for (std::uint32_t at = 0; at + 4 <= space && words.size() < 64;) {
        words.push_back(at);
        const std::uint32_t size = LE32(device.pages()[1 + at / 508].data() + 4 + at % 508) &
                                   0x0FFFFFFF;
        // A word that starts after payload offset 504 continues on the next page, so the four
        // bytes read in one piece are not its value and the walk ends. Its position is already in
        // the list and can still be damaged. A size below 4 would not lead past the word itself.
        if (size < 4 || at % 508 > 504)
            break;
        at += size;
    }
    return words;
}

void PutSpaceWord(PageDevice& device, std::uint32_t at, std::uint32_t value) {
    // The word goes in byte by byte because it may cross a page end: at position 507 the first
    // byte is the last of page 1 and the other three start at byte 4 of page 2. Bytes past the
    // last page are dropped.
    for (int i = 0; i < 4; ++i, ++at) {
        if (1 + at / 508 < device.pages().size())
            device.pages()[1 + at / 508][4 + at % 508] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void Mutate(PageDevice& device, Draws& draws) {
    auto& pages = device.pages();
    const std::uint32_t space = 508u * std::uint32_t(pages.size() - 1);
    // Sizes around the 4-byte minimum, the largest 28-bit size under several kinds, a free block
    // as long as the whole data space, a record one byte longer than it, and a record of 7 bytes,
    // one less than a text record with three empty strings.
    const std::uint32_t extremes[] = {0,           1,           3,           4,
                                      5,           0x0FFFFFFF,  0x1FFFFFFF,  0x2FFFFFFF,
                                      0xFFFFFFFF,  0x10000000u | space,
                                      0x20000000u | (space + 1), 0x20000007u};
    // Page 0 has room for 50 index entries of 10 bytes from byte 12 on, as 12 + 50 * 10 = 512, so
    // 51 is the first count that leads off the page.
    const std::uint32_t counts[] = {0, 1, 50, 51, 255, 0xFFFF};
    switch (draws.below(6)) {
    case 0: // bit flips anywhere in the first pages
        for (std::uint32_t n = 1 + draws.below(8); n > 0; --n)
            pages[draws.below(4)][draws.below(512)] ^= static_cast<unsigned char>(1u << draws.below(8));
        break;
    case 1: { // an item word set to an extreme
        const std::vector<std::uint32_t> words = ItemWords(device);
        PutSpaceWord(device, words[draws.below(std::uint32_t(words.size()))],
                     extremes[draws.below(std::size(extremes))]);
        break;
    }
    case 2: { // a chain that points back: an item's size leads to an earlier item
        const std::vector<std::uint32_t> words = ItemWords(device);
        const std::uint32_t at = words[draws.below(std::uint32_t(words.size()))];
        // Size 4 makes the chain go on inside this item's own bytes. The other size makes position
        // plus size 0x0FFFFFFF, far past the end of the area.
        PutSpaceWord(device, at, 0x20000000u | (draws.below(2) ? 4u : 0x0FFFFFFFu - at));
        break;
    }
    case 3: { // the header's index count and entries
        const std::uint32_t count = counts[draws.below(std::size(counts))];
        pages[0][10] = static_cast<unsigned char>(count);
        pages[0][11] = static_cast<unsigned char>(count >> 8);
        for (int i = 0; i < 6; ++i) {
            // The seeds have 15 pages, so draws from 0 to 19 name the header itself, pages that
            // exist, pages that do not, and now and then the same page twice.
            const std::uint16_t page = draws.below(2) ? draws.below(20) : 0xFFFF;
            pages[0][12 + 10 * i] = static_cast<unsigned char>(page);
            pages[0][13 + 10 * i] = static_cast<unsigned char>(page >> 8);
        }
        break;
    }
    case 4: // the version byte and the page types
        pages[0][9] = static_cast<unsigned char>(draws.below(2) ? draws.below(4) : 255);
        PutLE32(pages[draws.below(4)].data(), extremes[draws.below(std::size(extremes))]);
        break;
    default: { // an old entry page: the count and an entry's stored size
        Page& page = pages[1 + draws.below(2)];
        page[4] = static_cast<unsigned char>(draws.below(2) ? 255 : draws.below(10));
        // With positions from 5 to 204 the two size bytes fall between bytes 9 and 209 of the
        // page.
        const std::uint32_t at = 5 + draws.below(200);
        const std::uint16_t size = draws.below(2) ? 0xFFFF : static_cast<std::uint16_t>(draws.below(600));
        page[4 + at % 500] = static_cast<unsigned char>(size);
        page[5 + at % 500] = static_cast<unsigned char>(size >> 8);
        PutLE32(page.data(), draws.below(3));
        break;
    }
    }
}

TEST(HiddenAreaMutation, DamagedAreasFailCleanly) {
    const std::vector<PageDevice> seeds = Seeds();
    Draws draws;
    constexpr int kRounds = 12000;
    int stored = 0;
    for (int round = 0; round < kRounds; ++round) {
        // The round works on a copy, so damage does not add up from one round to the next.
        PageDevice device = seeds[round % seeds.size()];
        Mutate(device, draws);
        if (draws.below(3) == 0)
            Mutate(device, draws);
        Area area(device, "2.72");
        try {
            // The results of both reads are ignored, since damaged bytes may give any value or
            // none; the reads only have to return.
            area.text(kHintSection, kHintEntry);
            area.number("numbers", "e3");
            if (area.setText("mutation", "probe", "value") == 0) {
                ++stored;
                EXPECT_EQ(area.text("mutation", "probe"), "value") << "round " << round;
            }
        } catch (const pkt::CHAWrongVersionException&) {
        }
        // Stops at the first failing round, so that its number is not buried under later ones.
        if (::testing::Test::HasFailure())
            break;
    }
    // Most damaged areas still take a value; the others refuse it.
    EXPECT_GT(stored, kRounds / 4);
}

} // namespace
} // namespace hatest
