// The settings dialog in its three modes: which page and buttons it shows, how it moves
// between its pages, its button chains, and what its result tells the caller.
#include "src/dialogs/QVSettingsDlg.h"
#include "src/services/SettingsStore.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"
#include "tests/dialogs/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

using dialogtest::Entry;
using settingstest::AnswerBox;
using settingstest::FindDialog;
using settingstest::PageWith;
using settingstest::Shown;

// Bytes in one MiB, for the fake's sizes.
constexpr std::uint64_t kMiB = 1048576;
// Entries of the text table used as window titles. The dialog changes its title with its page, so
// a step can wait for a page by waiting for its title.
constexpr int kSettingsTitle = 37;
constexpr int kFormatTitle = 38;

// The dialog runs modally on the test's own thread, so a test first queues its steps and then
// calls Run. The steps act from inside the modal loop and have to end the dialog, otherwise
// DoModal does not return.
class SettingsDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        fakeop::State().secureSize = 32 * kMiB;
        // The test's name keeps the settings and scratch folders of the tests apart, so that OK on
        // the general page writes to places belonging to this test alone.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dialogtest::UseFreshSettings(name);
        settingstest::UseScratchShellFolders(name);
    }
    void TearDown() override { ::CoUninitialize(); }

    // A step that waits for the settings dialog with the title and acts on it.
    static void OnSettings(DialogDriver& driver, UINT titleId, std::function<void(HWND)> action) {
        // The step is run after this function has returned, so the id and the action are copied
        // into it. What an action captures by reference has to live until Run returns.
        driver.Then([titleId, action] {
            // The Format button serves as the mark of the settings dialog on both pages. It is
            // hidden on the format page, but GetDlgItem finds hidden children as well.
            HWND dialog = FindDialog(Entry(titleId), CQVSettingsDlg::kFormatId);
            if (!dialog)
                return false;
            // Runs once, as returning true completes the step. The action may click a button that
            // changes the page, so the next step waits for its own title.
            action(dialog);
            return true;
        });
    }

    // Types a password into the secure-area page and clicks OK.
    static void TypeAndOk(HWND dialog, const char* password) {
        // The edits belong to the page, a child window of the dialog, while OK belongs to the
        // dialog itself. Both edits get the same text, so the confirmation check passes.
        HWND page = PageWith(dialog, CQVSettingsDevice::kSliderId);
        ASSERT_NE(page, nullptr);
        ::SetDlgItemTextA(page, CQVSettingsDevice::kPasswordId, password);
        ::SetDlgItemTextA(page, CQVSettingsDevice::kConfirmationId, password);
        ClickItem(dialog, IDOK);
    }

    // Returns what DoModal gives the caller, after checking that no step failed and none is left
    // over.
    static INT_PTR Run(CQVSettingsDlg& dialog, DialogDriver& driver) {
        INT_PTR result = dialog.DoModal();
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_TRUE(driver.Done());
        return result;
    }
};

// The welcome box comes before the settings dialog is visible. Declining it gives IDCANCEL, and no
// format is started.
TEST_F(SettingsDlgTest, FirstRunWithTheWelcomeDeclinedEndsAtOnceUnseen) {
    // Starts as true so that the check below fails if the step never gets to look.
    bool settingsSeen = true;
    CQVSettingsDlg dialog(nullptr);
    dialog.SetFirstRun(true);
    dialog.SetFormatPage(true);
    DialogDriver driver;
    driver.Then([&] {
        HWND box = settingstest::FindBox(58);
        if (!box)
            return false;
        // An empty title matches any title, so the settings dialog would be found on either page.
        settingsSeen = FindDialog("", CQVSettingsDlg::kFormatId) != nullptr;
        ClickItem(box, IDCANCEL);
        return true;
    });
    EXPECT_EQ(Run(dialog, driver), IDCANCEL);
    EXPECT_FALSE(settingsSeen);
    EXPECT_EQ(fakeop::State().formatCalls.load(), 0);
}

