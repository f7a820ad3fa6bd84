// The password change dialog: a change, a change whose hint was not stored, a wrong old
// password told apart from a device that failed, and the lock at the last attempt.
#include "src/dialogs/PasswordChangeDlg.h"
#include "src/dialogs/QVSettingsDlg.h"
#include "src/dialogs/WrongPasswordBox.h"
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

constexpr std::uint64_t kMiB = 1048576;

class PasswordChangeDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        // The wrong-password counter is shared by the whole process. Attempts left over from an
        // earlier test would bring the lock sooner than a test expects.
        CWrongPasswordBox::ResetCounter();
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dialogtest::UseFreshSettings(name);
        settingstest::UseScratchShellFolders(name);
    }
    void TearDown() override { ::CoUninitialize(); }

    // A step that fills the dialog's four edits and clicks OK.
    static void Enter(DialogDriver& driver, const char* oldPassword, const char* newPassword,
                      const char* confirmation, const char* hint) {
        // The step runs later, inside the modal loop, when Enter has long returned, so it captures
        // by value. Only the pointers are copied, so the strings must outlive the run, as literals
        // do. Returning false tells the driver that the dialog is not there yet.
        driver.Then([=] {
            HWND dialog = FindDialog(Entry(9), CPasswordChangeDlg::kOldPasswordId);
            if (!dialog)
                return false;
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kOldPasswordId, oldPassword);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kNewPasswordId, newPassword);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kConfirmationId, confirmation);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kHintId, hint);
            ClickItem(dialog, IDOK);
            return true;
        });
    }
    // Needed wherever a refused change leaves the dialog open, since DoModal would otherwise not
    // return.
    static void Cancel(DialogDriver& driver) {
        driver.Then([] {
            HWND dialog = FindDialog(Entry(9), CPasswordChangeDlg::kOldPasswordId);
            if (!dialog)
                return false;
            ClickItem(dialog, IDCANCEL);
            return true;
        });
    }
    template <typename Dialog>
    static INT_PTR Run(Dialog& dialog, DialogDriver& driver) {
        // DoModal blocks until the dialog ends, so each step must be queued before Run is called.
        // Done then shows that no step was left over, as would happen if the dialog closed too
        // early.
        INT_PTR result = dialog.DoModal();
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_TRUE(driver.Done());
        return result;
    }
};

TEST_F(PasswordChangeDlgTest, AChangeIsReportedAsChangedAlsoWhenOnlyTheHintWasNotStored) {
    // Result 0 shows text 86. Results 18 and 27 mean that the password was changed without its
    // hint, so they show 91 but still end with IDOK.
    const struct {
        int result;
        UINT text;
    } cases[] = {{0, 86}, {18, 91}, {27, 91}};
    for (const auto& c : cases) {
        fakeop::Reset();
        fakeop::State().changePasswordResults = {c.result};
        bool wiped = false;
        CPasswordChangeDlg dialog(nullptr);
        DialogDriver driver;
        Enter(driver, "old secret", "new secret", "new secret", "a new hint");
        driver.Then([&] {
            HWND box = settingstest::FindBox(c.text);
            if (!box)
                return false;
            // The texts given to the facade are wiped once it has answered.
            const fakeop::Script& script = fakeop::State();
            // Checked while the box is still open, because the script holds bare pointers to the
            // caller's buffers, and these need not outlive the dialog's run.
            wiped = fakeop::Wiped(script.lastOldPasswordBuffer, script.lastOldPasswordLength) &&
                    fakeop::Wiped(script.lastPasswordBuffer, script.lastPasswordLength) &&
                    fakeop::Wiped(script.lastHintBuffer, script.lastHintLength);
            ClickItem(box, IDOK);
            return true;
        });
        EXPECT_EQ(Run(dialog, driver), IDOK) << c.result;
        EXPECT_FALSE(dialog.IsLocked());
        EXPECT_TRUE(wiped) << c.result;
        // The fake also keeps its own string copies, so the values passed can be compared although
        // the buffers are wiped.
        const fakeop::Script& script = fakeop::State();
        EXPECT_EQ(script.oldPasswords, std::vector<std::string>{"old secret"});
        EXPECT_EQ(script.passwords, std::vector<std::string>{"new secret"});
        EXPECT_EQ(script.hints, std::vector<std::string>{"a new hint"});
        EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    }
}

