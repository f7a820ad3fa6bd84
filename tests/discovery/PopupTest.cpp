// The pop-up suppressor against the simulated system pop-ups.
#include "platform/Clock.h"
#include "platform/SimulatedNotifications.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/devices/DevicePollWinHID.h"
#include "source/devices/SystemPopupSuppressor.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Polls every 10 ms until the presence of a top-level window with this title equals present, so
// one helper serves both the wait for a pop-up and the wait for its end. It returns false once
// more than ten minutes have passed.
bool WaitForWindow(const char* title, bool present) {
    DWORD start = platform::GetTickCount();
    while ((::FindWindowA(nullptr, title) != nullptr) != present) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32.
        if (platform::GetTickCount() - start > 600000)
            return false;
        platform::Sleep(10);
    }
    return true;
}

TEST(PopupSuppressor, ClosesEachPopupOfAReattachment) {
    struct Case {
        const char* title;
        const char* mode;
        bool withNo;
    };
    const Case cases[] = {
        {CSystemPopupSuppressor::kSettingsTitle, "no", true},    // only a click on "&No"
        {CSystemPopupSuppressor::kSettingsTitle, "close", true}, // closes at once
        {CSystemPopupSuppressor::kUnsafeTitle, "close", false},
        {CSystemPopupSuppressor::kWizardTitle, "close", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.mode);
        platform::simulated::RaisePopup(c.title, c.mode, c.withNo, 0);
        ASSERT_TRUE(WaitForWindow(c.title, true));
        EXPECT_TRUE(CSystemPopupSuppressor::Instance()->ClosePopups());
        EXPECT_TRUE(WaitForWindow(c.title, false));
    }
    // With every pop-up of the loop gone there is nothing left to close, so the result turns
    // false; this gives the true results above their meaning.
    EXPECT_FALSE(CSystemPopupSuppressor::Instance()->ClosePopups());
}

TEST(PopupSuppressor, GivesUpOnAPopupThatNeverCloses) {
    const char* title = CSystemPopupSuppressor::kWizardTitle;
    platform::simulated::RaisePopup(title, "never", false, 0);
    ASSERT_TRUE(WaitForWindow(title, true));
    // True does not mean that the window is gone: it is still found right after the call.
    EXPECT_TRUE(CSystemPopupSuppressor::CloseWindowsTitled(title, false));
    HWND stubborn = ::FindWindowA(nullptr, title);
    ASSERT_NE(stubborn, nullptr);
    ::PostMessageA(stubborn, WM_APP, 0, 0);
    // A window left behind with this title would disturb the other test's waits and its last
    // ClosePopups.
    EXPECT_TRUE(WaitForWindow(title, false));
}

TEST(PopupSuppressor, AnEmptyTitleMatchesNoWindow) {
    SDKInit(); // the poller's window has an empty text
    HWND untitled = ::FindWindowA(nullptr, "");
    // Without a window found here, the false result below would prove nothing.
    ASSERT_NE(untitled, nullptr);
    EXPECT_FALSE(CSystemPopupSuppressor::CloseWindowsTitled("", false));
    EXPECT_NE(::FindWindowA(CDevicePollWinHID::kClassName, nullptr), nullptr);
    SDKFini();
}

TEST(PopupSuppressor, TheUnsafeRemovalTitleHasADefault) {
    EXPECT_FALSE(CSystemPopupSuppressor::Instance()->Title().empty());
}

} // namespace
