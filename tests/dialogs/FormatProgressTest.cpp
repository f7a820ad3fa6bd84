// The format progress dialog and its worker: the dialog follows the facade's messages,
// stays responsive, and ends only once the worker's thread has ended, with its result.
#include "platform/Clock.h"
#include "src/dialogs/QVFormatProgress.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

using dialogtest::Entry;

// Bounds the worker's wait, so a test whose gate is never opened fails instead of hanging.
constexpr DWORD kGateLimitMs = 30000;

// An event the test opens once it has seen what it waits for; the worker waits on it.
class Gate {
public:
    // Manual reset and closed at first: once opened it stays open, so an Open before the Wait is
    // not lost.
    Gate() : event_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Gate() { ::CloseHandle(event_); }
    void Open() { ::SetEvent(event_); }
    // False on a timeout, which the workers' EXPECT_TRUE reports.
    bool Wait() { return platform::WaitForSingleObject(event_, kGateLimitMs) == WAIT_OBJECT_0; }

private:
    HANDLE event_;
};

// Gives 0 when the dialog has no such bar, since a message to a null window returns 0.
int BarPosition(HWND dialog) {
    return static_cast<int>(
        ::SendMessageA(::GetDlgItem(dialog, CQVFormatProgress::kProgressId), PBM_GETPOS, 0, 0));
}

class FormatProgressTest : public ::testing::Test {
protected:
    void SetUp() override { fakeop::Reset(); }
};

// Holds the worker at a gate after its last report. The driver waits for the expected bar
// position, checks at a later tick that the dialog is still open, and then opens the gate; DoModal
// may return only after that.
TEST_F(FormatProgressTest, EndsWithTheWorkersResultOnlyOnceTheWorkerHasEnded) {
    // Success: progress, then done; failure: the facade's error with its code.
    const struct {
        int result;
        bool done;
        // Each worker reports 40 first: done then fills the bar to 100, while an error leaves it
        // at 40.
        int bar;
    } cases[] = {{0, true, 100}, {7, false, 40}, {-1, false, 40}, {3, false, 40}};
    for (const auto& c : cases) {
        fakeop::Reset();
        // Declared before the dialog, so the gate and the flag outlive the worker that uses them
        // by reference.
        Gate seen;
        bool workerReturned = false;
        fakeop::State().format = [&](CWnd*, std::uint32_t) {
            QVOp* op = QVOp::GetInstance();
            op->progress(40);
            if (c.done) {
                op->opDone();
            } else {
                op->opError(c.result, "");
            }
            QVOp::ReleaseInstance();
            EXPECT_TRUE(seen.Wait());
            workerReturned = true;
            return c.result;
        };
        int barWhileWorkerWaits = -1;
        bool openWhileWorkerWaits = false;
        CQVFormatProgress dialog(nullptr);
        ASSERT_TRUE(dialog.Start("secret", "hint", 1 << 20, true));
        DialogDriver driver;
        // The driver's steps run while the worker waits: the dialog did not block its thread.
        driver.OnWindow(Entry(38), [](HWND) {})
            .Then([&] {
                HWND window = FindThreadWindow(Entry(38));
                // The reports are posted, so the window can be there before the bar has moved; the
                // step polls until it has.
                if (!window || BarPosition(window) != c.bar)
                    return false;
                // Let the facade's last message and a few timer rounds pass.
                return true;
            })
            .Then([&] {
                HWND window = FindThreadWindow(Entry(38));
                // A dialog that closed on the done or error message would be gone by this tick and
                // leave -1 here.
                barWhileWorkerWaits = window ? BarPosition(window) : -1;
                openWhileWorkerWaits = window != nullptr;
                // Opened whatever was found, so that the worker can end and the checks below can
                // report.
                seen.Open();
                return true;
            });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.result;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        // Set just before the worker returns, so true here means DoModal outlasted the script's
        // call.
        EXPECT_TRUE(workerReturned) << c.result;
        EXPECT_TRUE(openWhileWorkerWaits) << c.result;
        EXPECT_EQ(barWhileWorkerWaits, c.bar) << c.result;
        // Zero shows that each GetInstance was paired with a release.
        EXPECT_EQ(fakeop::State().references.load(), 0) << c.result;
    }
}

// A size of 0 asks for a format without secure area, for which the facade must get an empty
// password and hint; the other rows must arrive unchanged.
TEST_F(FormatProgressTest, PassesTheRequestAndWipesPasswordAndHint) {
    const struct {
        const char* password;
        const char* hint;
        std::uint32_t size;
        bool busyCheck;
    } cases[] = {{"sixteen-chars-pw", "a hint that is longer than a short text", 5u << 20, true},
                 {"pw", "h", 1u, false},
                 {"", "", 0u, true}};
    for (const auto& c : cases) {
        fakeop::Reset();
        CQVFormatProgress dialog(nullptr);
        ASSERT_TRUE(dialog.Start(c.password, c.hint, c.size, c.busyCheck));
        EXPECT_EQ(dialog.DoModal(), 0);
        // Fetched after the run, as the Reset above replaced the script.
        fakeop::Script& seen = fakeop::State();
        ASSERT_EQ(seen.formatSizes.size(), 1u);
        EXPECT_EQ(seen.formatSizes[0], c.size);
        EXPECT_EQ(seen.passwords[0], c.size ? c.password : "");
        EXPECT_EQ(seen.hints[0], c.size ? c.hint : "");
        EXPECT_EQ(seen.unmountFirst[0], c.busyCheck);
        // With size 0 the recorded buffers belonged to a local of FormatWithoutSecurePartition
        // that no longer exists, so they are not read.
        if (c.size) {
            EXPECT_TRUE(fakeop::Wiped(seen.lastPasswordBuffer, seen.lastPasswordLength));
            EXPECT_TRUE(fakeop::Wiped(seen.lastHintBuffer, seen.lastHintLength));
        }
    }
}

