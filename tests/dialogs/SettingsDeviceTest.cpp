// The secure-area page: the slider and its limits, what is refused before a format, and
// how each outcome of the format is reported.
#include "src/dialogs/QVSettingsDevice.h"
#include "src/dialogs/WrongPasswordBox.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"
#include "tests/dialogs/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

using settingstest::AnswerBox;
using settingstest::MoveSlider;

// One MiB in bytes. The fake device takes its sizes in bytes, while the page shows them as MB with
// two decimals, so 64 * kMiB reads "64.00 MB".
constexpr std::uint64_t kMiB = 1048576;

// Each test scripts the fake device first and opens the page afterwards, because the page takes
// its sizes from the device when it is created. The pages are locals of the test bodies and are
// destroyed before host_, their parent window.
class SettingsDeviceTest : public ::testing::Test {
protected:
    // The fake's state is global, so it is reset before the sizes are set. The default device has
    // 64 MiB with a 32 MiB secure area and rounds sizes to units of 1 MiB.
    void SetUp() override {
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        fakeop::State().secureSize = 32 * kMiB;
        fakeop::State().allocationUnit = kMiB;
    }

    // Creates the real dialog window as a child of host_. Changing the device's sizes in the fake
    // afterwards needs a new page, which is why the table tests open one in every round.
    std::unique_ptr<CQVSettingsDevice> OpenPage() {
        auto page = std::make_unique<CQVSettingsDevice>(&host_);
        EXPECT_TRUE(page->Create(CQVSettingsDevice::kTemplateId, &host_));
        return page;
    }

    // Writes straight into the three edits, replacing what they held. The slider is not touched,
    // so a test that needs another size moves it separately.
    static void Type(CQVSettingsDevice& page, const char* password, const char* confirmation,
                     const char* hint) {
        ::SetDlgItemTextA(page, CQVSettingsDevice::kPasswordId, password);
        ::SetDlgItemTextA(page, CQVSettingsDevice::kConfirmationId, confirmation);
        ::SetDlgItemTextA(page, CQVSettingsDevice::kHintId, hint);
    }

    // Reads the position from the control itself, so it shows where the page has put the slider
    // after applying its limit, not the position the test asked for.
    static int Slider(HWND page) {
        return static_cast<int>(
            ::SendMessageA(::GetDlgItem(page, CQVSettingsDevice::kSliderId), TBM_GETPOS, 0, 0));
    }

    // Runs the page's OK while the driver answers its boxes.
    static int RunOK(CQVSettingsDevice& page, DialogDriver& driver) {
        // ProcessOK returns only once its message boxes are answered, so every expected answer has
        // to be queued in the driver before this call. The two checks below catch a box that never
        // appeared or an answer left unused.
        int result = page.ProcessOK();
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_TRUE(driver.Done());
        return result;
    }

    // The fixture's member is built before SetUp runs and outlives the test body, so a page has a
    // living parent window for its whole life.
    settingstest::PageHost host_;
};

