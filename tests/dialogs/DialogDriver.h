#pragma once
// Drives the dialogs of the thread as a person would, from inside their modal loops: a
// list of steps run on a thread timer, each tried again at every tick until it reports
// done. A step that is not done within its limit fails the driver and ends every modal
// loop with a quit message, so a test never hangs on a dialog left open.
#include <windows.h>

#include <deque>
#include <functional>
#include <string>

class DialogDriver {
public:
    // stepLimitMs: real milliseconds a step may take.
    explicit DialogDriver(DWORD stepLimitMs = 30000);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // Adds a step: returns true when done, false to be tried at the next tick.
    DialogDriver& Then(std::function<bool()> step);
    // Waits for a visible window of this thread with the title, then runs the action on it.
    DialogDriver& OnWindow(const std::string& title, std::function<void(HWND)> action,
                           int childId = 0);
    bool Done() const { return steps_.empty(); }
    bool Failed() const { return failed_; }
    const std::string& FailedStep() const { return failedStep_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void RunStep();

    std::deque<std::pair<std::string, std::function<bool()>>> steps_;
    UINT_PTR timer_ = 0;
    DWORD stepStart_ = 0;
    DWORD stepLimitMs_;
    bool failed_ = false;
    bool running_ = false;
    std::string failedStep_;
};

// A visible top-level window of this thread with the title (and, when childId is not 0,
// with that child); nullptr when there is none.
HWND FindThreadWindow(const std::string& title, int childId = 0);
std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
// Clicks a button of a dialog by message, as a person's click would reach it.
void ClickItem(HWND dialog, int id);
bool ItemVisible(HWND dialog, int id);