// Start and DoModal form a pair: each run needs its own Start, and a DoModal without one returns
// kNotStarted.
TEST_F(FormatProgressTest, SecondRunOnTheSameDialogStartsAfresh) {
    // The first run ends busy, the second completes and fills the bar again.
    Gate seen;
    int call = 0;
    fakeop::State().format = [&](CWnd*, std::uint32_t) {
        QVOp* op = QVOp::GetInstance();
        int result = ++call == 1 ? 7 : 0;
        if (result) {
            // Done comes before the error on purpose: the run must still end with 7 although the
            // format itself reported its end.
            op->opDone();
            op->opError(result, "");
        } else {
            op->progress(10);
            op->opDone();
            // Holds the second run open until the driver has seen the full bar; the first run has
            // no gate and needs no driver.
            EXPECT_TRUE(seen.Wait());
        }
        QVOp::ReleaseInstance();
        return result;
    };
    CQVFormatProgress dialog(nullptr);
    ASSERT_TRUE(dialog.Start("pw", "", 1 << 20, true));
    EXPECT_EQ(dialog.DoModal(), 7);
    ASSERT_TRUE(dialog.Start("pw", "", 1 << 20, false));
    DialogDriver driver;
    driver.Then([&] {
        HWND window = FindThreadWindow(Entry(38));
        if (!window || BarPosition(window) != 100)
            return false;
        seen.Open();
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_EQ(call, 2);
    // One flag for each run, in order: the second Start's false must replace the first one's true.
    EXPECT_EQ(fakeop::State().unmountFirst, (std::vector<bool>{true, false}));
    // Without a new start there is nothing to wait for.
    EXPECT_EQ(dialog.DoModal(), CQVFormatProgress::kNotStarted);
}

// The inner block destroys a started dialog that was never run. Its worker has to end without
// calling the format and give back its reference before the counts are read.
TEST_F(FormatProgressTest, SecondStartIsRefusedAndAnUnrunDialogEndsItsWorkerWithoutFormatting) {
    {
        CQVFormatProgress dialog(nullptr);
        ASSERT_TRUE(dialog.Start("pw", "", 1 << 20, true));
        EXPECT_FALSE(dialog.Start("pw", "", 1 << 20, true));
    }
    EXPECT_EQ(fakeop::State().formatCalls.load(), 0);
    EXPECT_EQ(fakeop::State().references.load(), 0);
    CQVFormatProgress never(nullptr);
    EXPECT_EQ(never.DoModal(), CQVFormatProgress::kNotStarted);
}

// The gate keeps the format unfinished while the keys and commands arrive, so a dialog that closes
// early was closed by one of them.
TEST_F(FormatProgressTest, KeysAndCloseCommandsDoNothing) {
    Gate tried;
    fakeop::State().format = [&](CWnd*, std::uint32_t) {
        EXPECT_TRUE(tried.Wait());
        return 0;
    };
    bool openAfterKeys = false;
    CQVFormatProgress dialog(nullptr);
    ASSERT_TRUE(dialog.Start("pw", "", 1 << 20, true));
    DialogDriver driver;
    driver.OnWindow(Entry(38), [](HWND window) {
              // Keys go to the focused control, as real ones would, or to the dialog when nothing
              // has the focus.
              HWND focus = ::GetFocus();
              HWND target = focus ? focus : window;
              // Posted keys pass through the modal loop's keyboard handling; the sent messages
              // below reach the window procedure directly.
              for (WPARAM key : {VK_ESCAPE, VK_RETURN})
                  ::PostMessageA(target, WM_KEYDOWN, key, 0);
              ::PostMessageA(target, WM_SYSKEYDOWN, VK_F4, 1 << 29);
              ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
              ::SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
              ::SendMessageA(window, WM_CLOSE, 0, 0);
              ::SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
              ::SendMessageA(window, WM_COMMAND, IDOK, 0);
          })
        .Then([] { return true; })
        .OnWindow(Entry(38), [&](HWND) {
            // Timer messages come after waiting posted ones, so the keys have been handled by the
            // time this step runs.
            openAfterKeys = true;
            tried.Open();
        });
    // The worker's 0, not the IDOK or IDCANCEL that the commands carried.
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_TRUE(openAfterKeys);
}

} // namespace
