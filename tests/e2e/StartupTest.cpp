// The program's start: its run copy, the splash and the wait for a device, one instance.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

namespace {

using namespace e2e;

const char kSplash[] = ""; // the splash has no caption
constexpr int kBoxText = 1086;

TEST(Startup, WithoutADeviceTheSplashGivesUpAfterFifteenSeconds) {
    TestMachine machine;
    Program program(machine);
    HWND splash = program.WaitForDialog(kSplash);
    Screenshot(splash, "splash");
    HWND box = program.WaitForDialogShowing("Tessary", kBoxText, "No Stashdrive was found.");
    Screenshot(box, "no-device");
    Click(box, IDOK);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Startup, StartedElsewhereItRunsFromItsCopy) {
    TestMachine machine;
    ::DeleteFileA(RunCopyPath().c_str());
    Program program(machine, true);
    HWND splash = program.WaitForDialog(kSplash);
    ASSERT_NE(splash, nullptr);
    EXPECT_NE(::GetFileAttributesA(RunCopyPath().c_str()), INVALID_FILE_ATTRIBUTES);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(splash, &pid);
    EXPECT_EQ(pid, program.ProcessId()); // the copy, started by the first process
}

TEST(Startup, ASecondStartWithNoDialogToRaiseSaysSoAndEnds) {
    TestMachine machine;
    Program first(machine);
    ASSERT_NE(first.WaitForDialog(kSplash), nullptr);
    Program second(machine);
    HWND box = second.WaitForDialogShowing("Error", 0xFFFF, "Tessary already running.");
    Screenshot(box, "already-running");
    Click(box, IDOK);
    EXPECT_TRUE(WaitFor([&] { return second.FindDialog("Error") == nullptr; }));
}

} // namespace
