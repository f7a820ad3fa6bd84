/*
 * Pins how a firmware version is parsed from text, printed and ordered. The tests are table
 * driven: each row builds a version from text or a number and compares it with exact results.
 * Parsing looks at fixed character positions, not at a general number syntax, and ordering takes
 * the number first and the letter second. The command tests rely on the same rules when they
 * choose reply lengths by version.
 */
#include "source/commands/FirmwareVersion.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* text;
    double number;
    char letter;
};

// The split is by position. "12.345" is cut to "12.3" for the number, and its fifth character '4'
// becomes the letter; the final 5 is dropped. Text that does not start as a decimal number gives
// 0, yet the fifth character still counts, as "ABCDE" shows.
TEST(FirmwareVersionTest, ParsesTheNumberFromTheFirstFourCharactersAndTheLetterFromTheFifth) {
    const ParseCase cases[] = {
        {"4.70E", 4.7, 'E'}, {"4.70", 4.7, 0},      {"3.0", 3, 0},     {"3", 3, 0},
        {"3.00", 3, 0},      {"12.345", 12.3, '4'}, {"2.", 2, 0},      {"", 0, 0},
        {"X1.2", 0, 0},      {"ABCDE", 0, 'E'},     {"1e2", 1, 0}, // no exponent
        {"4.7E", 4.7, 0},    // four characters: no letter, and E is no exponent
        {"4.7E1", 4.7, '1'}, // the fifth character, whatever it is
        {" 4.7", 4.7, 0},    // leading white space counts towards the four
        {"  4.70E", 4, '7'}, // only "  4." is read
        {"-1.5", -1.5, 0},   {"+2.5", 2.5, 0},      {".5", 0.5, 0},    {".", 0, 0},
        {"-", 0, 0},         {"0x1A", 0, 0}, // no hexadecimal
        {"inf", 0, 0},       {"4.3", 4.3, 0},       {"1.11", 1.11, 0},
    };
    for (const ParseCase& c : cases) {
        CFirmwareVersion version(c.text);
        // Compared exactly, without a tolerance, so the parser must yield the same double as the
        // literal in the table.
        EXPECT_EQ(version.Number(), c.number) << '"' << c.text << '"';
        EXPECT_EQ(version.Letter(), c.letter) << '"' << c.text << '"';
    }
}

TEST(FirmwareVersionTest, DefaultNumberAndNullTextAreZeroWithoutLetter) {
    const CFirmwareVersion versions[] = {CFirmwareVersion(), CFirmwareVersion(nullptr),
                                         CFirmwareVersion(0.0)};
    for (const CFirmwareVersion& version : versions) {
        EXPECT_EQ(version.Number(), 0.0);
        EXPECT_EQ(version.Letter(), 0);
    }
    EXPECT_EQ(CFirmwareVersion(2.72).Number(), 2.72);
    // The view is given with its length, and its fifth and last character must still be taken as
    // the letter.
    EXPECT_EQ(CFirmwareVersion(std::string_view("4.50X", 5)).Letter(), 'X');
}

// The expected texts show the padding: a number without a point first gets one, then zeros follow
// up to four characters. So 3 becomes "3." and then "3.00", 100 stops at "100.", and 12345 becomes
// "12345." although it is already longer than four.
TEST(FirmwareVersionTest, PrintsSixSignificantDigitsPaddedToFourCharactersThenTheLetter) {
    const struct {
        CFirmwareVersion version;
        const char* text;
    } cases[] = {
        {CFirmwareVersion("4.70E"), "4.70E"},
        {CFirmwareVersion("3.00"), "3.00"},
        {CFirmwareVersion("2.5"), "2.50"},
        {CFirmwareVersion("12.345"), "12.34"}, // 12.3 and the letter 4
        {CFirmwareVersion(4.7), "4.70"},
        {CFirmwareVersion(3.0), "3.00"},
        {CFirmwareVersion(10.5), "10.5"},
        {CFirmwareVersion(1.11), "1.11"},
        {CFirmwareVersion(), "0.00"},
        {CFirmwareVersion(100.0), "100."},
        {CFirmwareVersion(12345.0), "12345."},
        {CFirmwareVersion(123.456), "123.456"},
        {CFirmwareVersion(1234567.0), "1.23457e+06"},
        {CFirmwareVersion(-1.5), "-1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.version.ToString(), c.text) << c.version.Number();
}

// "4.70\xE9" must sort above "4.70E": 0xE9 is 233 as an unsigned character, but would be -23 as a
// signed one and fall below 'E', which is 69. A missing letter is 0 and so sorts below both.
TEST(FirmwareVersionTest, OrdersByNumberThenLetterWithNoLetterLowest) {
    const struct {
        // The table's string literals convert to versions implicitly here, so the constructor from
        // text cannot be made explicit without breaking these rows.
        CFirmwareVersion a;
        CFirmwareVersion b;
        int order; // -1: a before b, 0: equal, 1: a after b
    } cases[] = {
        {"4.70E", "4.70", 1},
        {"4.70E", "4.71", -1},
        {"4.3", "4.30E", -1},
        {"4.3", "4.30", 0},
        {"3.0", "3", 0},
        {"4.3", "4.29", 1},
        {"2.5", "10.5", -1}, // by number, not by text
        {"4.70A", "4.70E", -1},
        {"4.70\xE9", "4.70E", 1}, // letters compare as unsigned character
                                  // codes
        {"4.70\xE9", "4.70", 1},
        {"", "0.00", 0},
        {CFirmwareVersion(4.3), "4.3", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.ToString() + " against " + c.b.ToString());
        EXPECT_EQ(c.a < c.b, c.order < 0);
        EXPECT_EQ(c.a > c.b, c.order > 0);
        EXPECT_EQ(c.a <= c.b, c.order <= 0);
        EXPECT_EQ(c.a >= c.b, c.order >= 0);
        EXPECT_EQ(c.a == c.b, c.order == 0);
        EXPECT_EQ(c.a != c.b, c.order != 0);
        // The last two checks swap the operands, so each row also tests the opposite direction.
        EXPECT_EQ(c.b<c.a, c.order> 0);
        EXPECT_EQ(c.b > c.a, c.order < 0);
    }
}

TEST(FirmwareVersionTest, CopiesCarryNumberAndLetter) {
    CFirmwareVersion original("4.61B");
    CFirmwareVersion copy(original);
    CFirmwareVersion assigned;
    assigned = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(assigned.ToString(), "4.61B");
}

} // namespace
