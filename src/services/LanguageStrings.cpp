#include "src/services/LanguageStrings.h"

#include "src/services/SettingsStore.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr LANGID kEnglishUS = 0x409;
constexpr UINT kStringsPerBlock = 16;

struct LanguageState {
    LANGID current = 0;
    LANGID userDefault = 0;
    UINT probeId = 0;
    bool initialised = false;
    std::vector<LANGID> tableLanguages;
    std::vector<LANGID> installedLanguages;
};

LanguageState& State() {
    static LanguageState state;
    return state;
}

LPCSTR StringBlockName(UINT id) {
    return MAKEINTRESOURCEA(id / kStringsPerBlock + 1);
}

// The entry's UTF-16 text inside its block, or false when the block is cut short.
bool FindEntry(HMODULE module, HRSRC found, UINT id, const WCHAR*& text, UINT& length) {
    HGLOBAL loaded = LoadResource(module, found);
    const WCHAR* entry = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (!entry)
        return false;
    const WCHAR* end = entry + SizeofResource(module, found) / sizeof(WCHAR);
    for (UINT skip = id % kStringsPerBlock; skip > 0; --skip) {
        if (entry >= end || end - entry - 1 < *entry)
            return false;
        entry += 1 + *entry;
    }
    if (entry >= end || end - entry - 1 < *entry)
        return false;
    length = *entry;
    text = entry + 1;
    return true;
}

} // namespace

void InitLanguages(UINT probeId) {
    LanguageState& state = State();
    if (state.initialised)
        return;
    ReadLanguageSetting();
    state.userDefault = GetUserDefaultLangID();
    state.probeId = probeId;
    EnumResourceLanguagesA(GetModuleHandleA(nullptr), RT_STRING, StringBlockName(probeId),
                           EnumResLangProc, 0);
    EnumSystemLocalesA(EnumLocalesProc, LCID_INSTALLED);
    state.initialised = true;
}

void ReadLanguageSetting() {
    LanguageState& state = State();
    state.probeId = 0;
    SettingsStore settings;
    state.current = static_cast<LANGID>(settings.ReadInt(kSettingLanguage) & 0xFFFF);
    if (state.current == 0)
        state.current = kEnglishUS;
    state.tableLanguages.clear();
    state.installedLanguages.clear();
}

BOOL CALLBACK EnumResLangProc(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR) {
    State().tableLanguages.push_back(language);
    return TRUE;
}

BOOL CALLBACK EnumLocalesProc(LPSTR localeText) {
    auto language = static_cast<LANGID>(std::strtol(localeText, nullptr, 16) & 0xFFFF);
    std::vector<LANGID>& installed = State().installedLanguages;
    if (std::find(installed.begin(), installed.end(), language) == installed.end())
        installed.push_back(language);
    return TRUE;
}

void SetCurrentLanguage(LANGID language) {
    State().current = language;
}
LANGID GetCurrentLanguage() {
    return State().current;
}
LANGID GetUserDefaultLanguage() {
    return State().userDefault;
}

void GetOfferedLanguages(std::vector<LANGID>& outList) {
    const LanguageState& state = State();
    outList.clear();
    for (LANGID language : state.installedLanguages) {
        if (std::find(state.tableLanguages.begin(), state.tableLanguages.end(), language) !=
            state.tableLanguages.end())
            outList.push_back(language);
    }
}

void LoadAppString(UINT id, std::string& out) {
    LoadStringInLanguage(id, State().current, out);
}

void LoadProbeString(LANGID language, std::string& out) {
    LoadStringInLanguage(State().probeId, language, out);
}

bool LoadStringInLanguage(UINT id, LANGID language, std::string& out) {
    out.clear();
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceExA(module, RT_STRING, StringBlockName(id), language);
    if (!found && language != kEnglishUS)
        found = FindResourceExA(module, RT_STRING, StringBlockName(id), kEnglishUS);
    const WCHAR* text = nullptr;
    UINT length = 0;
    if (!found || !FindEntry(module, found, id, text, length))
        return false;
    if (length == 0)
        return true;
    int needed = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, static_cast<int>(length),
                                     nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    out.resize(static_cast<size_t>(needed));
    int written = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, text, static_cast<int>(length),
                                      out.data(), needed, nullptr, nullptr);
    out.resize(static_cast<size_t>(std::max(written, 0)));
    return written > 0;
}
