#include "src/services/ShellHelper.h"

#include "src/services/LanguageStrings.h"
#include "platform/Clock.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr const char* kShellFolderKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kDesktopShortcut = "\\Tessary.lnk";
constexpr const char* kQuickLaunchShortcut =
    "\\Microsoft\\Internet Explorer\\Quick Launch\\Tessary.lnk";
constexpr const char* kLogoutShortcut = ":\\Logout Hushvault.lnk";
constexpr const char* kShortcutDescription = "Tessary Security Application";
constexpr const char* kDesktopIniName = ":\\desktop.ini";
// Explorer's window classes; "ExplorerWClass" is the one of Wine's Explorer.
constexpr const char* kExplorerClasses[] = {"ExploreWClass", "CabinetWClass", "IEFrame",
                                            "ExplorerWClass"};
constexpr UINT kSupportAddressId = 10;
constexpr DWORD kPathSize = 260;
constexpr DWORD kClosePauseMs = 1500;
constexpr LPARAM kF5KeyData = 0xE0001;

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool IsExplorerClass(const char* className) {
    return std::any_of(std::begin(kExplorerClasses), std::end(kExplorerClasses),
                       [&](const char* name) { return std::strcmp(name, className) == 0; });
}

bool Opened(HINSTANCE result) {
    return reinterpret_cast<INT_PTR>(result) > 32;
}

} // namespace

std::string ShellHelper::GetShellFolder(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kShellFolderKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    char value[kPathSize] = {};
    DWORD type = 0;
    DWORD size = sizeof value;
    LONG result =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size > sizeof value)
        return {};
    size_t length = strnlen(value, size);
    if (length == sizeof value)
        return {};
    return std::string(value, length);
}

std::string ShellHelper::GetAppDataFolder() {
    std::string folder = GetShellFolder("AppData");
    if (!folder.empty())
        return folder;
    char temp[kPathSize] = {};
    DWORD length = GetTempPathA(kPathSize, temp);
    return length > 0 && length < kPathSize ? std::string(temp, length) : std::string();
}

bool ShellHelper::CreateDesktopShortcut(const std::string& target) {
    std::string folder = GetShellFolder("Desktop");
    if (folder.empty())
        return false;
    return CreateShortcut(folder + kDesktopShortcut, target, kShortcutDescription, "");
}

bool ShellHelper::CreateQuickLaunchShortcut(const std::string& target) {
    std::string folder = GetShellFolder("AppData");
    if (folder.empty())
        return false;
    return CreateShortcut(folder + kQuickLaunchShortcut, target, kShortcutDescription, "");
}

bool ShellHelper::DeleteDesktopShortcut() {
    std::string folder = GetShellFolder("Desktop");
    return !folder.empty() && DeleteFileA((folder + kDesktopShortcut).c_str()) != 0;
}

bool ShellHelper::DeleteQuickLaunchShortcut() {
    std::string folder = GetShellFolder("AppData");
    return !folder.empty() && DeleteFileA((folder + kQuickLaunchShortcut).c_str()) != 0;
}

bool ShellHelper::CreateLogoutShortcut(char letter, const std::string& target) {
    return CreateShortcut(std::string(1, letter) + kLogoutShortcut, target, kShortcutDescription,
                          std::string(1, letter));
}

bool ShellHelper::CreateShortcut(const std::string& path, const std::string& target,
                                 const std::string& description, const std::string& arguments) {
    WCHAR widePath[kPathSize];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, kPathSize) == 0)
        return false;
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(target.c_str());
    link->SetDescription(description.c_str());
    link->SetWorkingDirectory(FolderOf(target).c_str());
    link->SetArguments(arguments.c_str());
    IPersistFile* file = nullptr;
    HRESULT result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(result)) {
        result = file->Save(widePath, TRUE);
        file->Release();
    }
    link->Release();
    return SUCCEEDED(result);
}

bool ShellHelper::OpenFile(const std::string& path) {
    return Opened(
        ShellExecuteA(nullptr, "open", path.c_str(), "", FolderOf(path).c_str(), SW_SHOW));
}

bool ShellHelper::OpenDrive(char letter) {
    std::string root = std::string(1, letter) + ":\\";
    return Opened(ShellExecuteA(nullptr, "open", root.c_str(), nullptr, root.c_str(), SW_RESTORE));
}

