#pragma once
// The application's settings: integers in section "Tessary" of an INI file that lives
// beside the running copy of the program. Process-wide path; user-interface thread only.
#include <string>

// The keys, letter for letter as stored files hold them.
inline constexpr const char* kSettingLanguage = "Language";
inline constexpr const char* kSettingNoLanguageDialog = "DoNotDisplayLangDlg";
inline constexpr const char* kSettingNoLoginMessage = "LoginMessage";
inline constexpr const char* kSettingNoLogoutConfirmation = "Confirmation";
inline constexpr const char* kSettingDesktopShortcut = "DesktopSC";
inline constexpr const char* kSettingQuickLaunchShortcut = "QuiclkLaunchSC";
inline constexpr const char* kSettingLargeFontsMessage = "LrrgeFontsMessage";

class SettingsStore {
public:
    // Sets the INI path to ".\Tessary.ini" while it is empty.
    SettingsStore();
    virtual ~SettingsStore() = default;

    // Moves the INI file into the folder of file (the current folder when file names none).
    void SetLocation(const std::string& file);
    // Writes value as a decimal text; failures are not reported.
    void WriteInt(const char* key, long value);
    // The key's leading decimal number; 0 when it is absent or not a number.
    long ReadInt(const char* key);
    // The INI file's path.
    static std::string Path();
};
