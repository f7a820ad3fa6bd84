// The string tables as the resources hold them, and their loading in a chosen language.
#include "src/services/LanguageStrings.h"
#include "src/services/SettingsStore.h"
#include "tests/app/AppTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// 0x409, US English, is the reference for the others. The last test also filters the installed
// locales by this list.
constexpr LANGID kLanguages[] = {0x404, 0x407, 0x409, 0x40C, 0x410, 0x411, 0x416, 0x804, 0xC0A};
constexpr UINT kLastId = 92;

// The entry read straight from the resource block, as UTF-16; false when it is missing.
bool RawEntry(UINT id, LANGID language, std::wstring& text) {
    // String resources are stored in blocks of 16, named from 1: id 76 lies in block 76 / 16 + 1 =
    // 5 at position 12.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), language);
    if (!found)
        return false;
    const WCHAR* entry = static_cast<const WCHAR*>(LockResource(LoadResource(module, found)));
    // Each entry is a character count followed by that many characters, with no terminator, so an
    // empty entry is a lone zero and still takes one step.
    for (UINT skip = id % 16; skip > 0; --skip)
        entry += 1 + *entry;
    // An unused id inside an existing block gives true with empty text; false means that the block
    // itself is absent.
    text.assign(entry + 1, *entry);
    return true;
}

// Collects printf specifiers and ampersands in the order they stand: "&Save %s" gives "&" and
// "%s".
std::vector<std::wstring> Specifiers(const std::wstring& text) {
    static const std::wregex specifier(L"%[-+ #0]*[0-9]*(\\.[0-9]+)?(l|h)?[a-zA-Z%]|&");
    std::vector<std::wstring> found;
    for (std::wsregex_iterator it(text.begin(), text.end(), specifier), end; it != end; ++it)
        found.push_back(it->str());
    return found;
}

std::string Ansi(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

class StringTables : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before each test, so the Language values written below go to a scratch folder.
        std::string folder = apptest::ScratchFolder("strings");
        SettingsStore().SetLocation(folder + "\\Tessary.exe");
    }
};

TEST_F(StringTables, EveryLanguageHoldsAllEntriesWithEnglishSpecifiers) {
    for (LANGID language : kLanguages) {
        for (UINT id = 1; id <= kLastId; ++id) {
            std::wstring english, text;
            ASSERT_TRUE(RawEntry(id, 0x409, english)) << id;
            ASSERT_TRUE(RawEntry(id, language, text))
                << std::hex << language << " " << std::dec << id;
            EXPECT_FALSE(text.empty()) << std::hex << language << " " << std::dec << id;
            // A %d where English has %s would make a formatting call read its argument as the
            // wrong type, so the order counts too.
            EXPECT_EQ(Specifiers(english), Specifiers(text))
                << std::hex << language << " " << std::dec << id;
        }
    }
}

TEST_F(StringTables, EntrySeventySixNamesEachLanguage) {
    const struct {
        LANGID language;
        const wchar_t* name;
    } names[] = {{0x404, L"Chinese (Taiwan)"},    {0x407, L"German (Germany) "},
                 {0x409, L"English (U.S.)"},      {0x40C, L"French (France)"},
                 {0x410, L"Italian (Italy)"},     {0x411, L"Japanese"},
                 {0x416, L"Portuguese (Brazil)"}, {0x804, L"Chinese (P.R.C)"},
                 {0xC0A, L"Spanish (Modern)"}};
    for (const auto& entry : names) {
        std::wstring text;
        ASSERT_TRUE(RawEntry(76, entry.language, text));
        EXPECT_EQ(entry.name, text) << std::hex << entry.language;
    }
}

TEST_F(StringTables, BlanksAndTextsLoadAsTheTablesHoldThem) {
    // The texts compared below depend on the ANSI code page, so a run that names another one stops
    // here.
    if (const char* expected = std::getenv("TESSARY_EXPECT_ACP")) {
        ASSERT_EQ(static_cast<UINT>(std::atoi(expected)), GetACP());
    }
    const struct {
        UINT id;
        LANGID language;
        const wchar_t* text;
    } cases[] = {{28, 0x409, L" "},
                 {30, 0x409, L"   "},
                 {1, 0x409, L"OK"},
                 {19, 0x409, L"Confirm\nPassword:"},
                 {16, 0x407, L"Gr\u00f6\u00dfe des Hushvault:"},
                 {1, 0x804, L"\u786e\u5b9a"},
                 {1, 0x404, L"\u78ba\u5b9a"},
                 {2, 0x411, L"\u30ad\u30e3\u30f3\u30bb\u30eb"}};
    for (const auto& entry : cases) {
        std::string loaded;
        EXPECT_TRUE(LoadStringInLanguage(entry.id, entry.language, loaded));
        EXPECT_EQ(Ansi(entry.text), loaded) << entry.id << " " << std::hex << entry.language;
    }
}