// Walks from the general page to the format page and back, noting what is visible at each stop.
// Cancel on the format page only returns to the general page here, and OK there ends the dialog.
TEST_F(SettingsDlgTest, FormatThenCancelReturnsToTheGeneralPageWithItsButtons) {
    for (bool canChange : {true, false}) {
        fakeop::State().canChangePassword = canChange;
        struct Seen {
            bool format, change, version, general, device;
        };
        Seen settings{}, format{}, back{};
        // The two pages are judged through PageWith, which passes over invisible windows, so a
        // hidden page counts as absent just like one not created.
        auto look = [](HWND dialog) {
            return Seen{Shown(dialog, CQVSettingsDlg::kFormatId),
                        Shown(dialog, CQVSettingsDlg::kChangePasswordId),
                        Shown(dialog, CQVSettingsDlg::kVersionId),
                        PageWith(dialog, CQVSettingsDesktop::kLanguageComboId) != nullptr,
                        PageWith(dialog, CQVSettingsDevice::kSliderId) != nullptr};
        };
        CQVSettingsDlg dialog(nullptr);
        DialogDriver driver;
        OnSettings(driver, kSettingsTitle, [&](HWND window) {
            settings = look(window);
            ClickItem(window, CQVSettingsDlg::kFormatId);
        });
        OnSettings(driver, kFormatTitle, [&](HWND window) {
            format = look(window);
            ClickItem(window, IDCANCEL);
        });
        OnSettings(driver, kSettingsTitle, [&](HWND window) {
            back = look(window);
            ClickItem(window, IDOK);
        });
        EXPECT_EQ(Run(dialog, driver), IDOK);
        // The general page must look the same before and after the visit to the format page. The
        // change button is shown only if the device allows a password change.
        for (const Seen& seen : {settings, back}) {
            EXPECT_TRUE(seen.format);
            EXPECT_EQ(seen.change, canChange);
            EXPECT_FALSE(seen.version);
            EXPECT_TRUE(seen.general);
            EXPECT_FALSE(seen.device);
        }
        EXPECT_FALSE(format.format);
        EXPECT_FALSE(format.change);
        EXPECT_TRUE(format.version);
        EXPECT_FALSE(format.general);
        EXPECT_TRUE(format.device);
        // OK on the general page applied it.
        EXPECT_EQ(::GetPrivateProfileIntA("Tessary", kSettingDesktopShortcut, -1,
                                          SettingsStore::Path().c_str()),
                  0);
    }
}

// Two chains meet the bottom edge: Cancel is placed from the right corner with OK to its left, and
// Format from the left corner with the change button to its right. The margin is 17 pixels and the
// gap 10.
TEST_F(SettingsDlgTest, TheButtonsFollowTheirChainsFromTheBottomCorners) {
    RECT frame{}, format{}, change{}, ok{}, cancel{};
    CQVSettingsDlg dialog(nullptr);
    DialogDriver driver;
    OnSettings(driver, kSettingsTitle, [&](HWND window) {
        // The anchors measure from the window's outer edges.
        ::GetWindowRect(window, &frame);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&frame), 2);
        // ItemRect gives client coordinates of the dialog, the same system the frame was just
        // mapped to, so the edges can be compared directly.
        format = settingstest::ItemRect(window, CQVSettingsDlg::kFormatId);
        change = settingstest::ItemRect(window, CQVSettingsDlg::kChangePasswordId);
        ok = settingstest::ItemRect(window, IDOK);
        cancel = settingstest::ItemRect(window, IDCANCEL);
        ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(Run(dialog, driver), IDCANCEL);
    EXPECT_EQ(cancel.right, frame.right - 17);
    EXPECT_EQ(cancel.bottom, frame.bottom - 17);
    EXPECT_EQ(ok.right, cancel.left - 10);
    EXPECT_EQ(format.left, frame.left + 17);
    EXPECT_EQ(format.bottom, frame.bottom - 17);
    EXPECT_EQ(change.left, format.right + 10);
    for (const RECT& button : {format, change, ok})
        EXPECT_EQ(button.top, cancel.top);
    // Each button is as wide as its caption needs, so none overlaps the next.
    EXPECT_GT(change.right - change.left, format.right - format.left);
}

// The dialog's result tells the caller that the secure area is gone, which plain IDOK would not.
TEST_F(SettingsDlgTest, AFormatThatRemovesTheSecureAreaEndsTheSettingsWithFive) {
    // Stands in for the device's change: after a format with size 0 it no longer reports a secure
    // area, which the dialog finds when the format is done.
    fakeop::State().format = [](CWnd*, std::uint32_t size) {
        fakeop::State().securePartition = size != 0;
        return 0;
    };
    std::string version;
    CQVSettingsDlg dialog(nullptr);
    DialogDriver driver;
    OnSettings(driver, kSettingsTitle,
               [](HWND window) { ClickItem(window, CQVSettingsDlg::kFormatId); });
    OnSettings(driver, kFormatTitle, [&](HWND window) {
        // Read before OK is clicked, because the dialog ends after the format and its controls go
        // with it.
        version = ItemText(window, CQVSettingsDlg::kVersionId);
        settingstest::MoveSlider(PageWith(window, CQVSettingsDevice::kSliderId),
                                 CQVSettingsDevice::kSliderId, 0, SB_ENDSCROLL);
        ClickItem(window, IDOK);
    });
    AnswerBox(driver, 63, IDOK);
    AnswerBox(driver, 62, IDOK);
    AnswerBox(driver, 64, IDOK);
    EXPECT_EQ(Run(dialog, driver), CQVSettingsDlg::kNoSecureArea);
    EXPECT_EQ(fakeop::State().formatSizes, std::vector<std::uint32_t>{0});
    // The prefix, the program's version (none here) and the device's revision.
    EXPECT_EQ(version, Entry(11) + ".4.30");
}

