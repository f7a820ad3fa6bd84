#include "tests/dialogs/DialogTestSupport.h"

#include "src/services/LanguageStrings.h"
#include "src/services/SettingsStore.h"
#include "src/toolkit/TYMessageBoxDlg.h"

#include <algorithm>
#include <cstring>

namespace dialogtest {

void UseFreshSettings(const std::string& tag) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "dialog-tests-" +
                         std::to_string(::GetCurrentProcessId()) + "-" + tag;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    ::DeleteFileA((folder + "\\Tessary.ini").c_str());
    SettingsStore().SetLocation(folder + "\\Tessary.exe");
}

std::string Entry(UINT id) {
    return LoadBoxString(id).str();
}

std::string EntryIn(UINT id, LANGID language) {
    std::string text;
    LoadStringInLanguage(id, language, text);
    return text;
}

bool FoundInMemory(const char* secret) {
    const std::size_t length = std::strlen(secret);
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE;
    auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
    MEMORY_BASIC_INFORMATION region{};
    while (at < system.lpMaximumApplicationAddress &&
           ::VirtualQuery(at, &region, sizeof region) == sizeof region) {
        const auto* begin = static_cast<const char*>(region.BaseAddress);
        const char* end = begin + region.RegionSize;
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE &&
            (region.Protect & kReadable) && !(region.Protect & PAGE_GUARD) &&
            std::search(begin, end, secret, secret + length) != end)
            return true;
        at = end;
    }
    return false;
}

} // namespace dialogtest
