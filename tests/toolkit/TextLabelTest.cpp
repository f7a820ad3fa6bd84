/*
 * Checks a label's font settings through its LOGFONT and its painting through pixels read from the
 * screen. Each paint check repeats inside PumpUntil, because the screen can lag behind the
 * drawing, and LabelPixels repaints the dialog on every try. The last test needs no window and
 * compares the text format chosen for each static style.
 */
#include "src/toolkit/TextLabel.h"
#include "tests/toolkit/ToolkitSkin.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = std::make_unique<TestSkinDialog>(IDD_LAYOUT_TEST, [this](TestSkinDialog& d) {
            ASSERT_TRUE(label_.SubclassDlgItem(IDC_LABEL, &d));
            d.AddControl(IDC_LABEL, "IDC_LABEL", 100, 128, 20, 320, false);
        });
        ASSERT_TRUE(dialog_->Open());
        PumpMessages();
    }
    // Pixels of the label as the screen shows them.
    std::vector<COLORREF> LabelPixels() {
        // The parent and its children are repainted together, so a transparent label is seen over
        // a fresh background.
        dialog_->RedrawWindow(nullptr, nullptr,
                              RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
        RECT screen;
        label_.GetWindowRect(&screen);
        std::vector<COLORREF> pixels;
        HDC dc = ::GetDC(nullptr);
        // Takes every second pixel both ways, so counts are about a quarter of the label's area.
        for (int y = screen.top; y < screen.bottom; y += 2) {
            for (int x = screen.left; x < screen.right; x += 2)
                pixels.push_back(::GetPixel(dc, x, y));
        }
        ::ReleaseDC(nullptr, dc);
        return pixels;
    }
    static size_t Count(const std::vector<COLORREF>& pixels, COLORREF colour) {
        // Only exact matches count: the blended edge pixels of smoothed text are left out.
        return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), colour));
    }

    // Declared before dialog_ so that it outlives the window it subclasses.
    CTextLabel label_;
    std::unique_ptr<TestSkinDialog> dialog_;
};

TEST_F(LabelTest, AFaceNameLongerThanAFontHoldsIsCutToIt) {
    const std::string longName(40, 'F');
    label_.SetFontName(longName.c_str(), ANSI_CHARSET);
    const LOGFONTA& font = label_.FontDescription();
    // LF_FACESIZE is 32 with the closing null, so 31 of the 40 letters remain.
    EXPECT_EQ(std::strlen(font.lfFaceName), static_cast<size_t>(LF_FACESIZE - 1));
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
}

TEST_F(LabelTest, FontSizeKeepsFaceWeightAndCharacterSet) {
    label_.SetFontName("Arial", ANSI_CHARSET).SetFontBold(true);
    LONG before = label_.FontDescription().lfHeight;
    label_.SetFontSize(16);
    const LOGFONTA& font = label_.FontDescription();
    EXPECT_STREQ(font.lfFaceName, "Arial");
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    EXPECT_EQ(font.lfCharSet, ANSI_CHARSET);
    EXPECT_NE(font.lfHeight, before);
    // 16 points at 96 dots per inch are 16 * 96 / 72 = 21.3, rounded to 21. The sign is ignored,
    // as it only tells character height from cell height.
    EXPECT_EQ(std::abs(font.lfHeight), ::MulDiv(16, 96, 72));
    label_.SetFontBold(false);
    EXPECT_EQ(label_.FontDescription().lfWeight, FW_NORMAL);
}

TEST_F(LabelTest, ASolidLabelShowsTheFaceColourOrItsBrush) {
    // Without text every sampled pixel has to be background, which lets the count be compared with
    // the whole size.
    label_.SetText("");
    EXPECT_TRUE(PumpUntil([&] {
        auto pixels = LabelPixels();
        return Count(pixels, ::GetSysColor(COLOR_3DFACE)) == pixels.size();
    }));
    label_.SetBkColor(RGB(200, 0, 0));
    EXPECT_TRUE(PumpUntil([&] {
        auto pixels = LabelPixels();
        return Count(pixels, RGB(200, 0, 0)) == pixels.size();
    }));
}

TEST_F(LabelTest, ATransparentLabelLeavesNoTraceOfItsOldText) {
    const COLORREF white = RGB(255, 255, 255);
    label_.SetTransparent(true).SetTextColor(white);
    label_.SetFontSize(20).SetText("WWWWWWWWWW");
    // The screen catches up with the window's surface shortly after the drawing.
    EXPECT_TRUE(PumpUntil([&] { return Count(LabelPixels(), white) > 10; }));
    label_.SetText("");
    // What shows then is the dialog's background picture: no text, no face fill.
    EXPECT_TRUE(PumpUntil([&] {
        auto pixels = LabelPixels();
        return Count(pixels, white) == 0 && Count(pixels, ::GetSysColor(COLOR_3DFACE)) == 0;
    }));
}

// The system's colours are the prefix's: this case runs alone in a prefix of its own
// (toolkit_tests-colours).
TEST_F(LabelTest, DISABLED_SystemColoursASolidLabelFollowsTheirChange) {
    label_.SetText("");
    const int element = COLOR_3DFACE;
    const COLORREF before = ::GetSysColor(element);
    const COLORREF changed = RGB(30, 160, 90);
    // With equal colours the label would seem to follow without doing anything.
    ASSERT_NE(before, changed);
    ASSERT_TRUE(::SetSysColors(1, &element, &changed));
    // The result is kept and checked only after the old colour is back, so a failure cannot leave
    // the changed one set.
    bool followed = PumpUntil([&] {
        auto pixels = LabelPixels();
        return Count(pixels, changed) == pixels.size();
    });
    ::SetSysColors(1, &element, &before);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(PumpUntil([&] {
        auto pixels = LabelPixels();
        return Count(pixels, before) == pixels.size();
    }));
}

TEST(TextLabelFormat, FollowsTheStaticStyle) {
    struct Case {
        DWORD style;
        const char* text;
        UINT format;
    };
    // SS_CENTERIMAGE centres the text both ways, even with SS_LEFT, but DT_VCENTER works only on a
    // single line. Text with "\r\n" therefore keeps just DT_CENTER, while a lone "\n" still counts
    // as one line.
    for (const Case& c :
         {Case{SS_LEFT, "a", DT_LEFT | DT_WORDBREAK},
          Case{SS_CENTER, "a", DT_CENTER | DT_WORDBREAK},
          Case{SS_RIGHT, "a", DT_RIGHT | DT_WORDBREAK}, Case{SS_LEFTNOWORDWRAP, "a", DT_LEFT},
          Case{SS_LEFT | SS_CENTERIMAGE, "a", DT_CENTER | DT_VCENTER | DT_SINGLELINE},
          Case{SS_LEFT | SS_CENTERIMAGE, "a\r\nb", DT_CENTER},
          Case{SS_LEFT | SS_CENTERIMAGE, "a\nb", DT_CENTER | DT_VCENTER | DT_SINGLELINE}}) {
        EXPECT_EQ(CTextLabel::TextFormat(c.style, c.text), c.format) << c.style << " " << c.text;
    }
}

} // namespace
