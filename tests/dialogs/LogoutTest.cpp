// The logout dialog: asked or self-confirmed, the busy retries, what it shows on failure and
// when it stores the "no confirmation" choice.
#include "platform/Clock.h"
#include "src/dialogs/QVLogout.h"
#include "src/services/SettingsStore.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"

#include <gtest/gtest.h>

namespace {

using dialogtest::Entry;

// The failure box and the logout dialog can both be titled Entry(42), so the steps name a control
// as well. This id is the text of a message box, while CQVLogout::kTextId belongs to the dialog.
constexpr int kBoxTextId = 1086;

// Builds the dialog as the start-up controller does, shown only when confirmation is asked.
INT_PTR RunLogout(CQVLogout& dialog) {
    // The tests expect 1 or 2 from the loop, so -100 makes a failed creation show up as a failed
    // comparison.
    if (!dialog.Create(CQVLogout::kTemplateId, nullptr))
        return -100;
    if (SettingsStore().ReadInt(kSettingNoLogoutConfirmation) == 0)
        dialog.ShowWindow(SW_SHOW);
    return dialog.RunModalLoop();
}

// Waits for the message box with the title, notes its text and cancels it.
DialogDriver& CancelBox(DialogDriver& driver, UINT titleId, std::string& text) {
    // Returns the driver so that the caller can chain the step that follows the box. The text is
    // held by reference and is written during the modal loop, so it must live until RunLogout
    // returns.
    return driver.OnWindow(
        Entry(titleId),
        [&text](HWND box) {
            text = ItemText(box, kBoxTextId);
            ClickItem(box, IDCANCEL);
        },
        kBoxTextId);
}

class LogoutTest : public ::testing::Test {
protected:
    // Settings are kept under the test's name, so a choice stored by one test does not decide how
    // the next one starts.
    void SetUp() override {
        fakeop::Reset();
        dialogtest::UseFreshSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The busy test raises the clock speed. Setting it back here also covers a test that ended
    // early.
    void TearDown() override { platform::SetClockSpeed(1); }
};

// The choice is stored only for a ticked box and result 0. In {1, 1, 2, 0} the box is ticked but
// the logout fails, so the loop ends with 2 and the setting stays 0.
TEST_F(LogoutTest, AskedLogoutStoresTheChoiceOnlyWhenItSucceeded) {
    const struct {
        int tick;
        int result;
        INT_PTR loop;
        long stored;
    } cases[] = {{1, 0, 1, 1}, {0, 0, 1, 0}, {1, 1, 2, 0}, {1, -1, 2, 0}, {1, 3, 2, 0}};
    for (const auto& c : cases) {
        fakeop::Reset();
        // The first case stores 1. Without this line the second case would start unasked, with its
        // window hidden.
        SettingsStore().WriteInt(kSettingNoLogoutConfirmation, 0);
        fakeop::State().logoutResults = {c.result};
        std::string text;
        std::string failureText;
        CQVLogout dialog(nullptr);
        DialogDriver driver;
        driver.OnWindow(
            Entry(42),
            [&](HWND window) {
                text = ItemText(window, CQVLogout::kTextId);
                ::SendMessageA(::GetDlgItem(window, CQVLogout::kCheckId), BM_SETCHECK, c.tick, 0);
                ClickItem(window, IDOK);
            },
            CQVLogout::kTextId);
        // A failure needs two more steps: close the message box, then cancel the dialog that is
        // still open. Without the second one the loop would not end.
        if (c.result != 0) {
            CancelBox(driver, 42, failureText)
                // Still open for another try; the user gives up.
                .OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDCANCEL); },
                          CQVLogout::kTextId);
        }
        EXPECT_EQ(RunLogout(dialog), c.loop) << c.result;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(text, Entry(60));
        EXPECT_EQ(failureText, c.result ? Entry(55) : "") << c.result;
        // Results 1, -1 and 3 are final after one call, unlike the busy result 7, which is tried
        // again.
        EXPECT_EQ(fakeop::State().logoutCalls, 1) << c.result;
        EXPECT_EQ(fakeop::State().ownerVisible, std::vector<bool>{true});
        EXPECT_EQ(SettingsStore().ReadInt(kSettingNoLogoutConfirmation), c.stored) << c.result;
    }
}