TEST_F(StringTables, LanguageWithoutTableFallsBackToEnglish) {
    std::string loaded;
    EXPECT_TRUE(LoadStringInLanguage(52, 0x419, loaded));
    EXPECT_EQ("Incorrect password.", loaded);
    // Id 93 is position 13 of block 6, which exists for id 92, so its empty entry counts as
    // loaded. Id 200 needs block 13 and fails.
    EXPECT_TRUE(LoadStringInLanguage(93, 0x409, loaded));
    EXPECT_EQ("", loaded);
    EXPECT_FALSE(LoadStringInLanguage(200, 0x409, loaded));
    EXPECT_EQ("", loaded);
}

TEST_F(StringTables, CurrentLanguageComesFromTheSetting) {
    // A null value deletes the key, which means English, as 0 does. Numbers are decimal and cut to
    // 16 bits, so 70000 gives 4464 even though no table has it; 2052x is read up to the x.
    const struct {
        const char* stored;
        LANGID language;
    } cases[] = {{nullptr, 0x409},
                 {"0", 0x409},
                 {"1031", 0x407},
                 {"70000", 70000 & 0xFFFF},
                 {"2052x", 0x804}};
    for (const auto& entry : cases) {
        WritePrivateProfileStringA("Tessary", "Language", entry.stored,
                                   SettingsStore::Path().c_str());
        ReadLanguageSetting();
        EXPECT_EQ(entry.language, GetCurrentLanguage()) << (entry.stored ? entry.stored : "absent");
    }
    WritePrivateProfileStringA("Tessary", "Language", "1031", SettingsStore::Path().c_str());
    ReadLanguageSetting();
    std::string loaded;
    LoadAppString(35, loaded);
    EXPECT_EQ("Fehler", loaded);
    // An edited value naming a language the program does not carry.
    WritePrivateProfileStringA("Tessary", "Language", "1049", SettingsStore::Path().c_str());
    ReadLanguageSetting();
    LoadAppString(35, loaded);
    EXPECT_EQ("Error", loaded);
}

// EnumSystemLocalesA hands its callback no context pointer, so the results collect in a global
// that is cleared before the call.
std::vector<LANGID> g_installed;
BOOL CALLBACK CollectLocale(LPSTR text) {
    // The text is a hexadecimal locale id whose low word is the language, so "00010407" gives
    // 0x407 again and is not added twice.
    auto language = static_cast<LANGID>(strtol(text, nullptr, 16) & 0xFFFF);
    if (std::find(g_installed.begin(), g_installed.end(), language) == g_installed.end())
        g_installed.push_back(language);
    return TRUE;
}

TEST_F(StringTables, OfferedLanguagesAreInstalledTableLanguagesInInstalledOrder) {
    WritePrivateProfileStringA("Tessary", "Language", "1036", SettingsStore::Path().c_str());
    // Needs the setting in place first: 1036 is 0x40C. Entry 76 is also what LoadProbeString
    // returns below.
    InitLanguages(76);
    EXPECT_EQ(0x40C, GetCurrentLanguage());
    EXPECT_EQ(GetUserDefaultLangID(), GetUserDefaultLanguage());
    g_installed.clear();
    EnumSystemLocalesA(CollectLocale, LCID_INSTALLED);
    std::vector<LANGID> expected;
    // Keeps the order of enumeration, because the vectors are compared element by element.
    for (LANGID language : g_installed) {
        if (std::find(std::begin(kLanguages), std::end(kLanguages), language) !=
            std::end(kLanguages))
            expected.push_back(language);
    }
    std::vector<LANGID> offered;
    GetOfferedLanguages(offered);
    EXPECT_EQ(expected, offered);
    EXPECT_NE(offered.end(), std::find(offered.begin(), offered.end(), 0x409));
    EXPECT_EQ(offered.end(), std::find(offered.begin(), offered.end(), 0x419));
    std::string name;
    LoadProbeString(0x410, name);
    EXPECT_EQ("Italian (Italy)", name);
}

} // namespace
