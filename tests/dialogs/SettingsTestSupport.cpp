#include "tests/dialogs/SettingsTestSupport.h"

namespace settingstest {

namespace {
constexpr UINT kSettingsTemplate = 165;
const char* const kShellFolderKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"};

void SetShellFolder(const char* name, const std::string& value) {
    for (const char* keyName : kShellFolderKeys) {
        HKEY key = nullptr;
        ::RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr);
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
        ::RegCloseKey(key);
    }
}

std::string ScratchFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "settings-tests-" +
                         std::to_string(::GetCurrentProcessId()) + "-" + name;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}
} // namespace

PageHost::PageHost() : CDialog(kSettingsTemplate, nullptr) {
    Create(kSettingsTemplate, nullptr);
}

PageHost::~PageHost() {
    DestroyWindow();
}

ShellFolders UseScratchShellFolders(const std::string& tag) {
    ShellFolders folders;
    folders.desktop = ScratchFolder(tag + "-desktop");
    std::string appData = ScratchFolder(tag + "-appdata");
    ::CreateDirectoryA((appData + "\\Microsoft").c_str(), nullptr);
    ::CreateDirectoryA((appData + "\\Microsoft\\Internet Explorer").c_str(), nullptr);
    folders.quickLaunch = appData + "\\Microsoft\\Internet Explorer\\Quick Launch";
    ::CreateDirectoryA(folders.quickLaunch.c_str(), nullptr);
    SetShellFolder("Desktop", folders.desktop);
    SetShellFolder("AppData", appData);
    return folders;
}

bool FileExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

POINT CentreOf(HWND dialog, int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ::ScreenToClient(dialog, &centre);
    return centre;
}

} // namespace settingstest
