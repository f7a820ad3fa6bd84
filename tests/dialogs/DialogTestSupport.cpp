#include "tests/dialogs/DialogTestSupport.h"

#include "src/services/LanguageStrings.h"
#include "src/services/SettingsStore.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace dialogtest {

void UseFreshSettings(const std::string& tag) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id separates parallel runs; a tag used again finds its old folder, hence the
    // delete below.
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

} // namespace dialogtest
