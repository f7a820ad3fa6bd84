#include "src/GifPicture.h"
#include "src/MemoryDC.h"
#include "tests/toolkit/ToolkitSkin.h"

#include "framework/CGdiObject.h"

#include <gtest/gtest.h>

namespace {

TEST(GifPicture, AMissingResourceLeavesThePictureEmpty) {
    CClientDC screen(nullptr);
    CGifPicture picture;
    EXPECT_FALSE(picture.LoadFromResource("GIF", 4321));
    EXPECT_FALSE(picture.IsLoaded());
    SIZE size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 0);
    EXPECT_EQ(size.cy, 0);
    EXPECT_FALSE(picture.Draw(&screen));
    const BYTE garbage[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(picture.LoadFromMemory(garbage, sizeof garbage));
    EXPECT_FALSE(picture.IsLoaded());
}

TEST(GifPicture, MeasuresAtTheScreensDensityAndALaterLoadReplacesIt) {
    CClientDC screen(nullptr);
    ASSERT_EQ(screen.GetDeviceCaps(LOGPIXELSX), 96);
    CGifPicture picture;
    ASSERT_TRUE(picture.LoadFromResource("GIF", IDG_SHORT));
    SIZE size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 335);
    EXPECT_EQ(size.cy, 134);
    ASSERT_TRUE(picture.Load("GIF", "#176"));
    size = picture.GetSize(&screen);
    EXPECT_EQ(size.cx, 40);
    EXPECT_EQ(size.cy, 40);
}

TEST(GifPicture, DrawsClippedAndStretched) {
    CClientDC screen(nullptr);
    CDC target;
    target.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(screen, 100, 100);
    HGDIOBJ previous = target.SelectObject(bitmap.m_hObject);
    RECT all{0, 0, 100, 100};
    target.FillSolidRect(&all, RGB(0, 0, 0));
    CGifPicture picture;
    ASSERT_TRUE(picture.LoadFromResource("GIF", IDG_IMAGE));
    EXPECT_TRUE(picture.Draw(&target, 0, 0, 80, 80));
    EXPECT_EQ(target.GetPixel(40, 40), RGB(250, 210, 40));
    target.FillSolidRect(&all, RGB(0, 0, 0));
    EXPECT_TRUE(picture.DrawClipped(&target, 0, 0, RECT{0, 0, 20, 40}));
    EXPECT_EQ(target.GetPixel(19, 20), RGB(250, 210, 40));
    EXPECT_EQ(target.GetPixel(21, 20), RGB(0, 0, 0));
    target.SelectObject(previous);
}

TEST(MemoryDC, CoversTheClipBoxFilledWithTheBackgroundAndCopiesOnDestruction) {
    CClientDC screen(nullptr);
    CDC target;
    target.CreateCompatibleDC(&screen);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(screen, 50, 50);
    HGDIOBJ previous = target.SelectObject(bitmap.m_hObject);
    RECT all{0, 0, 50, 50};
    target.FillSolidRect(&all, RGB(0, 0, 255));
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
    target.SelectClipRgn(nullptr);
    EXPECT_EQ(target.GetPixel(5, 5), RGB(0, 0, 255));
    target.SelectObject(previous);
}

} // namespace
