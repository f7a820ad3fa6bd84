/*
 * Checks that a skinned dialog takes its client size from the background picture and puts its
 * registered controls in place; a separate test checks the cross in the frame's close box.
 * LayoutTest registers plain, anchored, chained and combo items from the dialog's callback and
 * opens the dialog afresh for each test. The tests then compare the places of the controls, in
 * client coordinates, with the registered numbers.
 */
#include "tests/toolkit/ToolkitSkin.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

int Width(const RECT& r) {
    return r.right - r.left;
}

// Gives the whole window, frame included, in the dialog's client coordinates, so left and top are
// zero or negative. Edge distances are measured from this rectangle and not from the client area.
RECT OuterInClient(HWND dialog) {
    RECT outer;
    ::GetWindowRect(dialog, &outer);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&outer), 2);
    return outer;
}

TEST(SkinDialog, ClientAreaIsThePictureWhereverTheWindowStands) {
    for (bool correction : {false, true}) {
        for (UINT background : {IDG_SHORT, IDG_LONG}) {
            TestSkinDialog dialog(
                IDD_LAYOUT_TEST,
                [correction](TestSkinDialog& d) { d.SetPositionCorrection(correction); },
                background);
            ASSERT_TRUE(dialog.Open());
            CClientDC dc(&dialog);
            SIZE picture = dialog.Background().GetSize(&dc);
            RECT client;
            dialog.GetClientRect(&client);
            EXPECT_EQ(client.right, picture.cx) << correction << " " << background;
            EXPECT_EQ(client.bottom, picture.cy) << correction << " " << background;
            // A picture that failed to load measures 0 by 0; this makes sure that the comparisons
            // above were made with a real size.
            EXPECT_GT(picture.cx, 300);
            // Placing it elsewhere and sizing again keeps the client area the picture.
            dialog.SetWindowPos(nullptr, 200, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            dialog.SizeToBackground();
            dialog.GetClientRect(&client);
            EXPECT_EQ(client.right, picture.cx);
            EXPECT_EQ(client.bottom, picture.cy);
        }
    }
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog_ = std::make_unique<TestSkinDialog>(IDD_LAYOUT_TEST, [this](TestSkinDialog& d) {
            ::SendMessageA(::GetDlgItem(d, IDC_COMBO), CB_GETDROPPEDCONTROLRECT, 0,
                           reinterpret_cast<LPARAM>(&dropped_));
            // The dropped rectangle is read before any item is registered and converted from
            // screen to client coordinates, so it can be compared with the final placement.
            d.ScreenToClient(&dropped_);
            d.AddControl(IDC_PLAIN, "FIRST", 1, 2, 3, 4, false);
            // The numbers run top, bottom, left, right: this gives left 20, top 10, right 80,
            // bottom 30. The id was already registered on the line above, and the later entry has
            // to win.
            d.AddControl(IDC_PLAIN, "IDC_PLAIN", 10, 30, 20, 80, false);
            d.AddAnchoredControl(IDC_KEEP_LEFT, "KEEP", 40, 60, 30, 200, true);
            d.AddAnchoredControl(IDC_WIDE, "WIDE", 70, 90, 12, 200, false);
            d.AddAnchoredControl(IDC_LABEL, "RIGHT_ALIGNED", 95, 115, 10, 300, false);
            d.AddAnchoredControl(IDC_RIGHT, "IDS_CANCEL", 100, 124, 278, 325, false);
            d.AddAnchoredControl(IDC_FOLLOWER, "IDS_OK", 100, 124, 221, 268, false);
            d.SetAnchorFlags(IDC_FOLLOWER, CLayoutItem::kTop | CLayoutItem::kLeft, 2);
            d.SetAnchorFlags(IDC_RIGHT, CLayoutItem::kRight | CLayoutItem::kBottom, 10);
            // Chains the follower to IDC_RIGHT: its right edge stands 8 pixels left of that
            // button, and it shares the button's top and bottom.
            d.SetAnchor(IDC_FOLLOWER, IDC_RIGHT, 8);
            d.AddControl(IDC_STRETCH, "PLAIN_NO_ANCHOR", 40, 60, 240, 300, false);
            // IDC_STRETCH is a plain item, so this call and the next must have no effect; the
            // tests look for untouched fields.
            d.SetAnchorFlags(IDC_STRETCH, CLayoutItem::kLeft, 0);
            d.SetAnchor(IDC_PLAIN, IDC_STRETCH, 4);
            d.AddControl(IDC_COMBO, "IDC_COMBO", 5, 25, 240, 320, false);
            // The template has no such control, so no item may be kept for it, and the anchor call
            // that follows has to cope with that.
            d.AddControl(IDC_NOT_IN_TEMPLATE, "MISSING", 0, 10, 0, 10, false);
            d.SetAnchorFlags(IDC_NOT_IN_TEMPLATE, CLayoutItem::kLeft, 3);
        });
        ASSERT_TRUE(dialog_->Open());
    }
    RECT Placed(int id) const { return ClientRectOf(::GetDlgItem(*dialog_, id), *dialog_); }
    std::unique_ptr<TestSkinDialog> dialog_;
    RECT dropped_{};
};

