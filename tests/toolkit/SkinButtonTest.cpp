/*
 * Drives six skinned buttons on a real dialog with mouse, keyboard and button messages, then
 * checks their state, the bitmap they show and their window shape. The fixture subclasses the
 * controls while the dialog initialises, and the helpers move the real cursor as well as sending
 * the message, since a button may look at either. Effects that arrive through the message queue
 * are waited for with PumpUntil; the others are checked at once.
 */
#include "src/toolkit/SkinButton.h"
#include "tests/toolkit/ToolkitSkin.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <gtest/gtest.h>

namespace {

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in here leaves only the lambda, not SetUp, so the dialog would still go
        // on opening.
        dialog_ = std::make_unique<TestSkinDialog>(IDD_BUTTON_TEST, [this](TestSkinDialog& d) {
            for (int i = 0; i < kCount; ++i) {
                CSkinButton& button = buttons_[i];
                ASSERT_TRUE(button.SubclassDlgItem(kIds[i], &d));
                button.SetStyle(0, true, 0, false, 3, 22);
                button.SetTextColor(RGB(0, 0, 0));
                button.SetCaption(button.GetWindowText(), 0, 0);
                SetStandardBitmaps(button);
            }
        });
        ASSERT_TRUE(dialog_->Open());
        PumpMessages();
    }
    // The cursor's position outlives a test; this takes it from wherever the last one left it to a
    // fixed point.
    void TearDown() override { ::SetCursorPos(1200, 1000); }

    // Finds the button by the position of its id in kIds; an id outside that table throws.
    CSkinButton& Button(int id) {
        for (int i = 0; i < kCount; ++i) {
            if (kIds[i] == id)
                return buttons_[i];
        }
        throw std::out_of_range("button");
    }
    static POINT Centre(const CWnd& button) {
        RECT rect;
        button.GetWindowRect(&rect);
        return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }
    // The cursor put somewhere and the button told of it, as a real mouse would.
    static void MoveTo(CSkinButton& button, POINT screen) {
        ::SetCursorPos(screen.x, screen.y);
        POINT client = screen;
        // WM_MOUSEMOVE carries client coordinates, while the cursor is set in screen ones.
        button.ScreenToClient(&client);
        button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    }
    // Acts at the cursor's present position, so MoveTo has to come first. The release carries no
    // MK_LBUTTON, because the flags tell which buttons are still down.
    static void Press(CSkinButton& button, UINT msg) {
        POINT cursor;
        ::GetCursorPos(&cursor);
        button.ScreenToClient(&cursor);
        button.SendMessage(msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                           MAKELPARAM(cursor.x, cursor.y));
    }
    static int Shown(CSkinButton& button) {
        // RDW_UPDATENOW paints before the call returns, so the state asked for next does not
        // depend on a paint still pending.
        button.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        return button.ShownState();
    }
    static POINT Outside(const CWnd& button) {
        RECT rect;
        button.GetWindowRect(&rect);
        return POINT{rect.right + 40, rect.bottom + 40};
    }

    static constexpr int kCount = 6;
    // Entry i belongs to buttons_[i]; the order here decides which object subclasses which
    // control.
    static constexpr int kIds[kCount] = {IDC_CHECK,  IDC_RADIO1, IDC_RADIO2,
                                         IDC_RADIO3, IDC_PUSH,   IDC_DEFAULT};
    // Declared before dialog_ and so destroyed after it: the button objects outlive the windows
    // they subclass.
    CSkinButton buttons_[kCount];
    std::unique_ptr<TestSkinDialog> dialog_;
};

TEST_F(ButtonTest, KindComesFromTheTemplateStyle) {
    EXPECT_EQ(Button(IDC_CHECK).GetKind(), CSkinButton::kCheckBox);
    EXPECT_EQ(Button(IDC_RADIO1).GetKind(), CSkinButton::kRadio);
    EXPECT_EQ(Button(IDC_PUSH).GetKind(), CSkinButton::kPush);
    EXPECT_EQ(Button(IDC_DEFAULT).GetKind(), CSkinButton::kDefaultPush);
    // The window itself reads as owner-drawn by now, so the kind can no longer be told from its
    // type bits.
    EXPECT_EQ(Button(IDC_PUSH).GetStyle() & 0x1F, static_cast<DWORD>(BS_OWNERDRAW));
}

TEST_F(ButtonTest, HoverShowsTheHoverBitmapUntilTheCursorLeaves) {
    CSkinButton& push = Button(IDC_PUSH);
    MoveTo(push, Centre(push));
    EXPECT_TRUE(push.IsHover());
    EXPECT_EQ(Shown(push), CSkinButton::kHover);
    ::SetCursorPos(Outside(push).x, Outside(push).y);
    // Only the cursor was moved and no message sent, so the button has to notice the leave by
    // itself while messages are pumped.
    EXPECT_TRUE(PumpUntil([&] { return !push.IsHover(); }));
    EXPECT_EQ(Shown(push), CSkinButton::kNormal);
}

