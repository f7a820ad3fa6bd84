/*
 * Drives the modal message box from within: DrivenBox takes a callback that runs while DoModal is
 * in progress, inspects the open box and clicks a button to end it. The value DoModal returns is
 * then compared with the button clicked. The cases cover the buttons chosen by the flags, close
 * requests that must be ignored, the short and long layouts, and texts taken from the string
 * table.
 */
#include "tests/toolkit/ToolkitSkin.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The click is posted, not sent, so the callback finishes its checks before the message loop
// handles it and the box closes.
void Click(CSkinButton& button) {
    button.PostMessage(BM_CLICK);
}

TEST(TYMessageBox, FlagsChooseTheButtonsTheirCaptionsAndTheResult) {
    struct Case {
        DWORD flags;
        bool okShown;
        const char* secondCaption;
        int click;
        INT_PTR result;
    };
    // Flag 0x01 or 0x10 alone leaves just the second button, captioned OK or Cancel; both
    // together, or neither, show two buttons. 0x111 acts like 0x11, so the extra bit changes
    // nothing here. A click on OK gives 1 and on the second button 2, even when that one is
    // captioned OK.
    for (const Case& c : {Case{0x11, true, "Cancel", 1, 1}, Case{0x11, true, "Cancel", 2, 2},
                          Case{0x10, false, "Cancel", 2, 2}, Case{0x01, false, "   OK   ", 2, 2},
                          Case{0x00, true, "Cancel", 1, 1}, Case{0x111, true, "Cancel", 2, 2}}) {
        // Proves that the callback ran; its checks would otherwise be skipped unnoticed.
        bool ran = false;
        DrivenBox box([&](DrivenBox& b) {
            ran = true;
            EXPECT_EQ(b.Ok().IsWindowVisible() != 0, c.okShown) << c.flags;
            EXPECT_TRUE(b.Second().IsWindowVisible()) << c.flags;
            EXPECT_EQ(b.Second().GetWindowText(), c.secondCaption) << c.flags;
            if (c.okShown) {
                EXPECT_EQ(b.Ok().GetWindowText(), "   OK   ");
            }
            Click(c.click == 1 ? b.Ok() : b.Second());
        });
        box.SetMessage("Hello", "Title", c.flags, 0);
        EXPECT_EQ(box.DoModal(), c.result) << c.flags;
        EXPECT_TRUE(ran);
    }
}

