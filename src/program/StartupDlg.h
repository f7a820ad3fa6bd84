#pragma once
// The splash window and the controller of the whole run: it checks the Windows version,
// registers the facade as the library's listener with its own window as the receiver of
// the device messages, waits at most 15 seconds for a device, and then runs exactly one
// flow: reformat a locked device, log out, log in, or create the Hushvault and log in.
// User-interface thread only.
#include "src/toolkit/SkinDialog.h"

#include <cstdint>

class QVOp;

class CStartupDlg : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 137;
    static constexpr UINT kBackgroundId = 179;
    static constexpr UINT_PTR kTimerId = 1135;
    static constexpr UINT kDeviceWaitMs = 15000;
    // The splash stays at least this long after a device arrived early.
    static constexpr DWORD kShortestSplashMs = 1000;
    // The end of the run in a fatal device situation: the quit message's code and the
    // dialog's result.
    static constexpr int kFatalResult = 5;

    explicit CStartupDlg(CWnd* parent);
    ~CStartupDlg() override;

    void SetCommandLineArg(const char* text) { commandLineArg_ = text; }
    bool IsDeviceSupported();
    bool AcceptDrive(char letter);
    // The one flow, chosen by the device's state; whether it completed.
    bool RunMainFlow(char letter, int status);
    bool CreateFlow();
    bool LoginFlow();
    bool LogoutFlow();

    // Arrivals (1045) received minus removals (1046), process-wide; never below 0.
    static unsigned ArrivedDevices() { return arrivedDevices_; }

protected:
    BOOL OnInitDialog() override;
    void LoadBackground() override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    LRESULT OnDeviceArrived(WPARAM wp, LPARAM lp);
    LRESULT OnDeviceRemoved(WPARAM wp, LPARAM lp);
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    // Shows the message, ends every modal loop with the quit message 5 and this dialog
    // with 5; gives the message's result (1).
    LRESULT Fatal(UINT textId, UINT titleId);
    void RunLanguageDialogWhenDue();
    enum SettingsMode { kFormatOnly, kFirstRun };
    // The settings dialog without parent: format-only, or first run on its secure-area page.
    INT_PTR RunSettings(SettingsMode mode);

    CString driveRoot_;
    CString commandLineArg_;
    DWORD startTime_ = 0;
    bool closing_ = false;
    bool flowStarted_ = false;
    QVOp* facade_ = nullptr;

    static inline std::uint16_t arrivedDevices_ = 0;
};
