/*
 * Checks how a picture loads, measures and draws, and how a buffered DC hands its content to its
 * target. Drawing goes to an off-screen bitmap and is judged by reading single pixels back, so
 * nothing on the screen can disturb it.
 */
#include "src/toolkit/GifPicture.h"
#include "src/toolkit/MemoryDC.h"
#include "tests/toolkit/ToolkitSkin.h"

#include "framework/CGdiObject.h"

#include <gtest/gtest.h>

namespace {

// A memory DC over a square bitmap of side pixels, filled with a colour; the bitmap is
// deselected again when it goes.
class BitmapTarget {
public:
    BitmapTarget(int side, COLORREF colour) : side_(side) {
        CClientDC screen(nullptr);
        dc.CreateCompatibleDC(&screen);
        // Made from the screen DC: a new memory DC holds a monochrome bitmap, and one compatible
        // with it would lose the colours.
        bitmap_.CreateCompatibleBitmap(screen, side, side);
        previous_ = dc.SelectObject(bitmap_.m_hObject);
        Fill(colour);
    }
    // Runs before the members go, and bitmap_ goes before dc, so the bitmap must be out of the DC
    // here to be deletable.
    ~BitmapTarget() { dc.SelectObject(previous_); }

    void Fill(COLORREF colour) {
        RECT all{0, 0, side_, side_};
        dc.FillSolidRect(&all, colour);
    }

    CDC dc;

private:
    int side_;
    CBitmap bitmap_;
    HGDIOBJ previous_;
};

TEST(GifPicture, AMissingResourceLeavesThePictureEmpty) {
    CClientDC screen(nullptr);
    CGifPicture picture;
    EXPECT_FALSE(picture.LoadFromResource("GIF", 4321));
    EXPECT_FALSE(picture.IsLoaded());
    SIZE size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    EXPECT_FALSE(picture.Draw(&screen));
    // The signature is right but the data ends inside the header, so a check of the first six
    // bytes alone would accept it.
    const BYTE garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(picture.LoadFromMemory(garbage, sizeof garbage));
    EXPECT_FALSE(picture.IsLoaded());
}

TEST(GifPicture, MeasuresAtTheScreensDensityAndALaterLoadReplacesIt) {
    CClientDC screen(nullptr);
    // The expected sizes below hold only at 96 dots per inch.
    ASSERT_EQ(screen.GetDeviceCaps(LOGPIXELSX), 96);
    CGifPicture picture;
    ASSERT_TRUE(picture.LoadFromResource("GIF", IDG_SHORT));
    SIZE size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 335);
    EXPECT_EQ(size.cy, 134);
    // "#176" is the string form of the integer id 176, IDG_IMAGE.
    ASSERT_TRUE(picture.Load("GIF", "#176"));
    size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 40);
}

TEST(GifPicture, DrawsClippedAndStretched) {
    BitmapTarget bitmap(100, RGB(0, 0, 0));
    CDC& target = bitmap.dc;
    CGifPicture picture;
    ASSERT_TRUE(picture.LoadFromResource("GIF", IDG_IMAGE));
    // The 40 by 40 picture is doubled, so (40, 40) is its middle.
    EXPECT_TRUE(picture.Draw(&target, 0, 0, 80, 80));
    EXPECT_EQ(target.GetPixel(40, 40), RGB(250, 210, 40));
    bitmap.Fill(RGB(0, 0, 0));
    // Unstretched and cut to 20 columns: x = 19 is the last one painted, x = 21 stays black.
    EXPECT_TRUE(picture.DrawClipped(&target, 0, 0, RECT{0, 0, 20, 40}));
    EXPECT_EQ(target.GetPixel(19, 20), RGB(250, 210, 40));
    EXPECT_EQ(target.GetPixel(21, 20), RGB(0, 0, 0));
}

TEST(MemoryDC, CoversTheClipBoxFilledWithTheBackgroundAndCopiesOnDestruction) {
    BitmapTarget bitmap(50, RGB(0, 0, 255));
    CDC& target = bitmap.dc;
    target.SetBkColor(RGB(0, 255, 0));
    target.IntersectClipRect(RECT{10, 10, 30, 30});
    {
        CMemoryDC memory(&target);
        const RECT expected{10, 10, 30, 30};
        EXPECT_TRUE(::EqualRect(&memory.Rect(), &expected) != 0);
        EXPECT_EQ(memory.GetPixel(15, 15), RGB(0, 255, 0));
        RECT spot{12, 12, 14, 14};
        memory.FillSolidRect(&spot, RGB(255, 0, 0));
        EXPECT_EQ(target.GetPixel(12, 12), RGB(0, 0, 255));
    }
    EXPECT_EQ(target.GetPixel(12, 12), RGB(255, 0, 0));
    EXPECT_EQ(target.GetPixel(20, 20), RGB(0, 255, 0));
    // GetPixel fails outside the clip region, so the clip goes before the untouched pixel at (5,
    // 5) is read.
    target.SelectClipRgn(nullptr);
    EXPECT_EQ(target.GetPixel(5, 5), RGB(0, 0, 255));
}

} // namespace
