/*
 * Finds system windows by their exact titles and posts them a close command, repeating until they
 * are gone or a limit is reached. Two titles are fixed, while the unsafe-removal title is read
 * from a dialog in the system's own hotplug.dll, with a fixed English title to fall back on. That
 * lookup runs once and its result is kept, so later calls only search for windows.
 */
#include "source/devices/SystemPopupSuppressor.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/base/Logger.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

constexpr DWORD kPauseMs = 20;
constexpr DWORD kUnsafeWaitMs = 1000;
constexpr WORD kHotplugDialog = 330;
// In an extended dialog template the style follows the version, signature, help ID and extended
// style: 2 + 2 + 4 + 4 = 12.
constexpr std::size_t kExtendedStyleOffset = 12;
constexpr WPARAM kClickKeys = 5;
constexpr LPARAM kClickPoint = 5;

void PostClose(HWND window) {
    ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// The "&No" button of the prompt, clicked.
void ClickNo(HWND prompt) {
    HWND no = ::FindWindowExA(prompt, nullptr, nullptr, "&No");
    if (!no)
        return;
    ::PostMessageA(no, WM_LBUTTONDBLCLK, kClickKeys, kClickPoint);
    ::PostMessageA(no, WM_LBUTTONUP, kClickKeys, kClickPoint);
}

// The caption of the hot-plug dialog, made hidden; "" when the dialog cannot be made.
std::string DialogCaption(HMODULE module) {
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(kHotplugDialog), MAKEINTRESOURCEA(5));
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = found ? ::SizeofResource(module, found) : 0;
    std::string caption;
    if (bytes && size > kExtendedStyleOffset + sizeof(DWORD)) {
        // Resource memory is not meant to be written, so the style is changed in a copy.
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(bytes),
                                        static_cast<const unsigned char*>(bytes) + size);
        DWORD style;
        std::memcpy(&style, &copy[kExtendedStyleOffset], sizeof style);
        // With WS_VISIBLE left set, the dialog would flash up on the screen when it is created.
        style &= ~static_cast<DWORD>(WS_VISIBLE);
        std::memcpy(&copy[kExtendedStyleOffset], &style, sizeof style);
        HWND dialog = ::CreateDialogIndirectParamA(
            module, reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()), nullptr, nullptr, 0);
        if (dialog) {
            ::ShowWindow(dialog, SW_HIDE);
            char text[256] = {};
            ::GetWindowTextA(dialog, text, sizeof text);
            ::DestroyWindow(dialog);
            caption = text;
        }
    }
    if (loaded)
        ::FreeResource(loaded);
    return caption;
}

} // namespace

std::string CSystemPopupSuppressor::TitleFromSystem() {
    char path[256] = {};
    UINT length = ::GetSystemDirectoryA(path, sizeof path);
    // Directory, 12 characters of file name and the NUL must fit into 256 bytes: a length of 243
    // passes, 244 falls back. A directory too long for the buffer returns its needed size and is
    // caught here too.
    if (length == 0 || length + std::strlen("\\hotplug.dll") >= sizeof path)
        return kUnsafeTitle;
    std::strcat(path, "\\hotplug.dll");
    HMODULE module = platform::LoadLibraryA(path);
    if (!module)
        return kUnsafeTitle;
    std::string caption = DialogCaption(module);
    platform::FreeLibrary(module);
    return caption.empty() ? kUnsafeTitle : caption;
}

void CSystemPopupSuppressor::LoadTitle() {
    // Concurrent callers wait until the title is set. It does not change afterwards, so Title can
    // return a reference without a lock.
    std::call_once(m_loaded, [this] { m_title = TitleFromSystem(); });
}

const std::string& CSystemPopupSuppressor::Title() {
    LoadTitle();
    return m_title;
}

bool CSystemPopupSuppressor::CloseWindowsTitled(const char* title, bool answerNo) {
    if (title == nullptr || *title == 0)
        return false;
    bool found = false;
    for (int round = 0;; ++round) {
        HWND window = ::FindWindowA(nullptr, title);
        if (!window)
            return found;
        // Tested after the search, so 50 closes are posted and a window still found after them
        // ends the loop.
        if (round == kMaxCloses) {
            PKT_ERROR("CSystemPopupSuppressor - \"%s\" does not close, given up", title);
            return true;
        }
        found = true;
        PostClose(window);
        platform::Sleep(kPauseMs);
        if (!answerNo)
            continue;
        // Searched again because the posted close may already have destroyed the first window.
        window = ::FindWindowA(nullptr, title);
        if (window) {
            ClickNo(window);
            platform::Sleep(kPauseMs);
        }
    }
}

bool CSystemPopupSuppressor::ClosePopups() {
    bool found = CloseWindowsTitled(kSettingsTitle, true);
    const std::string& title = Title();
    // The warning may appear late, so when it is not up yet it gets one second before the search.
    if (!title.empty() && !::FindWindowA(nullptr, title.c_str()))
        platform::Sleep(kUnsafeWaitMs);
    // The call stands left of ||, so it runs even when an earlier title was found; the other way
    // round it would be skipped.
    found = CloseWindowsTitled(title.c_str(), false) || found;
    found = CloseWindowsTitled(kWizardTitle, false) || found;
    return found;
}
