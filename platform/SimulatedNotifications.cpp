/*
 * Keeps a process-wide set of windows registered for device-interface broadcasts and raises
 * pop-ups as real windows. Register adds a heap entry whose address serves as the handle,
 * Unregister looks that address up and frees it, and NotifyInterface copies the matching windows
 * under the lock, then sends to them. RaisePopup is separate: it hands a heap job to a new thread
 * running ShowPopup, which creates the window, signals an event and pumps messages until the
 * window is destroyed.
 */
#include "platform/SimulatedNotifications.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Clock.h"
#include "platform/SimulatedHid.h"

namespace platform::simulated {
namespace {

struct Registration {
    HWND window;
    bool allClasses;
    GUID guid;
};

struct Registrations {
    std::mutex lock;
    std::set<Registration*> live;
};

// The set is allocated at first use and never deleted, so calls made while statics are being
// destroyed still find it.
Registrations& All() {
    static auto* all = new Registrations;
    return *all;
}

// The pop-ups' window procedures: mode in the window's user data.
enum class Mode : LONG_PTR { Close, No, Never };

LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    // User data is zero until ShowPopup stores the mode, so messages sent during creation are
    // handled as Close.
    Mode mode = Mode(::GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
    case WM_SYSCOMMAND:
        // The system uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked
        // off: 0xF063 becomes 0xF060, SC_CLOSE.
        if ((w & 0xFFF0) == SC_CLOSE && mode != Mode::Close)
            return 0;
        break;
    case WM_CLOSE:
        // DefWindowProc would destroy the window on WM_CLOSE, so the other modes swallow the
        // message here.
        if (mode != Mode::Close)
            return 0;
        break;
    case WM_APP:
        ::DestroyWindow(window);
        return 0;
    // Ends the message loop in ShowPopup, and with it the pop-up's thread.
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcA(window, message, w, l);
}

LRESULT CALLBACK NoButtonProc(HWND button, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_LBUTTONUP) {
        HWND popup = ::GetParent(button);
        if (Mode(::GetWindowLongPtrA(popup, GWLP_USERDATA)) != Mode::Never)
            ::DestroyWindow(popup);
        return 0;
    }
    return ::DefWindowProcA(button, message, w, l);
}

struct PopupJob {
    std::string title;
    Mode mode;
    bool withNo;
    DWORD delayMs;
    // Shared because RaisePopup may time out and return before the thread sets it; the last owner
    // closes the handle.
    std::shared_ptr<void> shown; // an event, set once the window shows (or failed to)
};

// How long a pop-up without a delay may take to show before RaisePopup returns anyway.
constexpr DWORD kShowWaitMs = 5000;

DWORD WINAPI ShowPopup(LPVOID parameter) {
    PopupJob* job = static_cast<PopupJob*>(parameter);
    if (job->delayMs)
        platform::Sleep(job->delayMs);
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    // Both classes are registered for each pop-up; once they exist, a repeat fails harmlessly and
    // the existing class is used.
    WNDCLASSA popupClass = {};
    popupClass.lpfnWndProc = PopupProc;
    popupClass.hInstance = instance;
    popupClass.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    popupClass.lpszClassName = "TessarySystemPopup";
    ::RegisterClassA(&popupClass);
    WNDCLASSA buttonClass = {};
    buttonClass.lpfnWndProc = NoButtonProc;
    buttonClass.hInstance = instance;
    buttonClass.hbrBackground = HBRUSH(COLOR_BTNSHADOW + 1);
    buttonClass.lpszClassName = "TessaryPopupButton";
    ::RegisterClassA(&buttonClass);
    HWND popup = ::CreateWindowExA(WS_EX_TOPMOST, popupClass.lpszClassName, job->title.c_str(),
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU, 200, 200, 360, 140, nullptr,
                                   nullptr, instance, nullptr);
    if (popup) {
        ::SetWindowLongPtrA(popup, GWLP_USERDATA, LONG_PTR(job->mode));
        if (job->withNo) {
            ::CreateWindowExA(0, buttonClass.lpszClassName, "&No", WS_CHILD | WS_VISIBLE, 140, 60,
                              80, 24, popup, nullptr, instance, nullptr);
        }
        ::ShowWindow(popup, SW_SHOWNOACTIVATE);
        ::SetEvent(job->shown.get());
        MSG msg;
        while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
            ::DispatchMessageA(&msg);
    }
    ::SetEvent(job->shown.get());
    delete job;
    return 0;
}

} // namespace

HDEVNOTIFY Register(HANDLE recipient, LPVOID filter, DWORD flags) {
    auto* header = static_cast<DEV_BROADCAST_HDR*>(filter);
    // The size need only reach dbcc_name, at offset 28, because the filter's name is never read.
    if (!header || (flags & DEVICE_NOTIFY_SERVICE_HANDLE) ||
        header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
        return nullptr;
    auto* filterData = static_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    auto* r = new Registration{static_cast<HWND>(recipient),
                               (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0,
                               filterData->dbcc_classguid};
    Registrations& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    all.live.insert(r);
    return reinterpret_cast<HDEVNOTIFY>(r);
}

bool Unregister(HDEVNOTIFY notification) {
    Registrations& all = All();
    std::lock_guard<std::mutex> guard(all.lock);
    auto* r = reinterpret_cast<Registration*>(notification);
    // The handle is compared as a pointer value and dereferenced only if found, so null or an
    // unknown handle gives false.
    if (!all.live.erase(r))
        return false;
    delete r;
    return true;
}

void NotifyInterface(WPARAM event, const std::string& path) {
    // Windows are copied out so that no message is sent under the lock; a recipient that registers
    // or unregisters while handling the broadcast would otherwise block on it.
    std::vector<HWND> windows;
    {
        Registrations& all = All();
        std::lock_guard<std::mutex> guard(all.lock);
        for (Registration* r : all.live) {
            if (r->allClasses || std::memcmp(&r->guid, &kHidClassGuid, sizeof kHidClassGuid) == 0)
                windows.push_back(r->window);
        }
    }
    // The structure declares one name character, so the size is computed by hand: a 10-character
    // path needs 28 + 10 + 1 = 39 bytes, terminator included.
    size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
    std::vector<uint8_t> storage(size, 0);
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(storage.data());
    broadcast->dbcc_size = DWORD(size);
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    broadcast->dbcc_classguid = kHidClassGuid;
    std::memcpy(broadcast->dbcc_name, path.c_str(), path.size() + 1);
    for (HWND window : windows) {
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(broadcast),
                              SMTO_ABORTIFHUNG, 5000, &result);
    }
}

void RaisePopup(const std::string& title, const std::string& mode, bool withNo, DWORD delayMs) {
    // An unrecognised mode string falls back to Close.
    Mode m = mode == "no" ? Mode::No : mode == "never" ? Mode::Never : Mode::Close;
    // Manual reset keeps the event signalled, so a wait that begins after the window shows returns
    // at once.
    std::shared_ptr<void> shown(::CreateEventA(nullptr, TRUE, FALSE, nullptr), ::CloseHandle);
    auto* job = new PopupJob{title, m, withNo, delayMs, shown};
    HANDLE thread = ::CreateThread(nullptr, 0, ShowPopup, job, 0, nullptr);
    // The thread deletes the job when it finishes; if no thread started, it is still owned here.
    if (!thread) {
        delete job;
        return;
    }
    ::CloseHandle(thread);
    // Without a delay the window stands before the event that raised it is broadcast.
    if (delayMs == 0 && shown)
        ::WaitForSingleObject(shown.get(), kShowWaitMs);
}

} // namespace platform::simulated
