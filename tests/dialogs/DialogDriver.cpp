/*
 * Runs queued steps from a 20 ms thread timer, so they go on while a test is blocked in DoModal.
 * Windows calls Tick, which finds the driver through g_driver and tries the first step; a finished
 * step makes room for the next. One driver at a time may exist, on the thread that runs the
 * dialogs, and it must outlive the modal loop it drives.
 */
#include "tests/dialogs/DialogDriver.h"

#include "platform/Clock.h"

namespace {
constexpr UINT kTickMs = 20;

DialogDriver* g_driver = nullptr;

struct Search {
    std::string title;
    int childId;
    HWND found = nullptr;
};

BOOL CALLBACK FindTitled(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    // The child test tells apart windows that share a title, such as a dialog and the notice it
    // opens.
    if (::IsWindowVisible(window) && WindowText(window) == search->title &&
        (search->childId == 0 || ::GetDlgItem(window, search->childId))) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}
} // namespace

DialogDriver::DialogDriver(DWORD stepLimitMs) : stepLimitMs_(stepLimitMs) {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    g_driver = this;
    timer_ = platform::SetTimer(nullptr, 0, kTickMs, &DialogDriver::Tick);
}

DialogDriver::~DialogDriver() {
    ::KillTimer(nullptr, timer_);
    g_driver = nullptr;
    // The quit message of a failed step may still be waiting and would end the thread's next modal
    // loop at once.
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

DialogDriver& DialogDriver::Then(std::function<bool()> step) {
    if (steps_.empty())
        stepStart_ = platform::GetTickCount();
    steps_.emplace_back("step " + std::to_string(steps_.size() + 1), std::move(step));
    return *this;
}

DialogDriver& DialogDriver::OnWindow(const std::string& title, std::function<void(HWND)> action,
                                     int childId) {
    Then([title, action, childId] {
        HWND window = FindThreadWindow(title, childId);
        if (!window)
            return false;
        action(window);
        return true;
    });
    steps_.back().first += " (window \"" + title + "\")";
    return *this;
}

void CALLBACK DialogDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_driver)
        g_driver->RunStep();
}

void DialogDriver::RunStep() {
    // A step's action may run a nested loop that ticks again.
    if (running_ || steps_.empty() || failed_)
        return;
    running_ = true;
    bool done = steps_.front().second();
    running_ = false;
    if (done) {
        steps_.pop_front();
        stepStart_ = platform::GetTickCount();
    } else if (platform::GetTickCount() - stepStart_ > stepLimitMs_ * platform::ClockSpeed()) {
        // The limit is real time: 30000 at a clock speed of 10 allows 300000 clock ticks.
        failed_ = true;
        failedStep_ = steps_.front().first;
        ::PostQuitMessage(1);
    }
}

HWND FindThreadWindow(const std::string& title, int childId) {
    Search search{title, childId};
    ::EnumThreadWindows(::GetCurrentThreadId(), FindTitled, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowText(HWND window) {
    // Zeroed, so a null window gives an empty text; longer texts are cut at 1023 characters.
    char text[1024] = {};
    ::GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string ItemText(HWND dialog, int id) {
    return WindowText(::GetDlgItem(dialog, id));
}

// Posted, not sent: a sent click could open a nested dialog inside the step, where running_ holds
// back all further steps.
void ClickItem(HWND dialog, int id) {
    ::PostMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

bool ItemVisible(HWND dialog, int id) {
    return ::IsWindowVisible(::GetDlgItem(dialog, id)) != 0;
}