bool ShellHelper::OpenHelpPage() {
    std::string address;
    LoadAppString(kSupportAddressId, address);
    return Opened(ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_RESTORE));
}

void ShellHelper::CloseExplorerWindowsOnDrive(char letter) {
    m_driveText = std::string(1, letter) + ":";
    m_windowMode = kClose;
    EnumWindows(EnumExplorerWindowsProc, reinterpret_cast<LPARAM>(this));
}

void ShellHelper::RefreshExplorerWindows() {
    m_windowMode = kRefresh;
    EnumWindows(EnumExplorerWindowsProc, reinterpret_cast<LPARAM>(this));
}

bool ShellHelper::TitleShowsDrive(const std::string& title, const std::string& driveText) {
    std::string lowerTitle = Lower(title);
    std::string drive = Lower(driveText);
    bool isPath = lowerTitle.compare(0, drive.size(), drive) == 0 &&
                  (lowerTitle.size() == drive.size() || lowerTitle[drive.size()] == '\\');
    return isPath || lowerTitle.find("(" + drive + ")") != std::string::npos;
}

BOOL CALLBACK ShellHelper::EnumExplorerWindowsProc(HWND window, LPARAM owner) {
    auto* self = reinterpret_cast<ShellHelper*>(owner);
    char className[kPathSize] = {};
    GetClassNameA(window, className, kPathSize);
    if (!IsExplorerClass(className))
        return TRUE;
    if (self->m_windowMode == kRefresh) {
        PostMessageA(window, WM_KEYDOWN, VK_F5, kF5KeyData);
        PostMessageA(window, WM_KEYUP, VK_F5, kF5KeyData);
    } else if (self->m_windowMode == kClose) {
        char title[kPathSize] = {};
        GetWindowTextA(window, title, kPathSize);
        if (TitleShowsDrive(title, self->m_driveText)) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            platform::Sleep(kClosePauseMs);
        }
    }
    return TRUE;
}

const std::string& ShellHelper::DesktopIniText() {
    static const std::string text = "[{BE098140-A513-11D0-A3A4-00C04FD706EC}]\r\n"
                                    "IconArea_TextBackground=0x00D67D52\r\n"
                                    "Attributes=1\r\n"
                                    "[ExtShellFolderViews]\r\n"
                                    "{BE098140-A513-11D0-A3A4-00C04FD706EC}="
                                    "{BE098140-A513-11D0-A3A4-00C04FD706EC}";
    return text;
}

bool ShellHelper::WriteDesktopIni(char letter) {
    std::string path = std::string(1, letter) + kDesktopIniName;
    // A read-only file is never opened for writing, whoever the process runs as.
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE file = CreateFileA(
        path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string& text = DesktopIniText();
    DWORD written = 0;
    bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && SetEndOfFile(file);
    ok = CloseHandle(file) && ok;
    return ok;
}

int ShellHelper::ClassifyVersion(const OSVERSIONINFOA& version) {
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return 1;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (version.dwMajorVersion != 4)
            return 0;
        if (version.dwMinorVersion == 0)
            return 2;
        if (version.dwMinorVersion == 10)
            return version.szCSDVersion[1] == 'A' ? 4 : 3;
        if (version.dwMinorVersion == 90)
            return 5;
        return 0;
    case VER_PLATFORM_WIN32_NT:
        if (version.dwMajorVersion <= 4)
            return 6;
        if (version.dwMajorVersion == 5 && version.dwMinorVersion == 0)
            return 7;
        if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1)
            return 8;
        return 0;
    default:
        return 0;
    }
}

int ShellHelper::GetWindowsVersion() {
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version))) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)))
            return 0;
    }
    return ClassifyVersion(reinterpret_cast<const OSVERSIONINFOA&>(version));
}

int ShellHelper::GetScreenDpi() {
    HDC context = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
    if (!context)
        return 0;
    int x = GetDeviceCaps(context, LOGPIXELSX);
    int y = GetDeviceCaps(context, LOGPIXELSY);
    DeleteDC(context);
    return x == y && (x == 96 || x == 120) ? x : 0;
}
