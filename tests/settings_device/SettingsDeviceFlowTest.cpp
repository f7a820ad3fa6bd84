// The settings and password change dialogs through the real facade and library against a
// simulated Stashdrive: what the device holds after each dialog, and what the dialogs show
// of the device's answers.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/PasswordChangeDlg.h"
#include "src/dialogs/QVFormatProgress.h"
#include "src/operations/QVOp.h"
#include "src/dialogs/QVSettingsDlg.h"
#include "src/dialogs/SettingsSizes.h"
#include "src/dialogs/WrongPasswordBox.h"
#include "tests/deposit/DepositMachine.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

namespace {

using dialogtest::Entry;
using settingstest::AnswerBox;
using settingstest::FindDialog;

// 8 shifted left by 20 bits is 8,388,608 bytes, the size that CreateHushvault asks the format for.
constexpr std::uint32_t kSecureBytes = 8u << 20;
// Real milliseconds a dialog step may wait for the device (a format moves the device).
constexpr DWORD kDeviceStepMs = 300000;

// SetUp prepares the facade without a device, so a test calls Plug itself, with the firmware it
// needs, before it uses op_ on the device. The dialogs run modally, so a test queues its driver
// steps before DoModal and looks at the device afterwards.
class SettingsDevice : public ::testing::Test {
protected:
    // The serial is stored before the wait, so TearDown unplugs the device even when it never gets
    // ready. A failing ASSERT leaves this helper only; the calling test runs on.
    void Plug(const std::string& firmware) {
        serial_ = deposit_test::PlugFresh(firmware);
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    }
    void SetUp() override {
        ::CoInitialize(nullptr);
        // 0x409 is the Windows identifier of US English; the Entry texts that the tests compare
        // depend on the language.
        SetCurrentLanguage(0x409);
        // The name of the running test keys both the settings and the shell folders.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dialogtest::UseFreshSettings(name);
        settingstest::UseScratchShellFolders(name);
        // The counter is static and would carry over from one test to the next; the tests expect
        // exact values of 0 or 1.
        CWrongPasswordBox::ResetCounter();
        // It has no style bits, so it is not visible; it only gives op_ a window handle to attach
        // to.
        window_ = ::CreateWindowExA(0, "STATIC", "facade notices", 0, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr);
        op_ = QVOp::GetInstance();
        op_->AttachWindow(window_);
    }
    void TearDown() override {
        // The serial is still empty when the test ended before Plug.
        if (!serial_.empty())
            deposit_test::Unplug(serial_);
        // Detached before DestroyWindow, so that op_ does not keep the handle of a destroyed
        // window. After ReleaseInstance op_ must not be used again.
        op_->DetachWindow();
        QVOp::ReleaseInstance();
        ::DestroyWindow(window_);
        ::CoUninitialize();
    }

