#pragma once

#include <windows.h>

class CWnd;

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
