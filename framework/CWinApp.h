#pragma once

#include <windows.h>

class CWnd;

// The framework's help command.
constexpr UINT ID_HELP = 0xE146;

// The application object: one per process, reached through AfxGetApp.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();

    virtual BOOL InitInstance() { return TRUE; }
    virtual int ExitInstance() { return exitCode_; }
    // The exit code that ExitInstance gives by default: WM_QUIT's after Run.
    int ExitCode() const { return exitCode_; }
    // The thread's message loop: each message is offered to PreTranslateMessage first.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Every help request of the program ends here: F1 (WM_HELP) in any of its windows and
    // the help command (ID_HELP, through OnHelp). Does nothing unless overridden.
    virtual void WinHelp(DWORD_PTR data, UINT command);
    void OnHelp();

    HINSTANCE m_hInstance;
    CWnd* m_pMainWnd = nullptr;

private:
    int exitCode_ = 0;
};

CWinApp* AfxGetApp();
// The program's course: InitInstance, then Run when it succeeded, else ExitInstance;
// gives the exit code. A program's WinMain returns it.
int AfxWinMain();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
// Offers msg to PreTranslateMessage of its window and the window's parents, innermost
// first; true when one of them handled it.
BOOL AfxPreTranslateMessage(MSG* msg);