// Follows one slider through opening, dragging and release. 32 of 64 MiB gives position 50. The
// maximum keeps 1 MiB back for the public area: 63 / 64 is 98.4 %, truncated to 98.
TEST_F(SettingsDeviceTest, StartsAtTheDevicesShareAndHoldsTheSliderBelowTheMaximum) {
    auto page = OpenPage();
    EXPECT_EQ(Slider(*page), 50);
    EXPECT_EQ(page->MaximumPercent(), 98);
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kTotalSizeId), "64.00 MB");
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kSecureSizeId), "32.00 MB");
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kNewSizeId), "32.00 MB");
    EXPECT_FALSE(settingstest::Shown(*page, CQVSettingsDevice::kMaximumReachedId));

    // Dragged to the end: held at 98 % and the size shown unrounded while dragging.
    MoveSlider(*page, CQVSettingsDevice::kSliderId, 112, SB_THUMBTRACK);
    EXPECT_EQ(Slider(*page), 98);
    EXPECT_TRUE(settingstest::Shown(*page, CQVSettingsDevice::kMaximumReachedId));
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kNewSizeId), "62.72 MB");
    // The device is asked to round only when a drag ends. 98 % of 64 MiB is 62.72 MiB, shown as it
    // is during the drag and rounded up to 63 MiB on release.
    EXPECT_TRUE(fakeop::State().roundRequests.empty());
    // At the end of the drag the size is rounded to the allocation unit.
    MoveSlider(*page, CQVSettingsDevice::kSliderId, 98, SB_ENDSCROLL);
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kNewSizeId), "63.00 MB");
    EXPECT_EQ(fakeop::State().roundRequests.size(), 1u);

    // Moving below the limit has to take the notice away again. 25 % of 64 MiB is exactly 16 MiB,
    // so rounding leaves it unchanged.
    MoveSlider(*page, CQVSettingsDevice::kSliderId, 25, SB_ENDSCROLL);
    EXPECT_FALSE(settingstest::Shown(*page, CQVSettingsDevice::kMaximumReachedId));
    EXPECT_EQ(ItemText(*page, CQVSettingsDevice::kNewSizeId), "16.00 MB");
    RECT bar{};
    ::GetWindowRect(::GetDlgItem(*page, CQVSettingsDevice::kSizeBarId), &bar);
    // The bar has the slider's scale of 112 steps, so 25 % fills 25 / 112 of its height, not a
    // quarter. A bar 224 pixels high would be filled by 50. The division truncates, as in the
    // page.
    EXPECT_EQ(page->BarFill(), (bar.bottom - bar.top) * 25 / 112);
}

// The maximum is the share left after 1 MiB for the public area, truncated: 99 of 100 MiB gives
// 99, and 2047 of 2048 MiB gives 99.95, also 99. Multiplying 100 MiB by 100 already gives
// 10485760000, more than 32 bits hold.
TEST_F(SettingsDeviceTest, LargeAndUnreadDevicesGiveSoundLimits) {
    const struct {
        std::uint64_t total, secure;
        bool readable;
        int slider, maximum;
    } cases[] = {
        {100 * kMiB, 50 * kMiB, true, 50, 99},  // above 42 MiB, where 32 bits overflow
        {2048 * kMiB, 512 * kMiB, true, 25, 99},
        {64 * kMiB, 32 * kMiB, false, 0, 98},   // the area sizes unread: no secure area shown
        {0, 0, true, 0, 0},                     // the capacity unread
    };
    // Every round sets all three fields, so no reset is needed between the cases, and it does so
    // before the page opens and reads them.
    for (const auto& c : cases) {
        fakeop::State().diskSize = c.total;
        fakeop::State().secureSize = c.secure;
        fakeop::State().sizesReadable = c.readable;
        auto page = OpenPage();
        EXPECT_EQ(Slider(*page), c.slider) << c.total;
        EXPECT_EQ(page->MaximumPercent(), c.maximum) << c.total;
        MoveSlider(*page, CQVSettingsDevice::kSliderId, 112, SB_ENDSCROLL);
        // Dragging to the end of the scale must land on the maximum in every case. With a capacity
        // of 0 the slider is held at 0.
        EXPECT_EQ(Slider(*page), c.maximum) << c.total;
    }
}