TEST_F(LayoutTest, PlainItemsTakeTheirRegisteredRectangleAndTheSecondRegistrationWins) {
    RECT plain = Placed(IDC_PLAIN);
    EXPECT_EQ(plain.left, 20);
    EXPECT_EQ(plain.top, 10);
    EXPECT_EQ(plain.right, 80);
    EXPECT_EQ(plain.bottom, 30);
    EXPECT_EQ(dialog_->FindItem(IDC_PLAIN)->name, "IDC_PLAIN");
    // Anchor calls on an item registered with AddControl change nothing.
    RECT stretch = Placed(IDC_STRETCH);
    EXPECT_EQ(stretch.left, 240);
    EXPECT_EQ(stretch.right, 300);
    EXPECT_EQ(dialog_->FindItem(IDC_STRETCH)->edgeFlags, 0u);
    EXPECT_EQ(dialog_->FindItem(IDC_NOT_IN_TEMPLATE), nullptr);
    EXPECT_EQ(dialog_->FindItem(IDC_STRETCH)->followerId, 0);
}

TEST_F(LayoutTest, AnchoredItemsKeepTheirWidthAndAlignRightUnlessTooWideOrKeptLeft) {
    struct Case {
        int id;
        int left;
        bool rightAligned;
    };
    // IDC_KEEP_LEFT stays at its registered left edge 30 and IDC_WIDE at 12, while IDC_LABEL ends
    // at its registered right edge 300. The left value of the label's case is not used.
    for (const Case& c :
         {Case{IDC_KEEP_LEFT, 30, false}, Case{IDC_WIDE, 12, false}, Case{IDC_LABEL, 0, true}}) {
        RECT placed = Placed(c.id);
        const CLayoutItem* item = dialog_->FindItem(static_cast<WORD>(c.id));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Width(placed), Width(item->rect)) << c.id;
        if (c.rightAligned) {
            EXPECT_EQ(placed.right, 300) << c.id;
            // The label is narrower than its slot of 290 pixels; if it filled the slot, left and
            // right alignment would look the same.
            EXPECT_LT(Width(placed), 300 - 10) << c.id;
        } else {
            EXPECT_EQ(placed.left, c.left) << c.id;
        }
    }
    // Confirms that IDC_WIDE really is the too-wide case: the control is wider than 200 - 12 - 6 =
    // 182 pixels.
    EXPECT_GT(Width(Placed(IDC_WIDE)), 200 - 12 - 6);
}

