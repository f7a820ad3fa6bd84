// The login dialog, its hint panel and the notice after a login: what each result of the
// facade shows, which failures count an attempt, the reformat offer of a locked device,
// the settings' results, and what is stored and wiped.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/QVLogin.h"
#include "src/dialogs/QVLoginSuccessful.h"
#include "src/services/SettingsStore.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using dialogtest::Entry;

// Control that holds a message box's text; it also serves to tell such a box from other windows
// with the same title.
constexpr int kBoxTextId = 1086;

// The login dialog with the settings dialog's results scripted.
class TestLogin : public CQVLogin {
public:
    // Stands in for the settings dialog; by default it acts as if the user had cancelled it.
    std::function<INT_PTR(bool formatOnly)> settings = [](bool) { return IDCANCEL; };
    // One entry for each time the settings were opened, holding formatOnly; empty means they never
    // were.
    std::vector<bool> settingsRuns;

protected:
    INT_PTR RunSettings(bool formatOnly) override {
        settingsRuns.push_back(formatOnly);
        return settings(formatOnly);
    }

public:
    TestLogin() : CQVLogin(nullptr) {}
};

// The notice after a login has the same title, so the password field identifies the login dialog.
// The title is looked up in the current language at each call.
HWND LoginWindow() {
    return FindThreadWindow(Entry(41), CQVLogin::kPasswordId);
}

// Types a password into the login dialog and presses OK.
void TypeAndLogin(DialogDriver& driver, const char* password) {
    // Keeps the pointer, not a copy: the password must live until the step has run, as a literal
    // does.
    driver.Then([password] {
        HWND window = LoginWindow();
        if (!window)
            return false;
        ::SetDlgItemTextA(window, CQVLogin::kPasswordId, password);
        // The click is posted, so the login and any box it opens run after this step has ended and
        // later steps can answer them.
        ClickItem(window, IDOK);
        return true;
    });
}

// Waits for a message box with the title, notes its text and presses one of its buttons.
void AnswerBox(DialogDriver& driver, UINT titleId, std::vector<std::string>& texts,
               int button = IDCANCEL) {
    // The texts are noted by reference, so the vector must outlive the modal loop. The title is
    // fixed here, in the language current when the step is added.
    driver.OnWindow(
        Entry(titleId),
        [&texts, button](HWND box) {
            texts.push_back(ItemText(box, kBoxTextId));
            ClickItem(box, button);
        },
        kBoxTextId);
}

// Closes through the system menu command of the close box. It is posted, so the step ends before
// the dialog does.
void CloseLogin(DialogDriver& driver) {
    driver.Then([] {
        HWND window = LoginWindow();
        if (!window)
            return false;
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    });
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeop::Reset();
        // The count of wrong passwords is shared by all login dialogs and would otherwise carry
        // over from the test before.
        CWrongPasswordBox::ResetCounter();
        SetCurrentLanguage(0x409);
        dialogtest::UseFreshSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { SetCurrentLanguage(0x409); }
};

// The rows tick the notice's box, leave it clear, and start with the notice switched off. Ticking
// stores 1, so the next login would skip the notice; in the third row the stored 1 must survive
// untouched.
TEST_F(LoginTest, SuccessShowsTheNoticeUnlessSwitchedOffAndWipesThePassword) {
    const struct {
        long stored;
        int tick;
        bool notice;
        long after;
    } cases[] = {{0, 1, true, 1}, {0, 0, true, 0}, {1, 0, false, 1}};
    for (const auto& c : cases) {
        fakeop::Reset();
        SettingsStore().WriteInt(kSettingNoLoginMessage, c.stored);
        std::string noticeText;
        TestLogin login;
        DialogDriver driver;
        TypeAndLogin(driver, "sixteen-chars-pw");
        // With the notice switched off there is nothing to answer, and the login must end on its
        // own.
        if (c.notice) {
            driver.OnWindow(
                Entry(41),
                [&](HWND notice) {
                    noticeText = ItemText(notice, CQVLoginSuccessful::kMessageId);
                    ::SendMessageA(::GetDlgItem(notice, CQVLoginSuccessful::kCheckId), BM_SETCHECK,
                                   c.tick, 0);
                    ClickItem(notice, IDOK);
                },
                CQVLoginSuccessful::kMessageId);
        }
        EXPECT_EQ(login.DoModal(), IDOK) << c.stored;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        // Stays empty when no notice was shown.
        EXPECT_EQ(noticeText, c.notice ? Entry(59) : "");
        EXPECT_EQ(SettingsStore().ReadInt(kSettingNoLoginMessage), c.after);
        fakeop::Script& seen = fakeop::State();
        EXPECT_EQ(seen.passwords, std::vector<std::string>{"sixteen-chars-pw"});
        // The recorded pointer leads to the dialog's own password buffer, which must hold zeros
        // after the login.
        EXPECT_TRUE(fakeop::Wiped(seen.lastPasswordBuffer, seen.lastPasswordLength));
    }
}