TEST_F(ButtonTest, AHeldButtonLooksPushedOnlyWhileTheCursorIsOverIt) {
    CSkinButton& push = Button(IDC_PUSH);
    MoveTo(push, Centre(push));
    Press(push, WM_LBUTTONDOWN);
    EXPECT_TRUE(push.IsPressed());
    // Pressed takes the place of hover, even with the cursor still over the button.
    EXPECT_FALSE(push.IsHover());
    EXPECT_TRUE(push.GetState() & BST_PUSHED);
    EXPECT_EQ(Shown(push), CSkinButton::kPressed);
    // The move goes to the same button although the cursor is outside it, as mouse capture would
    // deliver it. Coming back pushes the button again without a second button-down.
    MoveTo(push, Outside(push));
    EXPECT_FALSE(push.GetState() & BST_PUSHED);
    EXPECT_NE(Shown(push), CSkinButton::kPressed);
    MoveTo(push, Centre(push));
    EXPECT_TRUE(push.GetState() & BST_PUSHED);
    Press(push, WM_LBUTTONUP);
    EXPECT_FALSE(push.IsPressed());
    EXPECT_FALSE(push.IsChecked());
}

TEST_F(ButtonTest, ACheckBoxTogglesOnlyWhenReleasedOverIt) {
    CSkinButton& check = Button(IDC_CHECK);
    MoveTo(check, Centre(check));
    Press(check, WM_LBUTTONDOWN);
    Press(check, WM_LBUTTONUP);
    EXPECT_TRUE(check.IsChecked());
    EXPECT_EQ(check.SendMessage(BM_GETCHECK), BST_CHECKED);
    // A checked box keeps the pressed bitmap after the release.
    EXPECT_EQ(Shown(check), CSkinButton::kPressed);
    Press(check, WM_LBUTTONDOWN);
    MoveTo(check, Outside(check));
    // Released outside, the second click is dropped and the box stays checked from the first.
    Press(check, WM_LBUTTONUP);
    EXPECT_TRUE(check.IsChecked());
    // The space key toggles at the key-down; no key-up is needed.
    check.SendMessage(WM_KEYDOWN, VK_SPACE);
    EXPECT_FALSE(check.IsChecked());
}

TEST_F(ButtonTest, CheckingARadioButtonClearsTheOthersOfItsGroup) {
    CSkinButton& one = Button(IDC_RADIO1);
    CSkinButton& two = Button(IDC_RADIO2);
    CSkinButton& three = Button(IDC_RADIO3);
    one.SendMessage(BM_SETCHECK, 1);
    // Handles what checking the first button may have queued before the second is checked, so the
    // two changes cannot mix.
    PumpMessages();
    two.SendMessage(BM_SETCHECK, 1);
    EXPECT_TRUE(PumpUntil([&] { return !one.IsChecked(); }));
    EXPECT_TRUE(two.IsChecked());
    EXPECT_FALSE(three.IsChecked());
    // Outside the group nothing changes.
    Button(IDC_CHECK).SendMessage(BM_SETCHECK, 1);
    three.SendMessage(BM_SETCHECK, 1);
    EXPECT_TRUE(PumpUntil([&] { return !two.IsChecked(); }));
    EXPECT_TRUE(Button(IDC_CHECK).IsChecked());
}

TEST_F(ButtonTest, APushButtonIsNeverChecked) {
    Button(IDC_PUSH).SendMessage(BM_SETCHECK, 1);
    EXPECT_FALSE(Button(IDC_PUSH).IsChecked());
    EXPECT_EQ(Button(IDC_PUSH).SendMessage(BM_GETCHECK), BST_UNCHECKED);
}