TEST_F(LayoutTest, EdgeAnchorAndChainPlaceTheButtonsInTheBottomRightCorner) {
    RECT outer = OuterInClient(*dialog_);
    RECT second = Placed(IDC_RIGHT);
    EXPECT_EQ(second.right, outer.right - 10);
    EXPECT_EQ(second.bottom, outer.bottom - 10);
    // The follower's own edge flags give way to the chain.
    RECT follower = Placed(IDC_FOLLOWER);
    EXPECT_EQ(follower.right, second.left - 8);
    EXPECT_EQ(follower.top, second.top);
    EXPECT_EQ(follower.bottom, second.bottom);
    // The follower's own flags, left edge at distance 2, would have put it exactly here.
    EXPECT_NE(follower.left, outer.left + 2);
}

TEST_F(LayoutTest, ComboBoxKeepsItsLeftAndTopAndTakesTheDroppedRectangle) {
    RECT combo = Placed(IDC_COMBO);
    EXPECT_EQ(combo.left, 240);
    EXPECT_EQ(combo.top, 5);
    const CLayoutItem* item = dialog_->FindItem(IDC_COMBO);
    EXPECT_TRUE(item->comboBox);
    EXPECT_EQ(combo.right, dropped_.right);
    EXPECT_EQ(item->rect.right, dropped_.right);
    EXPECT_EQ(item->rect.bottom, dropped_.bottom);
    // 320 is the registered right edge, so a match would mean that the registration was used in
    // place of the dropped rectangle.
    EXPECT_NE(combo.right, 320);
}

TEST_F(LayoutTest, BackgroundIsPaintedIntoTheClientArea) {
    PumpMessages();
    dialog_->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // The picture's top band is orange; below it a dark blue.
    COLORREF band = ClientPixel(*dialog_, 150, 1);
    EXPECT_EQ(band, RGB(240, 170, 40));
    COLORREF body = ClientPixel(*dialog_, 160, 60);
    EXPECT_GT(GetBValue(body), GetRValue(body));
}

// The frame's close box shows a cross whatever the code page: Wine draws it with the symbol
// font Marlett, which the prefix must hold (without it the box showed an "r"). A cross is
// its own mirror image; the letter is not.
TEST(FrameCloseBox, ShowsACross) {
    constexpr int kSize = 32;
    HDC screen = ::GetDC(nullptr);
    HDC dc = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, kSize, kSize);
    ::ReleaseDC(nullptr, screen);
    HGDIOBJ old = ::SelectObject(dc, bitmap);
    RECT box = {0, 0, kSize, kSize};
    ASSERT_TRUE(::DrawFrameControl(dc, &box, DFC_CAPTION, DFCS_CAPTIONCLOSE));
    const COLORREF ink = ::GetSysColor(COLOR_BTNTEXT);
    auto inked = [&](int x, int y) { return ::GetPixel(dc, x, y) == ink; };
    int glyph = 0, mirrored = 0, diagonal = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (!inked(x, y))
                continue;
            ++glyph;
            int mirror = kSize - 1 - x;
            // A pixel counts as mirrored if its mirror image or a direct neighbour in the same row
            // is inked, which allows for a cross one pixel off centre. For x = 10 the mirror is 32
            // - 1 - 10 = 21, so ink at 20, 21 or 22 will do.
            mirrored += inked(mirror, y) || inked(mirror - 1, y) || inked(mirror + 1, y);
            // Counts the ink within two pixels of either diagonal, where the strokes of a centred
            // cross lie.
            diagonal += std::abs(x - y) <= 2 || std::abs(mirror - y) <= 2;
        }
    }
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
    // Without enough ink the ratios below would mean nothing: an empty box would pass them as 0 >=
    // 0.
    ASSERT_GT(glyph, kSize / 2);
    // Whole-number forms of 90 and 80 percent: of 100 inked pixels, at least 90 must be mirrored
    // and 80 lie near a diagonal.
    EXPECT_GE(mirrored * 10, glyph * 9) << mirrored << " of " << glyph;
    EXPECT_GE(diagonal * 10, glyph * 8) << diagonal << " of " << glyph;
}

} // namespace