// The expected result equals the button clicked in the erase warning: IDCANCEL with no format, or
// IDOK, which is 1, after one format.
TEST_F(SettingsDlgTest, FirstRunEndsWithOneOnlyAfterAFormat) {
    // The erase warning declined is a cancel; confirmed, the format runs and the dialog ends.
    for (int warning : {IDCANCEL, IDOK}) {
        // Only the call count is cleared. A full reset would also drop the device sizes set in
        // SetUp.
        fakeop::State().formatCalls = 0;
        CQVSettingsDlg dialog(nullptr);
        dialog.SetFirstRun(true);
        dialog.SetFormatPage(true);
        DialogDriver driver;
        AnswerBox(driver, 58, IDOK);
        OnSettings(driver, kFormatTitle, [](HWND window) { TypeAndOk(window, "secret"); });
        AnswerBox(driver, 62, warning);
        if (warning == IDOK)
            AnswerBox(driver, 64, IDOK);
        EXPECT_EQ(Run(dialog, driver), warning);
        EXPECT_EQ(fakeop::State().formatCalls.load(), warning == IDOK ? 1 : 0);
    }
}

// The key is posted, not sent, so that it passes through the dialog's message loop, where keys
// such as Enter are turned into commands. A sent message would go straight to the edit.
TEST_F(SettingsDlgTest, EnterInTheHintEditActsAsOk) {
    CQVSettingsDlg dialog(nullptr);
    dialog.SetFormatOnly(true);
    DialogDriver driver;
    OnSettings(driver, kFormatTitle, [](HWND window) {
        HWND hint = ::GetDlgItem(PageWith(window, CQVSettingsDevice::kSliderId),
                                 CQVSettingsDevice::kHintId);
        ::PostMessageA(hint, WM_KEYDOWN, VK_RETURN, 0);
    });
    // An empty password is refused: OK ran.
    AnswerBox(driver, 50, IDOK);
    // The refusal leaves the dialog open, so it needs a Cancel of its own to end.
    OnSettings(driver, kFormatTitle, [](HWND window) { ClickItem(window, IDCANCEL); });
    EXPECT_EQ(Run(dialog, driver), IDCANCEL);
}

// Each case starts at the last visible button and expects Tab to go on into the page. In the third
// case the change button is hidden, so Format is the last one.
TEST_F(SettingsDlgTest, TabFromTheButtonsEntersThePageAndOkTakesTheDefault) {
    const struct {
        bool formatPage, canChange;
        // The button that has the focus first, a control that identifies the expected page, and
        // the control on it that Tab should reach.
        int from, page, to;
    } cases[] = {
        {true, true, IDCANCEL, CQVSettingsDevice::kSliderId, CQVSettingsDevice::kPasswordId},
        {false, true, CQVSettingsDlg::kChangePasswordId, CQVSettingsDesktop::kLanguageComboId,
         CQVSettingsDesktop::kQuickLaunchCheckId},
        {false, false, CQVSettingsDlg::kFormatId, CQVSettingsDesktop::kLanguageComboId,
         CQVSettingsDesktop::kQuickLaunchCheckId},
    };
    for (const auto& c : cases) {
        fakeop::State().canChangePassword = c.canChange;
        HWND focusPage = nullptr, focus = nullptr, page = nullptr;
        int focusId = 0;
        LRESULT defaultId = 0;
        CQVSettingsDlg dialog(nullptr);
        dialog.SetFormatOnly(c.formatPage);
        DialogDriver driver;
        OnSettings(driver, c.formatPage ? kFormatTitle : kSettingsTitle, [&](HWND window) {
            HWND from = ::GetDlgItem(window, c.from);
            ::SetForegroundWindow(window);
            ::SetFocus(from);
            ::PostMessageA(from, WM_KEYDOWN, VK_TAB, 0);
        });
        // The posted Tab is handled some time after the previous step, so this one reports false
        // until the focus has left the starting button.
        driver.Then([&] {
            HWND window = FindDialog("", CQVSettingsDlg::kFormatId);
            page = PageWith(window, c.page);
            focus = ::GetFocus();
            if (!page || !focus || focus == ::GetDlgItem(window, c.from))
                return false;
            // The focused control's parent must be the page itself, which shows that the focus
            // went inside and not to another button of the dialog.
            focusPage = ::GetParent(focus);
            focusId = ::GetDlgCtrlID(focus);
            defaultId = ::SendMessageA(window, DM_GETDEFID, 0, 0);
            ClickItem(window, IDCANCEL);
            return true;
        });
        // Cancel ends the dialog from the general page and from the format-only mode alike.
        EXPECT_EQ(Run(dialog, driver), IDCANCEL);
        EXPECT_EQ(focusPage, page) << c.from;
        EXPECT_EQ(focusId, c.to) << c.from;
        // DM_GETDEFID returns the id in the low word and a flag in the high word, so only the low
        // word is compared. IDOK shows that Enter no longer presses the button that had the focus.
        EXPECT_EQ(LOWORD(defaultId), IDOK) << c.from;
    }
}

} // namespace