    // A query that returns anything but 0 counts as no secure area.
    bool SecureAreaExists() {
        bool secure = false;
        return deposit_test::Facade(serial_).hasSecureArea(secure) == 0 && secure;
    }
    // If the call does not fill in the count, -1 comes back, which matches neither the 0 nor the 1
    // that the tests expect.
    int Failures() {
        int limit = 0;
        int failures = -1;
        deposit_test::Facade(serial_).getLoginAttempts(limit, failures);
        return failures;
    }
    // Formats through the real progress dialog, whose DoModal gives 0 on success. The format moves
    // the device, so the check of the secure area waits until op_ reports it ready again.
    void CreateHushvault(const char* password, const char* hint) {
        CQVFormatProgress format(nullptr);
        ASSERT_TRUE(format.Start(password, hint, kSecureBytes, true));
        ASSERT_EQ(format.DoModal(), 0);
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
        ASSERT_TRUE(SecureAreaExists());
    }
    // A driver step: fills the password change dialog and clicks OK.
    static void EnterChange(DialogDriver& driver, const char* oldPassword,
                            const char* newPassword, const char* hint) {
        // The step runs later, inside DoModal, so it captures by value. That copies the pointers
        // and not the texts, so the arguments must live that long, as string literals do.
        driver.Then([=] {
            // False means that the step has not acted yet. The enabled check matters for a second
            // attempt: a modal error box disables its owner until it is closed.
            HWND dialog = FindDialog(Entry(9), CPasswordChangeDlg::kOldPasswordId);
            if (!dialog || !::IsWindowEnabled(dialog))
                return false;
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kOldPasswordId, oldPassword);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kNewPasswordId, newPassword);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kConfirmationId, newPassword);
            ::SetDlgItemTextA(dialog, CPasswordChangeDlg::kHintId, hint);
            ClickItem(dialog, IDOK);
            return true;
        });
    }
    // A driver step: notes the text of the error box and clicks its (second) button.
    static void NoteErrorBox(DialogDriver& driver, std::vector<std::string>& texts,
                             const std::function<void()>& also = {}) {
        // The vector is captured by reference and filled during DoModal, so it must outlive the
        // dialog; the callback is copied.
        driver.OnWindow(
            Entry(35),
            [&texts, also](HWND box) {
                // The text is read, and the callback run, while the box still exists; the click
                // below closes it.
                texts.push_back(ItemText(box, CTYMessageBoxDlg::kTextId));
                if (also)
                    also();
                ClickItem(box, IDCANCEL);
            },
            CTYMessageBoxDlg::kTextId);
    }

    HWND window_ = nullptr;
    // The shared instance, fetched in SetUp and given back with ReleaseInstance, never deleted
    // here.
    QVOp* op_ = nullptr;
    std::string serial_;
};

TEST_F(SettingsDevice, FirstRunCreatesTheHushvaultOfTheChosenShare) {
    Plug("4.70");
    ASSERT_FALSE(SecureAreaExists());
    // Read while there is no secure area: the 40 percent chosen below are a share of this size.
    std::uint64_t total = op_->GetDiskSize();
    ASSERT_GT(total, 0u);

    CQVSettingsDlg settings(nullptr);
    settings.SetFirstRun(true);
    settings.SetFormatPage(true);
    DialogDriver driver(kDeviceStepMs);
    // The answers are queued in the order in which the boxes come: 58 before the page is filled
    // in, 62 and 64 after its OK.
    AnswerBox(driver, 58, IDOK);
    driver.Then([] {
        HWND dialog = FindDialog(Entry(38), CQVSettingsDlg::kFormatId);
        if (!dialog)
            return false;
        // The slider and the password fields are on a page inside the dialog, while OK belongs to
        // the dialog itself.
        HWND page = settingstest::PageWith(dialog, CQVSettingsDevice::kSliderId);
        settingstest::MoveSlider(page, CQVSettingsDevice::kSliderId, 40, SB_ENDSCROLL);
        ::SetDlgItemTextA(page, CQVSettingsDevice::kPasswordId, "right one");
        ::SetDlgItemTextA(page, CQVSettingsDevice::kConfirmationId, "right one");
        ::SetDlgItemTextA(page, CQVSettingsDevice::kHintId, "the cat");
        ClickItem(dialog, IDOK);
        return true;
    });
    AnswerBox(driver, 62, IDOK);
    AnswerBox(driver, 64, IDOK);
    EXPECT_EQ(settings.DoModal(), IDOK);
    // Names the step that did not get done, which the result of DoModal alone would not tell.
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();

    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_TRUE(SecureAreaExists());
    EXPECT_EQ(op_->GetHint(), "the cat");
    std::uint64_t publicBytes = 0, secureBytes = 0, third = 0;
    ASSERT_TRUE(op_->GetPartitionSizes(publicBytes, secureBytes, third));
    // The device holds a rounded size, so the expected value goes through the same rounding as the
    // 40 percent of the total.
    EXPECT_EQ(secureBytes, op_->RoundSecureSize(settings_sizes::SizeAtPercent(40, total)));
    deposit_test::ExpectVolume(serial_, true, "");
}