// The queue holds five wrong passwords (1) among four other failures. The first four show text 52
// and the fifth shows 53 and ends the dialog; 3, -1 and 39 show text 54, and 7 adds text 48 to it.
TEST_F(LoginTest, OnlyAWrongPasswordCountsAnAttemptOtherFailuresSayUnable) {
    // An old device: the program counts. Device errors, no device and a refused password
    // between the wrong passwords leave the count alone; the fifth wrong password ends it.
    fakeop::State().loginResults = {3, 1, -1, 1, 39, 7, 1, 1, 1};
    std::vector<std::string> errors;
    TestLogin login;
    DialogDriver driver;
    // One password and one box for each of the nine scripted results. No closing step follows,
    // because the fifth wrong password ends the dialog.
    for (int attempt = 0; attempt < 9; ++attempt) {
        TypeAndLogin(driver, "wrong");
        AnswerBox(driver, 35, errors);
    }
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    const std::string unable = Entry(54);
    EXPECT_EQ(errors, (std::vector<std::string>{unable, Entry(52), unable, Entry(52), unable,
                                                unable + " " + Entry(48), Entry(52), Entry(52),
                                                Entry(53)}));
    // Five of nine calls: the other four failures must not have counted.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 5u);
    EXPECT_EQ(fakeop::State().loginCalls, 9);
    // Without a device counter, running out of attempts ends the login but does not lead to the
    // settings.
    EXPECT_TRUE(login.settingsRuns.empty());
}

// Posts the failure message to the dialog itself, since the scripted facade's reconnectionError
// does nothing.
TEST_F(LoginTest, AFailedReconnectionSaysUnableAndCountsNothing) {
    std::vector<std::string> errors;
    TestLogin login;
    DialogDriver driver;
    driver
        .Then([] {
            HWND window = LoginWindow();
            if (!window)
                return false;
            ::PostMessageA(window, WM_QV_RECONNECTION_FAILED, 0, 0);
            return true;
        });
    AnswerBox(driver, 35, errors);
    // The dialog stays open after the box, so the test has to close it.
    CloseLogin(driver);
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(errors, std::vector<std::string>{Entry(54)});
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
}

// Cancelling the box ends the login without opening the settings, and cancelling the settings ends
// it too. Settings left with OK but no secure area give result 0 after a warning. If a secure area
// remains, the login stays open for its new password, even when the failure was a device error
// (3).
TEST_F(LoginTest, LockedDeviceOffersTheReformat) {
    // The login's result (the last attempt used, or a device error once the device is
    // locked); the box's button; the format-only settings' result and whether a secure area
    // is left; how the login ends.
    const struct {
        int login;
        int button;
        INT_PTR settings;
        bool secureArea;
        INT_PTR result;
        bool settingsRun;
        bool noHushvaultMessage;
    } cases[] = {{1, IDCANCEL, 0, true, IDCANCEL, false, false},
                 {1, IDOK, IDCANCEL, true, IDCANCEL, true, false},
                 {1, IDOK, IDOK, false, 0, true, true},
                 {3, IDOK, IDOK, true, IDCANCEL, true, false}};
    for (const auto& c : cases) {
        fakeop::Reset();
        fakeop::State().attemptCounter = true;
        fakeop::State().securePartition = c.secureArea;
        fakeop::State().loginResults = {c.login};
        // The first read gives 1 and later ones 0, so the device passes from one attempt left to
        // locked during this login.
        fakeop::State().remainingAttempts = {1, 0};
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
        TestLogin login;
        // The row is captured by reference, which holds because the settings run inside this row's
        // DoModal.
        login.settings = [&](bool) { return c.settings; };
        DialogDriver driver;
        TypeAndLogin(driver, "wrong");
        AnswerBox(driver, 35, errors, c.button);
        if (c.noHushvaultMessage)
            AnswerBox(driver, 9, warnings);
        // True for the last row alone: the first has settings 0, the second IDCANCEL, and the
        // third ends with 0.
        if (c.result == IDCANCEL && c.settings == IDOK)
            CloseLogin(driver);  // open again for the new password
        EXPECT_EQ(login.DoModal(), c.result) << c.button << c.settings;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        // Text 88 replaces the usual failure text in all rows, also for the device error, which
        // would otherwise show text 54.
        EXPECT_EQ(errors, std::vector<std::string>{Entry(88)});
        // The single entry is true: the offer must open the settings in their format-only form.
        EXPECT_EQ(login.settingsRuns, c.settingsRun ? std::vector<bool>{true} : std::vector<bool>{});
        EXPECT_EQ(warnings, c.noHushvaultMessage ? std::vector<std::string>{Entry(66)}
                                                 : std::vector<std::string>{});
        // The program's own count stays at 0 when the device keeps one.
        EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    }
}

