// The dialogs through the real facade and library against a simulated Stashdrive: what the
// device holds after each dialog, and what the dialogs show of the device's answers.
#include "src/services/LanguageStrings.h"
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

#include <string>
#include <vector>

namespace {

using dialogtest::Entry;

// Each test plugs in a fresh simulated device and opens real dialogs, while a DialogDriver types,
// clicks and records from inside their modal loops. The recorded texts are then compared with the
// language entries, and the device's state is read separately through deposit_test::Facade. The
// fixture owns the notice window, the QVOp instance and the plugged device, and takes them down
// after each test.
constexpr int kBoxTextId = 1086;
// 8u << 20 is 8,388,608 bytes, or 8 MiB.
constexpr std::uint32_t kSecureBytes = 8u << 20;
// Real milliseconds a dialog step may wait for the device (a login moves the device).
constexpr DWORD kDeviceStepMs = 300000;

// The login dialog and the success notice share the title Entry(41), so the password control is
// what tells them apart.
HWND LoginWindow() {
    return FindThreadWindow(Entry(41), CQVLogin::kPasswordId);
}

class DialogDevice : public ::testing::Test {
protected:
    void SetUp() override {
        SetCurrentLanguage(0x409);
        dialogtest::UseFreshSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
        CWrongPasswordBox::ResetCounter();
        // A window that is never shown, there only to receive the facade's notices. It is attached
        // before the device is plugged in, so the arrival already has a receiver.
        window_ = ::CreateWindowExA(0, "STATIC", "facade notices", 0, 0, 0, 0, 0, nullptr,
                                    nullptr, nullptr, nullptr);
        op_ = QVOp::GetInstance();
        op_->AttachWindow(window_);
        serial_ = deposit_test::PlugFresh("4.70");
        // If this wait fails, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    }
    void TearDown() override {
        // The window is destroyed last, after the facade has let go of it, so no notice is aimed
        // at a dead handle.
        deposit_test::Unplug(serial_);
        op_->DetachWindow();
        QVOp::ReleaseInstance();
        ::DestroyWindow(window_);
    }

    bool SecureAreaExists() {
        bool secure = false;
        // The flag counts only when the call itself returned 0.
        return deposit_test::Facade(serial_).hasSecureArea(secure) == 0 && secure;
    }
    int Failures() {
        int limit = 0;
        // Starts at -1, which no expected count equals, so a count that was never filled in cannot
        // pass for a real one.
        int failures = -1;
        deposit_test::Facade(serial_).getLoginAttempts(limit, failures);
        return failures;
    }

    HWND window_ = nullptr;
    QVOp* op_ = nullptr;
    std::string serial_;
};

TEST_F(DialogDevice, CreateThenWrongPasswordsCountedByTheDeviceThenLoginAndLogout) {
    // The Hushvault, made through the progress dialog and its worker.
    {
        CQVFormatProgress format(nullptr);
        ASSERT_TRUE(format.Start("right one", "the cat", kSecureBytes, true));
        EXPECT_EQ(format.DoModal(), 0);
    }
    ASSERT_TRUE(SecureAreaExists());
    // Creating the area keeps the device busy, so the hint is read only once the facade reports it
    // ready again.
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_EQ(op_->GetHint(), "the cat");
    EXPECT_TRUE(op_->HasDeviceAttemptCounter());

    // Three wrong passwords: the device counts them and the box says what it reports.
    std::vector<std::string> boxes;
    std::vector<int> failuresSeen;
    std::string notice;
    CQVLogin login(nullptr);
    DialogDriver driver(kDeviceStepMs);
    for (const char* password : {"wrong one", "wrong two", "wrong six", "right one"}) {
        // The password is captured by value because the step runs inside DoModal, long after this
        // loop has ended. Returning false means the login window is not there or not yet enabled,
        // and the step has to wait.
        driver.Then([password] {
            HWND window = LoginWindow();
            if (!window || !::IsWindowEnabled(window))
                return false;
            ::SetDlgItemTextA(window, CQVLogin::kPasswordId, password);
            ClickItem(window, IDOK);
            return true;
        });
        // The right password brings up no wrong-password box, so no box step is queued for it.
        if (std::string(password) == "right one")
            break;
        driver.OnWindow(
            Entry(35),
            [&](HWND box) {
                boxes.push_back(ItemText(box, kBoxTextId));
                // Asked while the box is still open, which ties each count to the box just shown:
                // 1, 2, then 3.
                failuresSeen.push_back(Failures());
                ClickItem(box, IDCANCEL);
            },
            kBoxTextId);
    }
    driver.OnWindow(
        Entry(41),
        [&](HWND window) {
            notice = ItemText(window, CQVLoginSuccessful::kMessageId);
            ClickItem(window, IDOK);
        },
        CQVLoginSuccessful::kMessageId);
    EXPECT_EQ(login.DoModal(), IDOK);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    CString two;
    // After the third failure two attempts remain, and only then does the text name a number; the
    // first two boxes show the plain Entry(52).
    two.Format(LoadBoxString(87), 2, 2);
    EXPECT_EQ(boxes, (std::vector<std::string>{Entry(52), Entry(52), two.str()}));
    EXPECT_EQ(failuresSeen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(notice, Entry(59));
    // The device counts; the program's own count stays untouched.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsLoggedIn(); }));

    // Logged out through the logout dialog, asked.
    CQVLogout logout(nullptr);
    // The logout dialog is created modeless and shown first; RunModalLoop below then blocks until
    // the driver's click ends it.
    ASSERT_TRUE(logout.Create(CQVLogout::kTemplateId, nullptr));
    logout.ShowWindow(SW_SHOW);
    DialogDriver logoutDriver(kDeviceStepMs);
    logoutDriver.OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDOK); },
                          CQVLogout::kTextId);
    EXPECT_EQ(logout.RunModalLoop(), IDOK);
    EXPECT_FALSE(logoutDriver.Failed()) << logoutDriver.FailedStep();
    ASSERT_TRUE(deposit_test::WaitFor([&] { return op_->IsDeviceReady(); }));
    EXPECT_FALSE(op_->IsLoggedIn());
    // Logging out ends the session only; the secure area stays on the device.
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
            // The refusal leaves the login dialog open, so the test has to close it. It waits
            // until the window is enabled again, that is, until the box is gone.
            HWND window = LoginWindow();
            if (!window || !::IsWindowEnabled(window))
                return false;
            ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        });
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    // Comparing the whole list also proves that exactly one box appeared.
    EXPECT_EQ(boxes, std::vector<std::string>{Entry(54)});
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
    EXPECT_FALSE(SecureAreaExists());
}

} // namespace