TEST_F(SettingsDevice, ChangesThePasswordAndHintAndCountsOnlyTheWrongOldPassword) {
    Plug("4.70");
    CreateHushvault("right one", "the cat");
    std::vector<std::string> errors;
    std::vector<int> failuresSeen;
    CPasswordChangeDlg change(nullptr);
    DialogDriver driver(kDeviceStepMs);
    EnterChange(driver, "wrong one", "new one", "the dog");
    // The device's count is read while the error box is up, before the second attempt with the
    // right password can clear it.
    NoteErrorBox(driver, errors, [&] { failuresSeen.push_back(Failures()); });
    EnterChange(driver, "right one", "new one", "the dog");
    AnswerBox(driver, 86, IDOK);
    EXPECT_EQ(change.DoModal(), IDOK);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(errors, std::vector<std::string>{Entry(52)});
    EXPECT_EQ(failuresSeen, std::vector<int>{1});
    // This firmware counts by itself, so the program's own counter stays at 0.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);

    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_EQ(op_->GetHint(), "the dog");
    // The new password is the device's now: the old one is refused, the new one accepted.
    CString oldPassword("right one"), newPassword("new one"), third("third"), hint("h");
    // The refused call also asks for "third"; that "new one" still works in the next call shows
    // that the refusal changed nothing.
    EXPECT_NE(op_->ChangePassword(oldPassword, third, hint), 0);
    EXPECT_EQ(op_->ChangePassword(newPassword, third, hint), 0);
}

TEST_F(SettingsDevice, BeforeTheDevicesOwnCountTheProgramCountsTheWrongOldPassword) {
    Plug("3.50");
    // Firmware 3.50 can change a password but has no attempt counter, which is the combination
    // this test needs.
    ASSERT_FALSE(op_->HasDeviceAttemptCounter());
    ASSERT_TRUE(op_->CanChangePassword());
    CreateHushvault("right one", "the cat");
    std::vector<std::string> errors;
    CPasswordChangeDlg change(nullptr);
    DialogDriver driver(kDeviceStepMs);
    EnterChange(driver, "wrong one", "new one", "the dog");
    NoteErrorBox(driver, errors);
    EnterChange(driver, "right one", "new one", "the dog");
    AnswerBox(driver, 86, IDOK);
    EXPECT_EQ(change.DoModal(), IDOK);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(errors, std::vector<std::string>{Entry(52)});
    // Here the same wrong password that left this counter at 0 on firmware 4.70 raises it to 1.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 1u);
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_EQ(op_->GetHint(), "the dog");
}

TEST_F(SettingsDevice, WithoutASecureAreaTheChangeSaysNotSetAndCountsNothing) {
    Plug("4.70");
    std::vector<std::string> errors;
    CPasswordChangeDlg change(nullptr);
    DialogDriver driver(kDeviceStepMs);
    EnterChange(driver, "any", "new one", "");
    NoteErrorBox(driver, errors);
    // The dialog stays open after the error, so this step waits until it is enabled again and
    // cancels it.
    driver.Then([] {
        HWND dialog = FindDialog(Entry(9), CPasswordChangeDlg::kOldPasswordId);
        if (!dialog || !::IsWindowEnabled(dialog))
            return false;
        ClickItem(dialog, IDCANCEL);
        return true;
    });
    EXPECT_EQ(change.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    // Entry 84 and not entry 52, the text for a wrong old password.
    EXPECT_EQ(errors, std::vector<std::string>{Entry(84)});
    // Neither the device nor the program may count an attempt when there is no password to get
    // wrong.
    EXPECT_EQ(Failures(), 0);
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    EXPECT_FALSE(change.IsLocked());
}

} // namespace