TEST_F(LogoutTest, SelfConfirmedLogoutRunsHiddenAndEndsWithCancelAfterAFailure) {
    // The driver never touches the dialog here. Result 0 needs no step at all, and result 1 needs
    // only the box closed, after which the loop ends with 2 by itself.
    for (int result : {0, 1}) {
        fakeop::Reset();
        SettingsStore().WriteInt(kSettingNoLogoutConfirmation, 1);
        fakeop::State().logoutResults = {result};
        std::string failureText;
        CQVLogout dialog(nullptr);
        DialogDriver driver;
        if (result) {
            CancelBox(driver, 42, failureText);
        }
        EXPECT_EQ(RunLogout(dialog), result ? 2 : 1);
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(fakeop::State().ownerVisible, std::vector<bool>{false});
        EXPECT_EQ(failureText, result ? Entry(55) : "");
        // A failed logout does not take back the stored choice.
        EXPECT_EQ(SettingsStore().ReadInt(kSettingNoLogoutConfirmation), 1);
    }
}

TEST_F(LogoutTest, BusyDeviceIsAskedSixTimesInAllThenTheBusyMessageShows) {
    // The faster clock keeps the repeated attempts from holding up the test.
    platform::SetClockSpeed(50);
    const struct {
        std::deque<int> results;
        int calls;
        INT_PTR loop;
    } cases[] = {{{7}, 6, 2}, {{7, 7, 0}, 3, 1}, {{7, 7, 7, 7, 7, 0}, 6, 1}};
    for (const auto& c : cases) {
        fakeop::Reset();
        fakeop::State().logoutResults = c.results;
        std::string busyText;
        std::string busyTitle;
        CQVLogout dialog(nullptr);
        DialogDriver driver;
        driver.OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDOK); },
                        CQVLogout::kTextId);
        if (c.loop == 2) {
            CancelBox(driver, 35, busyText)
                .OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDCANCEL); },
                          CQVLogout::kTextId);
        }
        EXPECT_EQ(RunLogout(dialog), c.loop) << c.calls;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(fakeop::State().logoutCalls, c.calls);
        if (c.loop == 2) {
            // A device that stays busy gets the general failure text, a space and the busy text,
            // under title 35 instead of 42.
            EXPECT_EQ(busyText, Entry(55) + " " + Entry(48));
        }
    }
}

TEST_F(LogoutTest, ReconnectionNoticesEndAsTheLogoutsOutcomes) {
    // 1050: logged out; 1051: the failure message, and the dialog stays for another try.
    for (UINT notice : {WM_QV_RECONNECTION_DONE, WM_QV_RECONNECTION_FAILED}) {
        SettingsStore().WriteInt(kSettingNoLogoutConfirmation, 0);
        std::vector<std::string> texts;
        CQVLogout dialog(nullptr);
        DialogDriver driver;
        // The notice is posted, not sent, so the step returns before the dialog handles it. A sent
        // notice would open the failure box while the step was still running.
        driver.OnWindow(
            Entry(42),
            [notice](HWND window) { ::PostMessageA(window, notice, 0, 0); },
            CQVLogout::kTextId);
        if (notice == WM_QV_RECONNECTION_FAILED) {
            driver
                .OnWindow(
                    Entry(42),
                    [&](HWND box) {
                        texts.push_back(ItemText(box, kBoxTextId));
                        ClickItem(box, IDCANCEL);
                    },
                    kBoxTextId)
                .OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDCANCEL); },
                          CQVLogout::kTextId);
        }
        bool done = notice == WM_QV_RECONNECTION_DONE;
        EXPECT_EQ(RunLogout(dialog), done ? 1 : 2);
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(texts, done ? std::vector<std::string>{} : std::vector<std::string>{Entry(55)});
        // The outcome comes from the notice alone, without a call to the logout operation.
        EXPECT_EQ(fakeop::State().logoutCalls, 0);
    }
}

TEST_F(LogoutTest, CancelLeavesTheHushvaultOpen) {
    CQVLogout dialog(nullptr);
    DialogDriver driver;
    driver.OnWindow(Entry(42), [](HWND window) { ClickItem(window, IDCANCEL); },
                    CQVLogout::kTextId);
    // Cancelling gives 2, the same loop result as a failed logout that the user gives up. The call
    // count of 0 tells the two apart.
    EXPECT_EQ(RunLogout(dialog), 2);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(fakeop::State().logoutCalls, 0);
}

} // namespace
