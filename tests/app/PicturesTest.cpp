// The program's pictures among its resources, with the sizes the dialogs rely on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns zeros when the bitmap cannot be loaded, so the size checks fail with its id. The handle
// is already deleted on return, which leaves only the sizes and the depth usable.
BITMAP BitmapOf(UINT id) {
    BITMAP info = {};
    // LR_CREATEDIBSECTION keeps the picture's own colour depth. Without it the bitmap would take
    // the display's, and the checks on bits per pixel would depend on the screen.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (bitmap) {
        GetObjectA(bitmap, sizeof info, &info);
        DeleteObject(bitmap);
    }
    return info;
}

TEST(Pictures, ButtonPiecesHaveTheirSizesAndDepths) {
    const UINT pieces[] = {227, 228, 229, 230, 231, 232, 233, 234, 235, 257, 258,
                           259, 248, 249, 250, 251, 252, 253, 254, 255, 256};
    for (UINT id : pieces) {
        BITMAP info = BitmapOf(id);
        EXPECT_EQ(21, info.bmWidth) << id;
        EXPECT_EQ(24, info.bmHeight) << id;
        EXPECT_EQ(8, info.bmBitsPixel) << id;
    }
    for (UINT id : {236u, 237u, 238u}) {
        BITMAP info = BitmapOf(id);
        EXPECT_EQ(8, info.bmWidth) << id;
        EXPECT_EQ(26, info.bmHeight) << id;
        EXPECT_EQ(1, info.bmBitsPixel) << id;
    }
}

TEST(Pictures, GifResourcesAndIconArePresent) {
    HMODULE module = GetModuleHandleA(nullptr);
    // A name of the form "#175" stands for the integer resource id 175.
    for (const char* name : {"#175", "#176", "#177", "#178", "#179", "#184", "#187", "#188", "#189",
                             "#190", "#191", "#260"}) {
        HRSRC found = FindResourceA(module, name, "GIF");
        ASSERT_NE(nullptr, found) << name;
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        ASSERT_GT(SizeofResource(module, found), 6u) << name;
        // Four characters are compared so that both GIF87a and GIF89a pass. The size was checked
        // first, so they can be read.
        EXPECT_EQ(0, std::memcmp(bytes, "GIF8", 4)) << name;
    }
    EXPECT_EQ(nullptr, FindResourceA(module, "#180", "GIF"));
    HICON icon = LoadIconA(module, MAKEINTRESOURCEA(128));
    EXPECT_NE(nullptr, icon);
}

} // namespace