TEST_F(PasswordChangeDlgTest, EmptyOrUnconfirmedPasswordsAreRefusedBeforeTheDevice) {
    // An empty password gives text 50 and puts the focus on the empty edit. "New" against "new"
    // gives 51, so case matters, and only this mismatch clears the confirmation.
    const struct {
        const char *oldPassword, *newPassword, *confirmation;
        UINT text;
        int focus;
        bool confirmationCleared;
    } cases[] = {
        {"", "new", "new", 50, CPasswordChangeDlg::kOldPasswordId, false},
        {"old", "", "", 50, CPasswordChangeDlg::kNewPasswordId, false},
        {"old", "New", "new", 51, CPasswordChangeDlg::kNewPasswordId, true},
    };
    for (const auto& c : cases) {
        int focus = 0;
        std::string newPassword, confirmation;
        CPasswordChangeDlg dialog(nullptr);
        DialogDriver driver;
        Enter(driver, c.oldPassword, c.newPassword, c.confirmation, "");
        AnswerBox(driver, c.text, IDOK);
        driver.Then([&] {
            HWND window = FindDialog(Entry(9), CPasswordChangeDlg::kOldPasswordId);
            // A modal box disables its owner while it is open. Waiting for the enabled window
            // ensures that the box has closed and the focus has been set before it is read.
            if (!window || !::IsWindowEnabled(window))
                return false;
            focus = ::GetDlgCtrlID(::GetFocus());
            newPassword = ItemText(window, CPasswordChangeDlg::kNewPasswordId);
            confirmation = ItemText(window, CPasswordChangeDlg::kConfirmationId);
            ClickItem(window, IDCANCEL);
            return true;
        });
        EXPECT_EQ(Run(dialog, driver), IDCANCEL) << c.text;
        EXPECT_EQ(focus, c.focus) << c.text;
        EXPECT_EQ(newPassword, c.newPassword);
        EXPECT_EQ(confirmation, c.confirmationCleared ? "" : c.confirmation);
    }
    // The fake is not reset between the cases, so this one check covers all three of them.
    EXPECT_EQ(fakeop::State().changePasswordCalls, 0);
}

TEST_F(PasswordChangeDlgTest, OnlyARefusedOldPasswordCountsAsAWrongPassword) {
    // When the device counts, the program compares the remaining attempts before and after the
    // call. {3, 2} fell by one, so the password was wrong. {3} repeats and reads 3 both times, so
    // the same result 3 is reported as a device failure with text 84.
    const struct {
        bool deviceCounts;
        std::deque<int> remaining;  // before the call, then after it
        int result;
        UINT text;
        unsigned counted;
    } cases[] = {
        {false, {-1}, 3, 52, 1},        // the program counts: the refusal is the sign
        {false, {-1}, 1, 84, 0},        // no usable device
        {false, {-1}, 16, 84, 0},       // no secure session
        {true, {3, 2}, 3, 87, 1},       // the device counted the attempt
        {true, {3}, 3, 84, 0},          // refused, but not counted: the device failed
    };
    for (const auto& c : cases) {
        fakeop::Reset();
        // Without this the counts would add up over the cases, and the expected 0 or 1 would not
        // hold.
        CWrongPasswordBox::ResetCounter();
        fakeop::State().attemptCounter = c.deviceCounts;
        fakeop::State().remainingAttempts = c.remaining;
        fakeop::State().changePasswordResults = {c.result};
        CPasswordChangeDlg dialog(nullptr);
        DialogDriver driver;
        Enter(driver, "wrong", "new secret", "new secret", "");
        driver.Then([&] {
            // The wrong-password box shows its own text; the others a plain one.
            HWND box = c.text == 87 ? FindDialog(Entry(35), CTYMessageBoxDlg::kTextId)
                                    : settingstest::FindBox(c.text);
            if (!box)
                return false;
            if (c.text == 87) {
                // The box must name the attempts left after the call, which is 2 for {3, 2}.
                EXPECT_NE(ItemText(box, CTYMessageBoxDlg::kTextId).find('2'), std::string::npos);
            }
            ClickItem(box, IDCANCEL);
            return true;
        });
        // Closing the box returns to the password dialog, which stays open for another try and has
        // to be cancelled separately.
        Cancel(driver);
        EXPECT_EQ(Run(dialog, driver), IDCANCEL) << c.result;
        EXPECT_FALSE(dialog.IsLocked());
        // The program's own counter is compared only where the device keeps none.
        if (!c.deviceCounts) {
            EXPECT_EQ(CWrongPasswordBox::Counter(), c.counted) << c.result;
        }
    }
}

