#include "tests/dialogs/SettingsTestSupport.h"

namespace settingstest {

namespace {
constexpr UINT kSettingsTemplate = 165;
// Both keys get the same value, so a lookup through either one leads to the scratch folder.
const char* const kShellFolderKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"};

// Opens the key or creates it, and writes the value with size() + 1 bytes, since REG_SZ data
// includes the terminating null.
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

// The process id keeps test programs running side by side apart. A folder that already exists is
// used with its contents.
std::string ScratchFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "settings-tests-" +
                         std::to_string(::GetCurrentProcessId()) + "-" + name;
    ::CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}
} // namespace

// Creates the window at once and modeless, so a page can use the host as its parent without a
// modal loop.
PageHost::PageHost() : CDialog(kSettingsTemplate, nullptr) {
    Create(kSettingsTemplate, nullptr);
}

// Destroys the window while the C++ object is still whole.
PageHost::~PageHost() {
    DestroyWindow();
}

// CreateDirectoryA makes one level at a time, so the parents are created in order. Quick Launch
// has no registry value here; its path follows from AppData.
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

// True for folders as well as files.
bool FileExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The centre is computed on the screen and converted to the dialog's client coordinates, as mouse
// messages to the dialog carry them.
POINT CentreOf(HWND dialog, int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ::ScreenToClient(dialog, &centre);
    return centre;
}

} // namespace settingstest

#include "src/toolkit/TYMessageBoxDlg.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"

#include <commctrl.h>

namespace settingstest {

namespace {
struct BoxSearch {
    std::string text;
    HWND found = nullptr;
};

// Returning FALSE ends the enumeration at the first match. A window without the text control is
// passed over before its text is read.
BOOL CALLBACK FindBoxWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    HWND text = ::GetDlgItem(window, CTYMessageBoxDlg::kTextId);
    if (::IsWindowVisible(window) && text && WindowText(text) == search->text) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
} // namespace

// Compares the whole text, so a box is found only if it shows the entry unchanged.
HWND FindBox(UINT textId) {
    BoxSearch search{dialogtest::Entry(textId)};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindBoxWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The step runs later, so it holds copies of the id and button.
void AnswerBox(DialogDriver& driver, UINT textId, int button) {
    driver.Then([textId, button] {
        HWND box = FindBox(textId);
        if (!box)
            return false;
        ClickItem(box, button);
        return true;
    });
}

// TBM_SETPOS does not notify the parent, so the scroll message is sent by hand, with the code in
// the low word and the position in the high word. Both are sent, so the page has reacted when this
// returns.
void MoveSlider(HWND dialog, int sliderId, int position, int code) {
    HWND slider = ::GetDlgItem(dialog, sliderId);
    ::SendMessageA(slider, TBM_SETPOS, TRUE, position);
    ::SendMessageA(dialog, WM_VSCROLL, MAKEWPARAM(code, position),
                   reinterpret_cast<LPARAM>(slider));
}

} // namespace settingstest

namespace settingstest {
// Tests the item's own style bit. IsWindowVisible would also depend on its parents, and a page may
// sit in a host that is not shown. A missing item gives false.
bool Shown(HWND dialog, int id) {
    return (::GetWindowLongA(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}
} // namespace settingstest

namespace settingstest {
namespace {
struct DialogSearch {
    std::string title;
    int itemId;
    HWND found = nullptr;
};

// Serves top-level and child windows alike. An empty title accepts any window that has the item.
BOOL CALLBACK FindDialogWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<DialogSearch*>(parameter);
    if (::IsWindowVisible(window) && ::GetDlgItem(window, search->itemId) &&
        (search->title.empty() || WindowText(window) == search->title)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND FindDialog(const std::string& title, int itemId) {
    DialogSearch search{title, itemId};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindDialogWindow,
                        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The enumeration reaches all descendants, but GetDlgItem looks only at direct children, so the
// result is the page that holds the item itself.
HWND PageWith(HWND dialog, int itemId) {
    DialogSearch search{"", itemId};
    ::EnumChildWindows(dialog, FindDialogWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Mapping two points converts both corners of the rectangle to the dialog's client coordinates.
RECT ItemRect(HWND dialog, int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}
} // namespace settingstest
