// The shell services, checked by readers of their own: lnkinfo for the shortcuts, the bytes
// of desktop.ini, the messages the Explorer windows receive.
#include "src/services/ShellHelper.h"
#include "platform/Clock.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/MessagePump.h"
#include "res/resource.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Single quotes keep a path with blanks together, as RunUnixCommand already wraps the command in
// double ones. Error output is part of the result, so a missing lnkinfo shows up in the failure
// text.
std::string LnkInfo(const std::string& shortcut) {
    return apptest::RunUnixCommand("lnkinfo '" + apptest::UnixPath(shortcut) + "'");
}

// COM is initialised once for the suite, on the thread that runs the tests. TearDown deletes both
// shell folder values even after a failed assertion, so no scratch path stays in the user's
// registry.
class Shell : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CoInitialize(nullptr); }
    static void TearDownTestSuite() { CoUninitialize(); }
    void TearDown() override {
        apptest::SetShellFolder("AppData", "");
        apptest::SetShellFolder("Desktop", "");
    }
};

TEST_F(Shell, ShellFoldersAreCheckedForTypeAndLength) {
    std::string folder = apptest::ScratchFolder("shellfolders");
    apptest::SetShellFolder("AppData", folder);
    EXPECT_EQ(folder, ShellHelper().GetShellFolder("AppData"));

    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // Two entries have the wrong type. The other two are strings that are too long: 3 + 270 = 273
    // characters, and 260, which fills MAX_PATH and leaves no room for a terminator.
    const struct {
        DWORD type;
        std::string data;
    } refused[] = {{REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
                   {REG_BINARY, "C:\\binary"},
                   {REG_SZ, "C:\\" + std::string(270, 'a')},
                   {REG_SZ, std::string(260, 'b')}};
    for (const auto& entry : refused) {
        HKEY key = nullptr;
        // Only "Shell Folders" is overwritten, so the good value SetShellFolder left in "User
        // Shell Folders" must not be picked up instead.
        RegCreateKeyExA(HKEY_CURRENT_USER,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        // The size leaves out the terminator, so the strings are stored without one, and the
        // reader cannot count on finding it.
        RegSetValueExA(key, "AppData", 0, entry.type,
                       reinterpret_cast<const BYTE*>(entry.data.data()),
                       static_cast<DWORD>(entry.data.size()));
        RegCloseKey(key);
        EXPECT_EQ("", ShellHelper().GetShellFolder("AppData"))
            << entry.type << " " << entry.data.size();
        // A refused value leads to the temporary folder for application data, but the Quick Launch
        // shortcut has no such fallback and fails.
        EXPECT_EQ(temp, ShellHelper().GetAppDataFolder());
        EXPECT_FALSE(ShellHelper().CreateQuickLaunchShortcut("C:\\Tessary.exe"));
    }
    apptest::SetShellFolder("AppData", "");
    EXPECT_EQ(temp, ShellHelper().GetAppDataFolder());
    EXPECT_FALSE(ShellHelper().DeleteQuickLaunchShortcut());
}

TEST_F(Shell, ShortcutsCarryTargetFolderArgumentsAndDescription) {
    std::string folder = apptest::ScratchFolder("shortcuts");
    std::string target = folder + "\\program\\Tessary.exe";
    CreateDirectoryA((folder + "\\program").c_str(), nullptr);
    apptest::WriteWholeFile(target, "MZ");
    // Both folders point into the scratch folder, so the shortcuts never reach the real desktop or
    // Quick Launch bar.
    apptest::SetShellFolder("Desktop", folder);
    apptest::SetShellFolder("AppData", folder);
    // CreateDirectoryA makes one level at a time, so the parents come first.
    CreateDirectoryA((folder + "\\Microsoft").c_str(), nullptr);
    CreateDirectoryA((folder + "\\Microsoft\\Internet Explorer").c_str(), nullptr);
    CreateDirectoryA((folder + "\\Microsoft\\Internet Explorer\\Quick Launch").c_str(), nullptr);

    ShellHelper shell;
    // The drive letter decides both where the shortcut lies, the root of C:, and the argument it
    // passes to the program.
    ASSERT_TRUE(shell.CreateLogoutShortcut('C', target));
    ASSERT_TRUE(shell.CreateDesktopShortcut(target));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\Tessary.lnk").c_str()));
    ASSERT_TRUE(shell.CreateQuickLaunchShortcut(target));
    const struct {
        std::string path;
        const char* arguments;
    } shortcuts[] = {
        {"C:\\Logout Hushvault.lnk", "C"},
        {folder + "\\Tessary.lnk", nullptr},
        {folder + "\\Microsoft\\Internet Explorer\\Quick Launch\\Tessary.lnk", nullptr}};
    for (const auto& shortcut : shortcuts) {
        std::string info = LnkInfo(shortcut.path);
        // The labels and tabs are lnkinfo's own output layout, so these checks depend on that
        // tool's format.
        EXPECT_NE(std::string::npos, info.find("Description\t\t\t: Tessary Security Application"))
            << shortcut.path << "\n"
            << info;
        EXPECT_NE(std::string::npos, info.find("Working directory\t\t: " + folder + "\\program"))
            << info;
        if (shortcut.arguments)
            EXPECT_NE(std::string::npos,
                      info.find(std::string("Command line arguments\t\t: ") + shortcut.arguments))
                << info;
        else
            EXPECT_EQ(std::string::npos, info.find("Command line arguments\t\t: C")) << info;
    }
    EXPECT_TRUE(shell.DeleteDesktopShortcut());
    EXPECT_TRUE(shell.DeleteQuickLaunchShortcut());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((folder + "\\Tessary.lnk").c_str()));
    // This one lies in the drive's root, outside the scratch folder, so the next run's clean-up
    // would not remove it.
    DeleteFileA("C:\\Logout Hushvault.lnk");
}

TEST_F(Shell, TooLongShortcutPathFailsCleanly) {
    std::string folder = apptest::ScratchFolder("longlink");
    // The name alone is longer than MAX_PATH, whatever the folder's length.
    std::string path = folder + "\\" + std::string(300, 'x') + ".lnk";
    EXPECT_FALSE(ShellHelper().CreateShortcut(path, "C:\\Tessary.exe", "d", ""));
}

TEST_F(Shell, DesktopIniIsWrittenWholeOnceAndLeavesNoTail) {
    const std::string path = "C:\\desktop.ini";
    const std::string expected =
        "[{BE098140-A513-11D0-A3A4-00C04FD706EC}]\r\nIconArea_TextBackground=0x00D67D52\r\n"
        "Attributes=1\r\n[ExtShellFolderViews]\r\n{BE098140-A513-11D0-A3A4-00C04FD706EC}="
        "{BE098140-A513-11D0-A3A4-00C04FD706EC}";
    // Guards the literal above against an accidental edit, since the file is compared with it byte
    // for byte.
    ASSERT_EQ(192u, expected.size());
    // A successful write leaves the file read-only, so one left by an earlier run has to be
    // unlocked before it can be filled.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Longer than the 192 bytes expected, so a write that did not cut the file would leave 208 '#'
    // characters at its end.
    apptest::WriteWholeFile(path, std::string(400, '#'));

    EXPECT_TRUE(ShellHelper().WriteDesktopIni('C'));
    EXPECT_EQ(expected, apptest::ReadWholeFile(path));

    // The file is now read-only: a second write is refused and the content stays.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    apptest::WriteWholeFile(path, "older");
    // Other content under the same protection: if the second write went through, "older" would be
    // gone.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(ShellHelper().WriteDesktopIni('C'));
    EXPECT_EQ("older", apptest::ReadWholeFile(path));
    // DeleteFileA refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path.c_str());
}

// Top-level windows of this process under the Explorer classes, recording what they get.
std::map<HWND, std::vector<MSG>> g_received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Swallowed because the default handling of a close destroys the window, and the test still
    // needs it for the refresh that follows. The recording is done in DrainQueue, not here.
    if (message == WM_CLOSE || message == WM_SYSCOMMAND)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(const char* className, const char* title) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    // Fails harmlessly when a class name comes up a second time, since the first registration has
    // the same procedure.
    RegisterClassA(&windowClass);
    // Created without WS_VISIBLE, so the windows are found by their class and title without
    // appearing on the screen.
    return CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Every posted message, WM_QUIT included, taken from the queue.
void DrainQueue() {
    MSG message;
    // Messages are taken off but not dispatched, so only posted ones are recorded. PeekMessageA
    // returns true for WM_QUIT as well, which lets the loop go on past it.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        g_received[message.hwnd].push_back(message);
}

int Count(HWND window, UINT code) {
    int count = 0;
    for (const MSG& message : g_received[window])
        count += message.message == code;
    return count;
}

TEST_F(Shell, ClosingTouchesOnlyWindowsShowingTheDrive) {
    // Makes the platform clock run faster so that waits in the code under test stay short. The
    // last line sets the normal speed again.
    platform::SetClockSpeed(100);
    // The letter counts in either case, as a path or in brackets. "Type: Article" contains "e:"
    // but as the end of a word, so it must not match, and a window of a foreign class stays open
    // whatever its title says.
    const struct {
        const char* className;
        const char* title;
        bool closed;
    } windows[] = {
        {"CabinetWClass", "E:\\", true},          {"ExploreWClass", "Removable Disk (e:)", true},
        {"CabinetWClass", "E:\\Documents", true}, {"IEFrame", "Type: Article - Browser", false},
        {"CabinetWClass", "C:\\", false},         {"OtherWClass", "E:\\", false},
        {"ExplorerWClass", " (E:)", true}};
    std::vector<HWND> created;
    // Messages left from earlier tests are removed first, so they cannot be counted for the new
    // windows.
    DrainQueue();
    g_received.clear();
    for (const auto& entry : windows)
        created.push_back(MakeWindow(entry.className, entry.title));
    ShellHelper().CloseExplorerWindowsOnDrive('E');
    DrainQueue();
    for (size_t i = 0; i < created.size(); ++i) {
        ASSERT_NE(nullptr, created[i]);
        EXPECT_EQ(windows[i].closed ? 1 : 0, Count(created[i], WM_CLOSE)) << windows[i].title;
        EXPECT_EQ(0, Count(created[i], WM_QUIT)) << windows[i].title;
    }
    ShellHelper().RefreshExplorerWindows();
    DrainQueue();
    for (size_t i = 0; i < created.size(); ++i) {
        // Refreshing goes by class alone: the windows on C: and the browser window get the key as
        // well, and only the foreign class is left out.
        bool explorer = std::string(windows[i].className) != "OtherWClass";
        EXPECT_EQ(explorer ? 1 : 0, Count(created[i], WM_KEYDOWN)) << windows[i].title;
        EXPECT_EQ(explorer ? 1 : 0, Count(created[i], WM_KEYUP)) << windows[i].title;
        for (const MSG& message : g_received[created[i]]) {
            if (message.message == WM_KEYDOWN) {
                EXPECT_EQ(static_cast<WPARAM>(VK_F5), message.wParam);
                // In the layout of key messages this is a repeat count of 1 in the low word and
                // 0x0E in the scan code byte.
                EXPECT_EQ(0xE0001, message.lParam);
            }
        }
        DestroyWindow(created[i]);
    }
    platform::SetClockSpeed(1);
}

// A batch file that writes its working folder and first argument into a file beside it.
std::string Recorder(const std::string& folder, const std::string& name) {
    std::string path = folder + "\\" + name;
    // %CD% is the folder the batch was started in, %~1 its first argument without quotes and %~dp0
    // the folder of the batch itself. Started without an argument, it writes the folder, one blank
    // and the line end.
    apptest::WriteWholeFile(path, "@echo %CD% %~1> \"%~dp0record.txt\"\r\n");
    return path;
}

// Waits for the recorder's file and gives its text.
std::string Recorded(const std::string& folder) {
    std::string text;
    // The redirection creates the file before the text is in it, so existence is not enough. The
    // text counts as complete once it ends in a line break and holds more than that.
    PumpUntil([&] {
        text = apptest::ReadWholeFile(folder + "\\record.txt");
        return text.size() > 2 && text.substr(text.size() - 2) == "\r\n";
    });
    return text;
}

TEST_F(Shell, OpenFileStartsTheFileInItsOwnFolder) {
    // The blanks in the folder and file names check that the path is passed on as a whole.
    std::string folder = apptest::ScratchFolder("open file");
    std::string recorder = Recorder(folder, "run copy.bat");
    ASSERT_TRUE(ShellHelper().OpenFile(recorder));
    EXPECT_EQ(folder + " \r\n", Recorded(folder));
    EXPECT_FALSE(ShellHelper().OpenFile(folder + "\\missing.bat"));
}

// The support address goes to the system's handler of its scheme (here a recorder in place
// of the browser).
TEST_F(Shell, OpenHelpPageOpensTheSupportAddress) {
    std::string folder = apptest::ScratchFolder("help page");
    std::string recorder = Recorder(folder, "browser.bat");
    std::string scheme = TESSARY_SUPPORT_ADDRESS;
    // Takes the part before the colon, under which the system registers the handler for such
    // addresses.
    scheme = scheme.substr(0, scheme.find(':'));
    std::string key = scheme + "\\shell\\open\\command";
    char before[1024] = {};
    LONG size = sizeof before;
    // Remembers whether a handler was registered and what it was, so that exactly this state can
    // be restored.
    bool had = RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), before, &size) == ERROR_SUCCESS;
    std::string command = "\"" + recorder + "\" \"%1\"";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, command.c_str(),
                                          DWORD(command.size())));
    bool opened = ShellHelper().OpenHelpPage();
    std::string recorded = opened ? Recorded(folder) : "";
    // Restored before anything is asserted, because a failed assertion leaves the test at once and
    // would keep the recorder registered as the handler.
    if (had)
        RegSetValueA(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, before, DWORD(std::strlen(before)));
    else
        RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
    ASSERT_TRUE(opened);
    EXPECT_NE(std::string::npos, recorded.find(" " TESSARY_SUPPORT_ADDRESS "\r\n")) << recorded;
}