// The cases also fix the order of the checks. The first row has an empty password too, yet gets
// text 78, so the missing secure area is noticed before the password. An empty password is
// reported before a differing confirmation.
TEST_F(SettingsDeviceTest, RefusesWhatCannotBeFormattedBeforeTheWarning) {
    const struct {
        bool secureArea;
        int slider;
        const char *password, *confirmation;
        UINT text;
        // The control that should have the focus after the box is closed, or 0 where the focus is
        // not checked.
        int focus;
    } cases[] = {
        {false, 0, "", "", 78, 0},                  // no secure area wanted nor present
        {true, 40, "", "", 50, CQVSettingsDevice::kPasswordId},
        {true, 40, "Secret", "secret", 51, CQVSettingsDevice::kConfirmationId},  // case differs
        {true, 40, "Secret", "", 51, CQVSettingsDevice::kConfirmationId},
    };
    for (const auto& c : cases) {
        fakeop::State().securePartition = c.secureArea;
        auto page = OpenPage();
        EXPECT_EQ(page->DeviceState(), c.secureArea ? CQVSettingsDevice::kHasSecureArea
                                                    : CQVSettingsDevice::kNoSecureArea);
        // The fake still reports a 32 MiB secure size in the first case, so the slider has to be
        // moved to 0 to ask for no secure area.
        MoveSlider(*page, CQVSettingsDevice::kSliderId, c.slider, SB_ENDSCROLL);
        Type(*page, c.password, c.confirmation, "");
        DialogDriver driver;
        AnswerBox(driver, c.text, IDOK);
        EXPECT_EQ(RunOK(*page, driver), CQVSettingsDevice::kStay) << c.text;
        if (c.focus) {
            EXPECT_EQ(::GetDlgCtrlID(::GetFocus()), c.focus) << c.text;
        }
    }
    // The fake is not reset within the loop, so this one check covers all four cases.
    EXPECT_EQ(fakeop::State().formatCalls.load(), 0);
}

// With a secure area present, position 0 is a request to remove it: box 63 asks, 62 warns of the
// erasure and 64 reports success. Without a secure area the same position would be refused with
// text 78, so the test depends on the fake having one after its reset. No password is typed for
// this format.
TEST_F(SettingsDeviceTest, NoSecureAreaIsAskedForAndFormattedWithoutOne) {
    for (int answer : {IDCANCEL, IDOK}) {
        // The reset empties formatSizes, so each answer is judged by its own calls. It also drops
        // the sizes from SetUp, so the capacity is set again.
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        auto page = OpenPage();
        MoveSlider(*page, CQVSettingsDevice::kSliderId, 0, SB_ENDSCROLL);
        DialogDriver driver;
        AnswerBox(driver, 63, answer);
        if (answer == IDOK) {
            AnswerBox(driver, 62, IDOK);
            AnswerBox(driver, 64, IDOK);
        }
        int result = RunOK(*page, driver);
        EXPECT_EQ(result, answer == IDOK ? CQVSettingsDevice::kFormatted
                                         : CQVSettingsDevice::kStay);
        EXPECT_EQ(fakeop::State().formatSizes,
                  answer == IDOK ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{});
    }
}

// kDeclined is kept apart from kStay: the settings dialog treats it as a cancel, while kStay
// leaves the page open for another try.
TEST_F(SettingsDeviceTest, ADeclinedEraseWarningFormatsNothingAndIsACancel) {
    auto page = OpenPage();
    Type(*page, "secret", "secret", "the hint");
    DialogDriver driver;
    AnswerBox(driver, 62, IDCANCEL);
    EXPECT_EQ(RunOK(*page, driver), CQVSettingsDevice::kDeclined);
    EXPECT_EQ(fakeop::State().formatCalls.load(), 0);
}

