// The wrong-password boxes: the program's own count for old devices, the device's count for
// new ones, their texts, buttons and results.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/WrongPasswordBox.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"

#include <gtest/gtest.h>

namespace {

// Each test queues steps on a DialogDriver, opens a modal box and then checks what the steps
// recorded while it was up. RunBox does this for the two table-driven tests, and the last test
// drives both kinds of box through a base pointer. The program's count is static and the fake
// device's answers are global, so the fixture resets both before each test.
constexpr int kTextId = 1086;

using dialogtest::Entry;

struct Seen {
    std::string text;
    std::string second;
    bool okShown = false;
};

// Runs a prepared box, notes what it shows and clicks button `click`.
INT_PTR RunBox(CWrongPasswordBox& box, int changePassword, int click, Seen& seen) {
    box.Prepare(changePassword);
    DialogDriver driver;
    driver.OnWindow(Entry(35), [&](HWND window) {
        // Everything is read before the click, because the click ends the box and its controls go
        // with it.
        seen.text = ItemText(window, kTextId);
        seen.second = ItemText(window, IDCANCEL);
        seen.okShown = ItemVisible(window, IDOK);
        ClickItem(window, click);
    });
    INT_PTR result = box.DoModal();
    // An ASSERT macro cannot be used here, since it returns void and this function has to give
    // back the result.
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    return result;
}

class WrongPasswordBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeop::Reset();
        CWrongPasswordBox::ResetCounter();
    }
};

TEST_F(WrongPasswordBoxTest, FifthBoxOfTheRunEndsTheAttemptsWhateverFailedBefore) {
    // The first box follows a failed password change, the rest failed logins.
    const struct {
        int changePassword;
        UINT text;
        const char* second;
        // The same button, IDCANCEL, ends every box in this table, yet the result is 1 while
        // another try is offered and 2 once the attempts are used up.
        INT_PTR result;
        bool exhausted;
    } boxes[] = {{1, 84, "Try Again", 1, false},
                 {0, 52, "Try Again", 1, false},
                 {0, 52, "Try Again", 1, false},
                 {0, 52, "Try Again", 1, false},
                 {0, 53, "   OK   ", 2, true}};
    unsigned shown = 0;
    for (const auto& b : boxes) {
        // Each row gets a new box, so only the static counter carries the count from one to the
        // next: 1 after the first row, 5 after the last.
        CWrongPasswordBox box(nullptr);
        Seen seen;
        EXPECT_EQ(RunBox(box, b.changePassword, IDCANCEL, seen), b.result) << shown;
        ++shown;
        EXPECT_EQ(seen.text, Entry(b.text)) << shown;
        EXPECT_EQ(seen.second, b.second) << shown;
        EXPECT_FALSE(seen.okShown) << shown;
        EXPECT_EQ(box.IsExhausted(), b.exhausted) << shown;
        EXPECT_EQ(CWrongPasswordBox::Counter(), shown);
    }
    EXPECT_EQ(Entry(52), "Incorrect password.");
    CWrongPasswordBox::ResetCounter();
    EXPECT_FALSE(CWrongPasswordBox(nullptr).IsExhausted());
}

TEST_F(WrongPasswordBoxTest, DeviceCountChoosesTextButtonsAndResult) {
    auto attempts = [](int remaining) {
        CString text;
        text.Format(LoadBoxString(87), remaining, remaining);
        return text.str();
    };
    const struct {
        // The count is named only at 2 and 1, and at 1 it wins even over a failed password change.
        // 3 and -1 give the plain text, and 0 ends the attempts whichever button is clicked.
        int remaining;
        int changePassword;
        std::string text;
        bool okShown;
        const char* second;
        int click;
        INT_PTR result;
        bool exhausted;
    } cases[] = {{3, 0, Entry(52), false, "Try Again", IDCANCEL, 1, false},
                 {2, 0, attempts(2), false, "Try Again", IDCANCEL, 1, false},
                 {1, 1, attempts(1), false, "Try Again", IDCANCEL, 1, false},
                 {-1, 0, Entry(52), false, "Try Again", IDCANCEL, 1, false},
                 {-2, 1, Entry(84), false, "Try Again", IDCANCEL, 1, false},
                 {0, 0, Entry(88), true, "Cancel", IDOK, 1, true},
                 {0, 0, Entry(88), true, "Cancel", IDCANCEL, 2, true}};
    for (const auto& c : cases) {
        // Set before the box exists, so the answer is in place whenever the box asks for it.
        fakeop::State().remainingAttempts = {c.remaining};
        CDeviceWrongPasswordBox box(nullptr);
        Seen seen;
        EXPECT_EQ(RunBox(box, c.changePassword, c.click, seen), c.result) << c.remaining;
        EXPECT_EQ(seen.text, c.text) << c.remaining;
        EXPECT_EQ(seen.okShown, c.okShown) << c.remaining;
        EXPECT_EQ(seen.second, c.second) << c.remaining;
        EXPECT_EQ(box.IsExhausted(), c.exhausted) << c.remaining;
    }
    EXPECT_NE(attempts(2).find("2 more times"), std::string::npos);
    // The device counts; the program's count is left alone.
    EXPECT_EQ(CWrongPasswordBox::Counter(), 0u);
}

TEST_F(WrongPasswordBoxTest, EscapeAndCloseLeaveEitherBoxOpen) {
    fakeop::State().remainingAttempts = {0};
    CWrongPasswordBox counting(nullptr);
    CDeviceWrongPasswordBox device(nullptr);
    // The casts give both list elements one type, without which the braced list's type could not
    // be deduced.
    for (CWrongPasswordBox* box : {static_cast<CWrongPasswordBox*>(&counting), static_cast<CWrongPasswordBox*>(&device)}) {
        box->Prepare(0);
        bool stillOpen = false;
        DialogDriver driver;
        driver.OnWindow(Entry(35), [](HWND window) {
                  // Escape goes to the focused control, as a real key press would, or to the box
                  // itself when nothing has the focus.
                  HWND focus = ::GetFocus();
                  ::PostMessageA(focus ? focus : window, WM_KEYDOWN, VK_ESCAPE, 0);
                  ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                  ::SendMessageA(window, WM_CLOSE, 0, 0);
              })
            .Then([] { return true; })
            .OnWindow(Entry(35), [&](HWND window) {
                // Reached only if a box with this title is still found after all three closing
                // attempts; the click then lets DoModal return.
                stillOpen = true;
                ClickItem(window, IDCANCEL);
            });
        box->DoModal();
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_TRUE(stillOpen);
    }
}

} // namespace
