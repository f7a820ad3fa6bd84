// The INI settings: the keys as stored files hold them, and how values read back.
#include "src/services/SettingsStore.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsStore, KeysAreWrittenLetterForLetterInTheTessarySection) {
    std::string folder = apptest::ScratchFolder("settings");
    SettingsStore settings;
    settings.SetLocation(folder + "\\Tessary.exe");
    // SetLocation takes the program's path and swaps the extension. Path is static, so the
    // location holds for all SettingsStore objects.
    ASSERT_EQ(folder + "\\Tessary.ini", SettingsStore::Path());
    const struct {
        const char* key;
        const char* expected;
    } keys[] = {{kSettingLanguage, "Language"},
                {kSettingNoLanguageDialog, "DoNotDisplayLangDlg"},
                {kSettingNoLoginMessage, "LoginMessage"},
                {kSettingNoLogoutConfirmation, "Confirmation"},
                {kSettingDesktopShortcut, "DesktopSC"},
                {kSettingQuickLaunchShortcut, "QuiclkLaunchSC"},
                {kSettingLargeFontsMessage, "LrrgeFontsMessage"}};
    long value = 1;
    for (const auto& entry : keys) {
        // The letters are checked against literals because files already stored use exactly these
        // keys. A changed letter would make their values read as 0.
        EXPECT_STREQ(entry.expected, entry.key);
        EXPECT_EQ(0, settings.ReadInt(entry.key)) << entry.key;
        settings.WriteInt(entry.key, value);
        EXPECT_EQ(value, settings.ReadInt(entry.key)) << entry.key;
        // Each key gets its own value with alternating sign: 1, -10, 100, -1000 and so on. The
        // sixth is therefore -100000 and the seventh 1000000, as the file's text is checked for
        // below.
        value *= -10;
    }
    std::string file = apptest::ReadWholeFile(folder + "\\Tessary.ini");
    // Position 0 means that nothing comes before the section's line.
    EXPECT_EQ(0u, file.find("[Tessary]\r\n")) << file;
    EXPECT_NE(std::string::npos, file.find("\r\nQuiclkLaunchSC=-100000\r\n")) << file;
    EXPECT_NE(std::string::npos, file.find("\r\nLrrgeFontsMessage=1000000\r\n")) << file;
}

TEST(SettingsStore, ValuesReadAsTheirLeadingNumber) {
    std::string folder = apptest::ScratchFolder("values");
    SettingsStore settings;
    settings.SetLocation(folder + "\\Tessary.exe");
    const struct {
        const char* stored;
        long value;
    } cases[] = {{"1031", 1031}, {"12abc", 12}, {"   7", 7}, {"abc", 0}, {"", 0}, {"-3", -3}};
    for (const auto& entry : cases) {
        // Written through the Windows call and not WriteInt, which could not store text such as
        // "12abc". Leading blanks are skipped and reading stops at the first character that is no
        // digit, so that one gives 12 and "abc" gives 0.
        WritePrivateProfileStringA("Tessary", "Confirmation", entry.stored,
                                   SettingsStore::Path().c_str());
        EXPECT_EQ(entry.value, settings.ReadInt("Confirmation")) << entry.stored;
    }
}

} // namespace