TEST_F(PasswordChangeDlgTest, TheProgramsLastAttemptLocksAndEndsTheSettingsWithSix) {
    // The single result repeats, so each attempt in this test is refused.
    fakeop::State().changePasswordResults = {3};
    CQVSettingsDlg settings(nullptr);
    DialogDriver driver;
    driver.Then([] {
        HWND window = FindDialog(Entry(37), CQVSettingsDlg::kChangePasswordId);
        if (!window)
            return false;
        ClickItem(window, CQVSettingsDlg::kChangePasswordId);
        return true;
    });
    // The first four attempts show text 52 and leave the password dialog open for the next Enter.
    // The fifth shows 53, and no Cancel step follows, because the lock closes both the password
    // dialog and the settings behind it.
    for (unsigned attempt = 1; attempt <= CWrongPasswordBox::kLastAttempt; ++attempt) {
        Enter(driver, "wrong", "new secret", "new secret", "");
        AnswerBox(driver, attempt < CWrongPasswordBox::kLastAttempt ? 52 : 53, IDCANCEL);
    }
    EXPECT_EQ(Run(settings, driver), CQVSettingsDlg::kLockedDuringChange);
    EXPECT_EQ(fakeop::State().changePasswordCalls, 5);
}

TEST_F(PasswordChangeDlgTest, ALockedDeviceMayBeReformattedAtOnce) {
    for (int answer : {IDOK, IDCANCEL}) {
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        fakeop::State().secureSize = 32 * kMiB;
        fakeop::State().attemptCounter = true;
        fakeop::State().remainingAttempts = {1, 0};
        fakeop::State().changePasswordResults = {3};
        CPasswordChangeDlg dialog(nullptr);
        dialog.SetReformat(&CQVSettingsDlg::RunReformat);
        DialogDriver driver;
        Enter(driver, "wrong", "new secret", "new secret", "");
        AnswerBox(driver, 88, answer);
        if (answer == IDOK) {
            driver.Then([] {
                HWND window = FindDialog(Entry(38), CQVSettingsDlg::kFormatId);
                if (!window)
                    return false;
                HWND page = settingstest::PageWith(window, CQVSettingsDevice::kSliderId);
                ::SetDlgItemTextA(page, CQVSettingsDevice::kPasswordId, "fresh");
                ::SetDlgItemTextA(page, CQVSettingsDevice::kConfirmationId, "fresh");
                ClickItem(window, IDOK);
                return true;
            });
            AnswerBox(driver, 62, IDOK);
            AnswerBox(driver, 64, IDOK);
        }
        EXPECT_EQ(Run(dialog, driver), answer) << answer;
        EXPECT_TRUE(dialog.IsLocked());
        EXPECT_EQ(fakeop::State().formatCalls.load(), answer == IDOK ? 1 : 0);
    }
}

} // namespace
