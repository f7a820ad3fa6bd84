/*
 * Checks CString's slicing, searching, formatting, resource loading and raw buffer access against
 * fixed texts, including positions beyond the end and a failed load.
 */
#include "framework/CString.h"
#include "tests/framework/FrameworkTest.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>

namespace {

TEST(CString, PiecesAndSearches) {
    const CString text("Stashdrive E:");
    EXPECT_EQ(text.GetLength(), 13);
    EXPECT_EQ(text.Left(5), "Stash");
    EXPECT_EQ(text.Mid(5), "drive E:");
    EXPECT_EQ(text.Mid(5, 5), "drive");
    // A start beyond the 13 characters gives an empty string, and an oversized Right gives the
    // whole text.
    EXPECT_EQ(text.Mid(40), "");
    EXPECT_EQ(text.Right(2), "E:");
    EXPECT_EQ(text.Right(99), text);
    EXPECT_EQ(text.Find(':'), 12);
    EXPECT_EQ(text.Find("drive"), 5);
    EXPECT_EQ(text.Find('x'), -1);
    EXPECT_EQ(CString(' ', 3) + "a", "   a");
}

TEST(CString, FormatsAnyLengthAndLoadsResourceStrings) {
    CString format;
    ASSERT_TRUE(format.LoadString(IDS_GREETING));
    EXPECT_EQ(format, "Hello %s");
    CString text;
    const std::string name(3000, 'n');
    text.Format(format, name.c_str());
    // "Hello " is 6 characters and the name 3000, so no fixed small buffer would do.
    EXPECT_EQ(text.GetLength(), 3006);
    CString missing("kept");
    EXPECT_FALSE(missing.LoadString(9999));
    EXPECT_EQ(missing, "kept");
}

TEST(CString, BufferEndsAtItsNul) {
    CString text("abc");
    char* buffer = text.GetBuffer(10);
    std::strcpy(buffer, "wxyz");
    // The length is taken again from the NUL: 4, not the 10 asked for.
    text.ReleaseBuffer();
    EXPECT_EQ(text, "wxyz");
    EXPECT_EQ(text.GetLength(), 4);
}

} // namespace