TEST_F(ButtonTest, TheDefaultButtonShowsTheFocusBitmapAndGivesTheDefaultBack) {
    CSkinButton& def = Button(IDC_DEFAULT);
    CSkinButton& push = Button(IDC_PUSH);
    // The check box is no push button, so with the focus there the default look stays with the
    // dialog's own default button.
    Button(IDC_CHECK).SetFocus();
    EXPECT_TRUE(def.IsDefault());
    EXPECT_TRUE(def.SendMessage(WM_GETDLGCODE) & DLGC_DEFPUSHBUTTON);
    EXPECT_TRUE(push.SendMessage(WM_GETDLGCODE) & DLGC_UNDEFPUSHBUTTON);
    EXPECT_EQ(Shown(def), CSkinButton::kFocus);
    EXPECT_EQ(Shown(push), CSkinButton::kNormal);

    DWORD pushStyle = push.GetStyle();
    // Taking the default from a button that lacks it, or giving it to the one that has it, must
    // change nothing.
    push.SetDefault(false);
    EXPECT_EQ(push.GetStyle(), pushStyle);
    def.SetDefault(true);
    EXPECT_TRUE(def.IsDefault());

    // Focus on a push button moves the default look to it; releasing it gives the look
    // back to the dialog's own default button.
    dialog_->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(push.m_hWnd), TRUE);
    PumpMessages();
    EXPECT_TRUE(push.IsDefault());
    EXPECT_FALSE(def.IsDefault());
    // The dialog manager moves the default by setting button styles; if that replaced the
    // owner-draw type, the skin would no longer be painted.
    EXPECT_EQ(push.GetStyle() & 0x1F, static_cast<DWORD>(BS_OWNERDRAW));
    push.SetDefault(false);
    EXPECT_FALSE(push.IsDefault());
    EXPECT_TRUE(def.IsDefault());
    EXPECT_EQ(def.GetStyle() & 0x1F, static_cast<DWORD>(BS_OWNERDRAW));
}

TEST_F(ButtonTest, ComposedBitmapsAreAsTallAsTheirPiecesAndTheMaskShapesTheButton) {
    CSkinButton& push = Button(IDC_PUSH);
    RECT window;
    push.GetWindowRect(&window);
    struct Case {
        int state;
        int height;
    };
    // The four visible states are 24 pixels high and the mask 26. The window takes the mask's
    // height, and all five share its width.
    for (const Case& c : {Case{CSkinButton::kNormal, 24}, Case{CSkinButton::kPressed, 24},
                          Case{CSkinButton::kHover, 24}, Case{CSkinButton::kFocus, 24},
                          Case{CSkinButton::kMask, 26}}) {
        BITMAP info{};
        ASSERT_EQ(::GetObjectA(push.StateBitmap(c.state), sizeof info, &info),
                  static_cast<int>(sizeof info));
        EXPECT_EQ(info.bmHeight, c.height) << c.state;
        EXPECT_EQ(info.bmWidth, window.right - window.left) << c.state;
    }
    EXPECT_EQ(window.bottom - window.top, 26);
    // GetWindowRgn copies into a region that must already exist, and returns ERROR when the window
    // has none.
    HRGN region = ::CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(::GetWindowRgn(push, region), ERROR);
    // Opposite corners are cut away, yet (2, 0) is inside, so the cut in the top row is at most
    // two pixels wide.
    EXPECT_FALSE(::PtInRegion(region, 0, 0));
    EXPECT_FALSE(::PtInRegion(region, window.right - window.left - 1, 25));
    EXPECT_TRUE(::PtInRegion(region, 2, 0));
    EXPECT_TRUE(::PtInRegion(region, 10, 13));
    ::DeleteObject(region);
}

TEST(SkinButtonCaption, IsPaddedToTheWidthByAlignment) {
    struct Case {
        const char* text;
        int width;
        int alignment;
        const char* padded;
    };
    // Alignment 0 halves the missing width and drops an odd space: "OK" to 8 gets 3 on each side,
    // to 7 only 2, giving 6 characters. Alignment 2 pads on the left, 1 on the right. A width of
    // 0, or one the text already fills, changes nothing.
    for (const Case& c : {Case{"OK", 8, 0, "   OK   "}, Case{"OK", 7, 0, "  OK  "},
                          Case{"OK", 5, 2, "   OK"}, Case{"OK", 5, 1, "OK   "},
                          Case{"Cancel", 0, 0, "Cancel"}, Case{"Cancel", 6, 0, "Cancel"}}) {
        EXPECT_EQ(CSkinButton::PadCaption(c.text, c.width, c.alignment), c.padded)
            << c.text << " " << c.width << " " << c.alignment;
    }
}

TEST_F(ButtonTest, TheCaptionSetsTheWidthFromTheMeasuredText) {
    CSkinButton& push = Button(IDC_PUSH);
    push.SetCaption("OK", 8, 0);
    EXPECT_EQ(push.GetWindowText(), "   OK   ");
    HDC dc = ::CreateCompatibleDC(nullptr);
    // A new DC holds the system font, so the button's own must be selected for the measured width
    // to match.
    HGDIOBJ previous = ::SelectObject(dc, push.GetFont());
    SIZE size;
    ::GetTextExtentPoint32A(dc, "   OK   ", 8, &size);
    ::SelectObject(dc, previous);
    ::DeleteDC(dc);
    RECT window;
    push.GetWindowRect(&window);
    // The padding spaces count as text, and 16 pixels are added to the measured width.
    EXPECT_EQ(window.right - window.left, size.cx + 16);
}

} // namespace
