// The dialogs through the real facade and library against a simulated Stashdrive: what the
// device holds after each dialog, and what the dialogs show of the device's answers.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/PasswordChangeDlg.h"
#include "src/dialogs/QVFormatProgress.h"
#include "src/dialogs/QVLogin.h"
#include "src/dialogs/QVLoginSuccessful.h"
#include "src/dialogs/QVLogout.h"
#include "src/operations/QVOp.h"
#include "src/services/SettingsStore.h"
#include "src/dialogs/WrongPasswordBox.h"
#include "tests/deposit/DepositMachine.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

namespace {

using dialogtest::Entry;

constexpr int kBoxTextId = 1086;
constexpr std::uint32_t kSecureBytes = 8u << 20;
// Real milliseconds a dialog step may wait for the device (a login moves the device).
constexpr DWORD kDeviceStepMs = 300000;

HWND LoginWindow() {
    return FindThreadWindow(Entry(41), CQVLogin::kPasswordId);
}

class DialogDevice : public ::testing::Test {
protected:
    void SetUp() override {
        // The login writes the logout shortcut through COM, as the program has it.
        ::CoInitialize(nullptr);
        SetCurrentLanguage(0x409);
        dialogtest::UseFreshSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        CWrongPasswordBox::ResetCounter();
        window_ = ::CreateWindowExA(0, "STATIC", "facade notices", 0, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr);
        op_ = QVOp::GetInstance();
        op_->AttachWindow(window_);
        serial_ = deposit_test::PlugFresh("4.70");
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    }
    void TearDown() override {
        deposit_test::Unplug(serial_);
        op_->DetachWindow();
        QVOp::ReleaseInstance();
        ::DestroyWindow(window_);
        ::CoUninitialize();
    }

    bool SecureAreaExists() {
        bool secure = false;
        return deposit_test::Facade(serial_).hasSecureArea(secure) == 0 && secure;
    }
    int Failures() {
        int limit = 0;
        int failures = -1;
        deposit_test::Facade(serial_).getLoginAttempts(limit, failures);
        return failures;
    }

    // The Hushvault, made through the progress dialog and its worker.
    void MakeHushvault(const char* password, const char* hint) {
        CQVFormatProgress format(nullptr);
        ASSERT_TRUE(format.Start(password, hint, kSecureBytes, true));
        EXPECT_EQ(format.DoModal(), 0);
        ASSERT_TRUE(SecureAreaExists());
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    }
    void UseFreshDevice(const std::string& firmware) {
        deposit_test::Unplug(serial_);
        serial_ = deposit_test::PlugFresh(firmware);
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    }
    void AddFault(const char* line) {
        simulator::FaultRule rule;
        std::string error;
        ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
        ASSERT_TRUE(deposit_test::Simulated(serial_).AddFault(rule));
    }

    HWND window_ = nullptr;
    QVOp* op_ = nullptr;
    std::string serial_;
};

TEST_F(DialogDevice, CreateThenWrongPasswordsCountedByTheDeviceThenLoginAndLogout) {
    MakeHushvault("right one", "the cat");
    EXPECT_EQ(op_->GetHint(), "the cat");
    EXPECT_TRUE(op_->HasDeviceAttemptCounter());

    // Three wrong passwords: the device counts them and the box says what it reports.
    std::vector<std::string> boxes;
    std::vector<int> failuresSeen;
    std::string notice;
    CQVLogin login(nullptr);
    DialogDriver driver(kDeviceStepMs);
    for (const char* password : {"wrong one", "wrong two", "wrong six", "right one"}) {
        driver.Then([password] {
            HWND window = LoginWindow();
            if (!window || !::IsWindowEnabled(window))
                return false;
            ::SetDlgItemTextA(window, CQVLogin::kPasswordId, password);
            ClickItem(window, IDOK);
            return true;
        });
        if (std::string(password) == "right one")
            break;
        driver.OnWindow(
            Entry(35),
            [&](HWND box) {
                boxes.push_back(ItemText(box, kBoxTextId));
                failuresSeen.push_back(Failures());
                ClickItem(box, IDCANCEL);
            },
            kBoxTextId);
    }
    // This machine's volumes are no drives of the system: the login's writes on the drive
    // fail, and the login says so in place of the notice that speaks of the shortcut.
    driver.OnWindow(
        Entry(9),
        [&](HWND window) {
            notice = ItemText(window, kBoxTextId);
            ClickItem(window, IDOK);
        },
        kBoxTextId);
    EXPECT_EQ(login.DoModal(), IDOK);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    CString two;
    two.Format(LoadBoxString(87), 2, 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{Entry(52), Entry(52), two.str()}));
    EXPECT_EQ(failuresSeen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(notice, Entry(100) + "\n" + Entry(98) + "\n" + Entry(97));
    // The device counts; the program's own count stays untouched.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsLoggedIn(); }));

    // Logged out through the logout dialog, asked.
    CQVLogout logout(nullptr);
    ASSERT_TRUE(logout.Create(CQVLogout::kTemplateId, nullptr));
    logout.ShowWindow(SW_SHOW);
    DialogDriver logoutDriver(kDeviceStepMs);
    logoutDriver.OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDOK); },
                          CQVLogout::kTextId);
    EXPECT_EQ(logout.RunModalLoop(), IDOK);
    EXPECT_FALSE(logoutDriver.Failed()) << logoutDriver.FailedStep();
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_FALSE(op_->IsLoggedIn());
    EXPECT_TRUE(SecureAreaExists());
}