// Result 18 counts as a finished format although it has a text of its own: the page reports
// kFormatted, forgets the wrong password and clears its password edit. After 3 and -1 the password
// and the count are kept.
TEST_F(SettingsDeviceTest, EachFormatOutcomeIsReportedAsItIs) {
    const struct {
        int result;
        UINT text;
        int pageResult;
    } cases[] = {
        {0, 64, CQVSettingsDevice::kFormatted},
        {18, 92, CQVSettingsDevice::kFormatted},  // formatted; only the hint was not stored
        {3, 56, CQVSettingsDevice::kStay},
        {-1, 56, CQVSettingsDevice::kStay},
    };
    for (const auto& c : cases) {
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        fakeop::State().allocationUnit = kMiB;
        // The lambda refers to the current row, which lives until the test ends, so it is valid
        // whenever ProcessOK calls it. The next reset replaces it.
        fakeop::State().format = [&c](CWnd*, std::uint32_t) { return c.result; };
        // One wrong password counted by the program before: a finished format forgets it.
        CWrongPasswordBox::ResetCounter();
        {
            // The counter is shared by the whole program and rises when a real box is run, here
            // answered with Cancel. The inner scope ends this driver before the one for the page
            // is created.
            CWrongPasswordBox wrong(nullptr);
            wrong.Prepare(0);
            DialogDriver driver;
            AnswerBox(driver, 52, IDCANCEL);
            wrong.DoModal();
            ASSERT_EQ(CWrongPasswordBox::Counter(), 1u);
        }
        auto page = OpenPage();
        MoveSlider(*page, CQVSettingsDevice::kSliderId, 30, SB_ENDSCROLL);
        Type(*page, "secret", "secret", "the hint");
        DialogDriver driver;
        AnswerBox(driver, 62, IDOK);
        AnswerBox(driver, c.text, IDOK);
        EXPECT_EQ(RunOK(*page, driver), c.pageResult) << c.result;
        EXPECT_EQ(CWrongPasswordBox::Counter(),
                  c.pageResult == CQVSettingsDevice::kFormatted ? 0u : 1u);

        const fakeop::Script& script = fakeop::State();
        // Stops the test if the format did not run exactly once, because the lines below read
        // element 0 of the recorded calls.
        ASSERT_EQ(script.formatCalls.load(), 1) << c.result;
        // 30 % of 64 MiB is 19.2 MiB, rounded up to whole units.
        EXPECT_EQ(script.formatSizes[0], 20 * kMiB);
        EXPECT_EQ(script.passwords[0], "secret");
        EXPECT_EQ(script.hints[0], "the hint");
        // The first attempt asks for the volume to be unmounted. Only the retry after result 7
        // goes without it.
        EXPECT_TRUE(script.unmountFirst[0]);
        // The edit is emptied only after a finished format. After a failure the password stays, so
        // OK can be tried again.
        bool cleared = ItemText(*page, CQVSettingsDevice::kPasswordId).empty();
        EXPECT_EQ(cleared, c.pageResult == CQVSettingsDevice::kFormatted) << c.result;
    }
}

// Result 7 brings up box 90. OK starts a second format with unmountFirst false, and Cancel leaves
// the page open after the single attempt.
TEST_F(SettingsDeviceTest, ADeviceInUseIsOfferedOneFormatWithoutTheVolumeLock) {
    for (int answer : {IDOK, IDCANCEL}) {
        fakeop::Reset();
        fakeop::State().diskSize = 64 * kMiB;
        int calls = 0;
        // Only the first call reports 7. The counter is declared inside the loop, so each answer
        // begins with a failing first call.
        fakeop::State().format = [&calls](CWnd*, std::uint32_t) { return ++calls == 1 ? 7 : 0; };
        auto page = OpenPage();
        MoveSlider(*page, CQVSettingsDevice::kSliderId, 30, SB_ENDSCROLL);
        Type(*page, "secret", "secret", "");
        DialogDriver driver;
        AnswerBox(driver, 62, IDOK);
        AnswerBox(driver, 90, answer);
        if (answer == IDOK)
            AnswerBox(driver, 64, IDOK);
        int result = RunOK(*page, driver);
        if (answer == IDOK) {
            EXPECT_EQ(result, CQVSettingsDevice::kFormatted);
            EXPECT_EQ(fakeop::State().unmountFirst, (std::vector<bool>{true, false}));
        } else {
            EXPECT_EQ(result, CQVSettingsDevice::kStay);
            EXPECT_EQ(fakeop::State().unmountFirst, (std::vector<bool>{true}));
        }
    }
}

} // namespace