BOOL CALLBACK FindExplorerOnC(HWND window, LPARAM found) {
    char className[64] = {}, title[MAX_PATH] = {};
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    // Hidden windows do not count, so windows made by MakeWindow are not mistaken for a real
    // Explorer window.
    if (IsWindowVisible(window) && std::string(className) == "ExplorerWClass" &&
        ShellHelper::TitleShowsDrive(title, "C:"))
        *reinterpret_cast<bool*>(found) = true;
    // The enumeration always runs to its end. found is only ever set to true, so later windows
    // cannot undo a match.
    return TRUE;
}

bool ExplorerShowsC() {
    bool found = false;
    EnumWindows(FindExplorerOnC, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The drive's root opens in Explorer, which the closing of the drive's windows closes again;
// a letter without a drive opens nothing.
TEST_F(Shell, OpenDriveShowsTheRootInExplorer) {
    // A window already showing C: would make the later checks pass without OpenDrive having done
    // anything.
    ASSERT_FALSE(ExplorerShowsC());
    ASSERT_TRUE(ShellHelper().OpenDrive('C'));
    // Explorer opens and closes its window in its own time, so both changes are waited for while
    // messages are pumped.
    ASSERT_TRUE(PumpUntil(ExplorerShowsC));
    ShellHelper().CloseExplorerWindowsOnDrive('C');
    EXPECT_TRUE(PumpUntil([] { return !ExplorerShowsC(); }));
    EXPECT_FALSE(ShellHelper().OpenDrive('Q'));
}

TEST(ShellVersion, ClassesOfTheSystems) {
    const struct {
        DWORD platform, major, minor;
        const char* servicePack;
        int expected;
    } cases[] = {{VER_PLATFORM_WIN32s, 3, 10, "", 1},
                 {VER_PLATFORM_WIN32_WINDOWS, 4, 0, "", 2},
                 {VER_PLATFORM_WIN32_WINDOWS, 4, 10, "", 3},
                 {VER_PLATFORM_WIN32_WINDOWS, 4, 10, " A ", 4},
                 {VER_PLATFORM_WIN32_WINDOWS, 4, 90, "", 5},
                 {VER_PLATFORM_WIN32_NT, 4, 0, "Service Pack 6", 6},
                 {VER_PLATFORM_WIN32_NT, 5, 0, "", 7},
                 {VER_PLATFORM_WIN32_NT, 5, 1, "", 8},
                 {VER_PLATFORM_WIN32_NT, 5, 2, "", 0},
                 {VER_PLATFORM_WIN32_NT, 6, 0, "", 0}};
    for (const auto& entry : cases) {
        OSVERSIONINFOA version = {};
        version.dwOSVersionInfoSize = sizeof version;
        version.dwPlatformId = entry.platform;
        version.dwMajorVersion = entry.major;
        version.dwMinorVersion = entry.minor;
        // Copies at most the field's size and always terminates the text.
        lstrcpynA(version.szCSDVersion, entry.servicePack, sizeof version.szCSDVersion);
        EXPECT_EQ(entry.expected, ShellHelper::ClassifyVersion(version))
            << entry.major << "." << entry.minor << " " << entry.servicePack;
    }
    // Asks the running system and not the table, so this holds only where the system reports
    // itself as NT 5.1.
    EXPECT_EQ(8, ShellHelper().GetWindowsVersion());
}

} // namespace