TEST_F(DialogDevice, WithoutASecureAreaTheLoginSaysUnableAndCountsNothing) {
    // A device with no Hushvault refuses the login (14): no wrong-password box, no count.
    std::vector<std::string> boxes;
    CQVLogin login(nullptr);
    DialogDriver driver(kDeviceStepMs);
    driver
        .Then([] {
            HWND window = LoginWindow();
            if (!window)
                return false;
            ::SetDlgItemTextA(window, CQVLogin::kPasswordId, "anything");
            ClickItem(window, IDOK);
            return true;
        })
        .OnWindow(
            Entry(35),
            [&](HWND box) {
                boxes.push_back(ItemText(box, kBoxTextId));
                ClickItem(box, IDCANCEL);
            },
            kBoxTextId)
        .Then([] {
            HWND window = LoginWindow();
            if (!window || !::IsWindowEnabled(window))
                return false;
            ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        });
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(boxes, std::vector<std::string>{Entry(54)});
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    EXPECT_FALSE(SecureAreaExists());
}

// Only the hint's write fails (every hidden-area page write): the device takes the new
// password, and the dialog says the password changed and the hint did not.
TEST_F(DialogDevice, APasswordChangeWhoseHintIsNotStoredIsReportedAsAChange) {
    for (const std::string firmware : {"4.70", "3.50"}) {
        if (firmware != "4.70")
            UseFreshDevice(firmware);
        MakeHushvault("right one", "the cat");
        AddFault("kind=fail v=0x130 when=always");
        std::string text;
        CPasswordChangeDlg dialog(nullptr);
        DialogDriver driver(kDeviceStepMs);
        driver
            .Then([] {
                HWND window = FindThreadWindow(Entry(9), CPasswordChangeDlg::kOldPasswordId);
                if (!window)
                    return false;
                ::SetDlgItemTextA(window, CPasswordChangeDlg::kOldPasswordId, "right one");
                ::SetDlgItemTextA(window, CPasswordChangeDlg::kNewPasswordId, "new one");
                ::SetDlgItemTextA(window, CPasswordChangeDlg::kConfirmationId, "new one");
                ::SetDlgItemTextA(window, CPasswordChangeDlg::kHintId, "the dog");
                ClickItem(window, IDOK);
                return true;
            })
            .OnWindow(
                Entry(9),
                [&](HWND box) {
                    text = ItemText(box, kBoxTextId);
                    ClickItem(box, IDOK);
                },
                kBoxTextId);
        EXPECT_EQ(dialog.DoModal(), IDOK) << firmware;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(text, Entry(91)) << firmware;
        ASSERT_TRUE(deposit_test::Simulated(serial_).ClearFaults());
        EXPECT_EQ(deposit_test::Facade(serial_).login("new one"), 0) << firmware;
    }
}

} // namespace
