#pragma once
// What the application needs of the Windows shell: the user's shell folders, its shortcuts,
// the folder customisation of the device's root, opening files and drives, the Explorer
// windows that show the device, and two questions about the system.
// User-interface thread only; COM must be initialised for the shortcut operations.
#include <windows.h>

#include <string>

class ShellHelper {
public:
    virtual ~ShellHelper() = default;

    // The value name under the current user's shell-folder key; empty when the key or value
    // is missing, is not a text or does not fit 260 bytes.
    std::string GetShellFolder(const char* name);
    // "AppData", or the system's temporary folder when that is empty.
    std::string GetAppDataFolder();

    bool CreateDesktopShortcut(const std::string& target);
    bool CreateQuickLaunchShortcut(const std::string& target);
    bool DeleteDesktopShortcut();
    bool DeleteQuickLaunchShortcut();
    // "Logout Hushvault.lnk" in the drive's root, with the letter alone as its arguments.
    bool CreateLogoutShortcut(char letter, const std::string& target);
    // True when the shortcut was saved; a path that does not convert within 260 characters
    // fails before anything is written.
    bool CreateShortcut(const std::string& path, const std::string& target,
                        const std::string& description, const std::string& arguments);

    bool OpenFile(const std::string& path);
    bool OpenDrive(char letter);
    bool OpenHelpPage();

    // Closes the Explorer windows that show the drive (title "E:\..." or "... (E:)").
    void CloseExplorerWindowsOnDrive(char letter);
    // Sends F5 to every Explorer window.
    void RefreshExplorerWindows();
    // Writes the folder customisation "desktop.ini" into the drive's root: true when all of
    // it was written and nothing of an older file is left behind it.
    bool WriteDesktopIni(char letter);

    // 0 other, 1 Win32s, 2 Windows 95, 3 Windows 98, 4 Windows 98 SE, 5 Windows Me,
    // 6 Windows NT 4.0 and earlier, 7 Windows 2000, 8 Windows XP.
    int GetWindowsVersion();
    // 96 or 120 when both logical resolutions of the display are that value, else 0.
    int GetScreenDpi();
    // The version class of a filled version structure.
    static int ClassifyVersion(const OSVERSIONINFOA& version);
    // True when an Explorer window's title shows the drive text (letter and colon).
    static bool TitleShowsDrive(const std::string& title, const std::string& driveText);

    // The 192 bytes of "desktop.ini".
    static const std::string& DesktopIniText();

private:
    enum WindowMode { kNone = 0, kRefresh = 1, kClose = 2 };
    static BOOL CALLBACK EnumExplorerWindowsProc(HWND window, LPARAM owner);

    int m_windowMode = kNone;
    std::string m_driveText;
};