TEST(TYMessageBox, EscapeAndEveryCloseCommandLeaveTheBoxOpen) {
    bool stillOpen = false;
    DrivenBox box([&](DrivenBox& b) {
        // Escape is posted to the focused control so that it passes through the message loop,
        // where a dialog normally turns it into a cancel.
        HWND focus = ::GetFocus();
        ::PostMessageA(focus ? focus : b.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        ::PostMessageA(b, WM_SYSCOMMAND, SC_CLOSE, 0);
        b.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
        b.SendMessage(WM_CLOSE);
        // Bit 29 of lParam is set while Alt is held, which makes this Alt+F4.
        b.SendMessage(WM_SYSKEYDOWN, VK_F4, 1 << 29);
        // The posted messages are still queued; they must be handled before visibility is read, or
        // the check would miss their effect.
        PumpMessages();
        stillOpen = b.IsWindowVisible() != 0;
        Click(b.Second());
    });
    box.SetMessage("Text", "Title", 0x11, 0);
    EXPECT_EQ(box.DoModal(), 2);
    EXPECT_TRUE(stillOpen);
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so SC_CLOSE | 2 still has
    // to count as a close.
    EXPECT_TRUE(CTYMessageBoxDlg::IsCloseRequest(WM_SYSCOMMAND, SC_CLOSE | 2));
    EXPECT_FALSE(CTYMessageBoxDlg::IsCloseRequest(WM_SYSCOMMAND, SC_MOVE));
}

TEST(TYMessageBox, LayoutFollowsTextLengthAndImage) {
    struct Case {
        const char* text;
        UINT image;
        bool longText;
        int textLeft;
        int textRight;
        int textBottom;
        UINT background;
    };
    const std::string longText(200, 'a');
    // An image moves the text's left edge from 6 to 55; with long text it also lowers the bottom
    // edge from 110 to 138. The background depends on the text length alone.
    for (const Case& c : {Case{"Short", 0, false, 6, 243, 91, IDG_SHORT},
                          Case{"Short", IDG_IMAGE, false, 55, 280, 91, IDG_SHORT},
                          Case{longText.c_str(), 0, true, 6, 244, 110, IDG_LONG},
                          Case{longText.c_str(), IDG_IMAGE, true, 55, 280, 138, IDG_LONG}}) {
        DrivenBox box([&](DrivenBox& b) {
            EXPECT_EQ(b.Long(), c.longText);
            RECT text = b.TextRect();
            EXPECT_EQ(text.left, c.textLeft) << c.image << c.longText;
            EXPECT_EQ(text.top, 24);
            EXPECT_EQ(text.right, c.textRight) << c.image << c.longText;
            EXPECT_EQ(text.bottom, c.textBottom) << c.image << c.longText;
            // The expected background is loaded separately, so its size tells what the client area
            // must be.
            CGifPicture expected;
            expected.LoadFromResource("GIF", c.background);
            CClientDC dc(&b);
            SIZE size = expected.GetSize(&dc);
            RECT client;
            b.GetClientRect(&client);
            EXPECT_EQ(client.right, size.cx);
            EXPECT_EQ(client.bottom, size.cy);
            // The buttons stand in the bottom-right corner, OK 8 pixels left of the second.
            RECT second = ClientRectOf(b.Second(), b);
            RECT ok = ClientRectOf(b.Ok(), b);
            EXPECT_EQ(ok.right, second.left - 8);
            EXPECT_EQ(ok.top, second.top);
            EXPECT_GT(second.right, client.right - 12);
            EXPECT_LE(second.right, client.right);
            EXPECT_GT(second.bottom, client.bottom - 12);
            if (c.image) {
                b.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                // The picture's yellow disc is drawn at (7, 8).
                EXPECT_EQ(ClientPixel(b, 7 + 20, 8 + 20), RGB(250, 210, 40));
            }
            Click(b.Ok());
        });
        box.SetMessage(c.text, "Title", 0x11, c.image);
        EXPECT_EQ(box.DoModal(), 1);
    }
}

TEST(TYMessageBox, LongTextIsToldByLineFeedsAndWeightedLength) {
    const std::string five = std::string(32, 'a') + std::string(5, '\n') + std::string(101, 'a');
    struct Case {
        std::string text;
        int dpi;
        bool longText;
    };
    // At 96 dpi five line feeds with 133 letters are still short, and a 134th letter makes the
    // text long; six line feeds are enough with only 31 letters. At 120 dpi the limit for plain
    // letters falls between 109 and 110, so 120 letters are short at 96 dpi but long at 120.
    for (const Case& c :
         {Case{five, 96, false}, Case{five + "a", 96, true},
          Case{std::string(31, 'a') + std::string(6, '\n'), 96, true},
          Case{std::string(120, 'a'), 96, false}, Case{std::string(120, 'a'), 120, true},
          Case{std::string(109, 'a'), 120, false}, Case{std::string(110, 'a'), 120, true},
          Case{"", 96, false}}) {
        EXPECT_EQ(CTYMessageBoxDlg::IsLongText(c.text.c_str(), c.dpi), c.longText)
            << c.text.size() << " at " << c.dpi;
    }
}

TEST(TYMessageBox, TextAndTitleComeFromTheStringTable) {
    DrivenBox box([&](DrivenBox& b) {
        EXPECT_EQ(b.GetWindowText(), "OK");
        Click(b.Second());
    });
    // Flags 0x10 hide the OK button, so the callback has to click the second one.
    box.SetMessageIds(2, 1, 0x10, 0);
    EXPECT_EQ(box.DoModal(), 2);
}

} // namespace
