// The program's start: its run copy, the splash and the wait for a device, one instance.
#include "tests/e2e/Harness.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace e2e;

const char kSplash[] = ""; // the splash has no caption
constexpr int kBoxText = 1086;

TEST(Startup, WithoutADeviceTheSplashGivesUpAfterFifteenSeconds) {
    TestMachine machine(5); // the fifteen seconds pass in three
    Program program(machine);
    HWND splash = program.WaitForDialog(kSplash);
    Screenshot(splash, "splash");
    HWND box = program.WaitForDialogShowing("Tessary", kBoxText, "No Stashdrive was found.");
    Screenshot(box, "no-device");
    Click(box, IDOK);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// Windows versions the program does not run on: it says so before it looks for a device.
TEST(Startup, AnUnsupportedWindowsIsRefused) {
    for (const char* windows : {"win95", "nt40"}) {
        TestMachine machine;
        Program program(machine, false, "", windows);
        HWND box = program.WaitForDialogShowing("Error", 0xFFFF, "does not support this version");
        Screenshot(box, std::string("unsupported-") + windows);
        Click(box, IDOK);
        EXPECT_EQ(program.WaitForExit(), 0) << windows;
    }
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

namespace {

DWORD WINAPI TakeAndAbandon(LPVOID handle) {
    *static_cast<HANDLE*>(handle) = ::CreateMutexA(nullptr, TRUE, "Tessary");
    return 0; // ends owning it: the mutex is abandoned
}

// An instance that crashed left the mutex abandoned: the next start takes it over.
TEST(Startup, AnAbandonedMutexCountsAsTaken) {
    TestMachine machine;
    HANDLE mutex = nullptr;
    HANDLE thread = ::CreateThread(nullptr, 0, TakeAndAbandon, &mutex, 0, nullptr);
    ASSERT_EQ(::WaitForSingleObject(thread, kWindowLimitMs), WAIT_OBJECT_0);
    ::CloseHandle(thread);
    ASSERT_NE(mutex, nullptr);
    Program program(machine);
    EXPECT_NE(program.WaitForDialog(kSplash), nullptr);
    EXPECT_EQ(program.FindDialog("Error"), nullptr);
    ::CloseHandle(mutex);
}

// Another program's window titled like one of ours is never raised as the running instance.
TEST(Startup, ASecondStartRaisesNoWindowOfAnotherProgram) {
    TestMachine machine;
    HWND stranger = ::CreateWindowA("#32770", "Warning", WS_POPUP | WS_VISIBLE, 10, 10, 100, 50,
                                    nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(stranger, nullptr);
    Program first(machine);
    ASSERT_NE(first.WaitForDialog(kSplash), nullptr);
    Program second(machine);
    HWND box = second.WaitForDialogShowing("Error", 0xFFFF, "Tessary already running.");
    Click(box, IDOK);
    ::DestroyWindow(stranger);
}

// A run copy that cannot be started (here a newer file that is no program) is reported.
TEST(Startup, ARunCopyThatDoesNotStartIsReported) {
    TestMachine machine;
    char carrier[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableA("TESSARY_E2E_NEWER_CARRIER", carrier, MAX_PATH), 0u);
    // Also as the first test of its process, before any run made the run copy's folder.
    std::string runCopy = RunCopyPath();
    ::SHCreateDirectoryExA(nullptr, runCopy.substr(0, runCopy.find_last_of('\\')).c_str(), nullptr);
    ::SetFileAttributesA(runCopy.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(::CopyFileA(carrier, runCopy.c_str(), FALSE));
    {
        Program program(machine, true);
        HWND box = program.WaitForDialogShowing("Error", 0xFFFF, "Error - The application");
        Screenshot(box, "run-copy-failed");
        Click(box, IDOK);
        program.WaitForExit();
    }
    ::DeleteFileA(RunCopyPath().c_str());
}

} // namespace