// The single queue entry repeats, so the device reports 2 attempts however often it is asked. A
// wrong password must then show the count and leave the dialog open, without the reformat offer.
TEST_F(LoginTest, DeviceCountIsShownWhileAttemptsAreLeft) {
    fakeop::State().attemptCounter = true;
    fakeop::State().loginResults = {1};
    fakeop::State().remainingAttempts = {2};
    std::vector<std::string> errors;
    TestLogin login;
    DialogDriver driver;
    TypeAndLogin(driver, "wrong");
    AnswerBox(driver, 35, errors);
    CloseLogin(driver);
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    CString attempts;
    // Built from the same table text that the box uses, with the scripted 2 filled in, so the
    // wording can change without breaking the test.
    attempts.Format(LoadBoxString(87), 2, 2);
    EXPECT_EQ(errors, std::vector<std::string>{attempts.str()});
}

// Settings results 5 and 6 both end the login with 0, but 5 shows a warning first. IDOK keeps the
// login open, and it must then appear in the language the settings chose.
TEST_F(LoginTest, SettingsResultsAndTheNewLanguage) {
    const struct {
        INT_PTR settings;
        INT_PTR result;
        bool noHushvaultMessage;
    } cases[] = {{5, 0, true}, {6, 0, false}, {IDOK, IDCANCEL, false}};
    for (const auto& c : cases) {
        fakeop::Reset();
        std::vector<std::string> warnings;
        std::string title;
        std::string okCaption;
        TestLogin login;
        login.settings = [&](bool) {
            // Switches to German while the login dialog is open, as a choice made in the settings
            // would.
            SetCurrentLanguage(0x407);
            return c.settings;
        };
        DialogDriver driver;
        driver.Then([] {
            HWND window = LoginWindow();
            if (!window)
                return false;
            ClickItem(window, CQVLogin::kSettingsId);
            return true;
        });
        if (c.noHushvaultMessage)
            AnswerBox(driver, 9, warnings);
        if (c.settings == IDOK) {
            driver.Then([&] {
                // Waiting for the German title makes the step hold until the dialog has been
                // relabelled; under its English title it does not match.
                HWND window = FindThreadWindow(dialogtest::EntryIn(41, 0x407), CQVLogin::kPasswordId);
                if (!window)
                    return false;
                title = WindowText(window);
                okCaption = ItemText(window, IDOK);
                ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                return true;
            });
        }
        EXPECT_EQ(login.DoModal(), c.result) << c.settings;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(login.settingsRuns, std::vector<bool>{false});
        // Entry reads the language still current here, before the reset at the end of the row.
        EXPECT_EQ(warnings, c.noHushvaultMessage ? std::vector<std::string>{Entry(66)}
                                                 : std::vector<std::string>{});
        if (c.settings == IDOK) {
            EXPECT_EQ(title, dialogtest::EntryIn(41, 0x407));
            EXPECT_EQ(okCaption, dialogtest::EntryIn(1, 0x407));
            // If both tables had the same title, the German check would prove nothing.
            EXPECT_NE(title, dialogtest::EntryIn(41, 0x409));
        }
        // The next row has to find its login dialog by the English title.
        SetCurrentLanguage(0x409);
    }
}

// The outer height including the frame, so that folding the panel out or in shows in it.
int WindowHeight(HWND window) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    return rect.bottom - rect.top;
}

// Waits for the login dialog, notes its height and presses the hint button.
void NoteHeightAndPressHint(DialogDriver& driver, int& height) {
    // The height is taken before the posted click can take effect, so it is the folded one when
    // the panel is hidden.
    driver.Then([&height] {
        HWND window = LoginWindow();
        if (!window)
            return false;
        height = WindowHeight(window);
        ClickItem(window, CQVLogin::kHintId);
        return true;
    });
}

// Waits until the hint panel is shown (or folded in), then runs the action on the dialog.
void WhenHint(DialogDriver& driver, bool shown, std::function<void(HWND)> action) {
    // The click that toggles the panel is only posted, so the step polls the shared flag until it
    // has the wanted value. The action is copied, as it runs long after this call has returned.
    driver.Then([shown, action] {
        if (CQVLogin::HintShown() != shown)
            return false;
        action(LoginWindow());
        return true;
    });
}

