#pragma once
// The program's application object: starts COM and the device library, keeps the program to
// one instance, runs it from its own copy, places the settings, probes for device access and
// runs the start-up controller dialog. InitInstance always returns FALSE.
#include "framework/CWinApp.h"

#include <windows.h>

#include <string>

class QVOp;

class CMainApp : public CWinApp {
public:
    // The name of the single-instance mutex.
    static constexpr const char* kMutexName = "Tessary";
    static constexpr DWORD kMutexWaitMs = 500;
    // How long the exit path waits for the facade's other holders (a format worker).
    static constexpr DWORD kWorkerWaitMs = 600000;

    CMainApp();
    ~CMainApp() override;

    BOOL InitInstance() override;
    // The quit message's code when a fatal device situation ended the run, else 0.
    int ExitInstance() override { return m_exitCode; }
    // Opens the support address; never a help file.
    virtual void WinHelp(DWORD_PTR data, UINT command);

    void InitCom();
    // Returns the facade and shuts the library down (NT family), after any format worker
    // has returned its reference; releases the mutex and COM on every system.
    void ExitCleanup();
    static void ShowErrorBox(UINT textId, UINT titleId);
    // Raises a dialog of a running copy of this program; true when one was found. Windows
    // of other programs with the same titles are never raised.
    bool ActivateRunningInstance();

    // True when the window belongs to another process running this program's file name.
    static bool IsWindowOfAnotherInstance(HWND window);

private:
    // The steps from taking the facade to the controller dialog.
    void RunGuarded();
    bool RelaunchFromRunCopy();
    void ShowLargeFontsNotice();

    HANDLE m_mutex = nullptr;
    bool m_mutexOwned = false;
    QVOp* m_facade = nullptr;
    bool m_cleanedUp = false;
    int m_exitCode = 0;
    std::string m_argument;
};