// Presses the hint button twice and compares three heights: the panel must add to the first, and
// folding it in must restore it exactly. The ampersand is doubled because a static control takes a
// single one as the mark of an access key.
TEST_F(LoginTest, HintShowsAmpersandsAndFoldsBackToTheFormerHeight) {
    fakeop::State().hint = "Tom & Jerry";
    int before = 0;
    int shown = 0;
    int after = 0;
    std::string hintText;
    bool panelVisible = false;
    TestLogin login;
    DialogDriver driver;
    NoteHeightAndPressHint(driver, before);
    WhenHint(driver, true, [&](HWND window) {
        shown = WindowHeight(window);
        // Walks the dialog's direct children; passing the last one found as the start gives the
        // next, until null.
        HWND panel = ::FindWindowExA(window, nullptr, nullptr, nullptr);
        for (; panel; panel = ::FindWindowExA(window, panel, nullptr, nullptr)) {
            // The panel is the child that holds control 1004 but not the password field.
            if (::GetDlgItem(panel, 1004) && !::GetDlgItem(panel, CQVLogin::kPasswordId)) {
                hintText = ItemText(panel, 1004);
                panelVisible = ::IsWindowVisible(panel) != 0;
                break;
            }
        }
        // The second press folds the panel in; the next step waits for that.
        ClickItem(window, CQVLogin::kHintId);
    });
    WhenHint(driver, false, [&](HWND window) {
        after = WindowHeight(window);
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(hintText, "Tom && Jerry");
    EXPECT_TRUE(panelVisible);
    EXPECT_GT(shown, before);
    EXPECT_EQ(after, before);
    // Each ampersand is doubled on its own: the leading two become four and the last one two.
    EXPECT_EQ(CQVLoginHint::LiteralAmpersands("&&a&"), "&&&&a&&");
}

// HintShown is a static call, so its state could outlast a dialog. Had it stayed set, the second
// dialog's first press would fold in a panel that is not there, and the height would not grow.
TEST_F(LoginTest, ANewLoginDialogsFirstHintPressShowsThePanel) {
    // The first dialog is closed with its panel shown; the next one starts folded in.
    for (int dialog = 0; dialog < 2; ++dialog) {
        int before = 0;
        int shown = 0;
        TestLogin login;
        DialogDriver driver;
        NoteHeightAndPressHint(driver, before);
        WhenHint(driver, true, [&](HWND window) {
            shown = WindowHeight(window);
            ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        EXPECT_EQ(login.DoModal(), IDCANCEL);
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        // Compares heights as well as the flag, because a flag left over from the first dialog
        // could satisfy the wait by itself.
        EXPECT_GT(shown, before) << dialog;
    }
}

// Types through the message queue, then looks at the dialog at a later tick, when the posted
// characters and keys have been handled.
TEST_F(LoginTest, EscapeAndArrowsDoNothingThePasswordStopsAtSixteenTheCloseBoxCancels) {
    std::string typed;
    bool openAfterKeys = false;
    TestLogin login;
    DialogDriver driver;
    driver
        .Then([&] {
            HWND window = LoginWindow();
            if (!window)
                return false;
            HWND edit = ::GetDlgItem(window, CQVLogin::kPasswordId);
            ::SetFocus(edit);
            // Seventeen characters, one too many. They are posted as typed input because an edit
            // control's length limit does not apply to text set by a program.
            for (char ch : std::string("abcdefghijklmnopq"))
                ::PostMessageA(edit, WM_CHAR, static_cast<WPARAM>(ch), 0);
            // Queued after the characters, so a key that moved or cleared the text would act on
            // the full field.
            for (WPARAM key : {VK_ESCAPE, VK_LEFT, VK_DOWN})
                ::PostMessageA(edit, WM_KEYDOWN, key, 0);
            return true;
        })
        .Then([] { return true; })
        .Then([&] {
            HWND window = LoginWindow();
            if (!window)
                return false;
            // Reached only if Escape left the dialog open; otherwise DoModal would have returned
            // with the flag still false.
            openAfterKeys = true;
            typed = ItemText(window, CQVLogin::kPasswordId);
            ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        });
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_TRUE(openAfterKeys);
    // The first sixteen letters, a to p; the q is refused.
    EXPECT_EQ(typed, "abcdefghijklmnop");
    // None of the keys may have started a login.
    EXPECT_EQ(fakeop::State().loginCalls, 0);
}

} // namespace
