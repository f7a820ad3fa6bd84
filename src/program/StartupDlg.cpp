#include "src/program/StartupDlg.h"

#include "platform/Clock.h"
#include "src/services/AppOperations.h"
#include "src/services/LanguageStrings.h"
#include "src/dialogs/QVLogin.h"
#include "src/dialogs/QVLogout.h"
#include "src/operations/QVOp.h"
#include "src/dialogs/QVSettingsDlg.h"
#include "src/services/SettingsStore.h"
#include "src/services/ShellHelper.h"
#include "src/dialogs/TYLanguageSelect.h"
#include "src/toolkit/TYMessageBoxDlg.h"

#include <algorithm>

namespace {

constexpr UINT kProbeStringId = 76;
constexpr UINT kLogoutTemplateId = 156;

// Texts, titles and pictures of the messages.
constexpr UINT kTextNoDevice = 45;
constexpr UINT kTextNotEnabled = 47;
constexpr UINT kTextRemoved = 65;
constexpr UINT kTextUnsupportedWindows = 77;
constexpr UINT kTextOnlyOneDevice = 79;
constexpr UINT kTextLocked = 88;
constexpr UINT kTextIncompatible = 89;
constexpr UINT kTitleProgram = 9;
constexpr UINT kTitleWarning = 34;
constexpr UINT kTitleError = 35;
constexpr UINT kImageError = 190;
constexpr UINT kImageNotEnabled = 176;
constexpr UINT kImageLocked = 177;

// The Windows versions the program runs on (ShellHelper::GetWindowsVersion).
constexpr int kAcceptedWindows[] = {4, 5, 7, 8};

int ShowBox(CWnd* owner, UINT textId, UINT titleId, DWORD flags, UINT imageId) {
    CTYMessageBoxDlg box(owner);
    box.SetMessageIds(textId, titleId, flags, imageId);
    return static_cast<int>(box.DoModal());
}

} // namespace

CStartupDlg::CStartupDlg(CWnd* parent) : CSkinDialog(kTemplateId, parent) {
    InitLanguages(kProbeStringId);
}

CStartupDlg::~CStartupDlg() = default;

void CStartupDlg::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

BOOL CStartupDlg::OnInitDialog() {
    LoadBackground();
    CSkinDialog::OnInitDialog();
    ApplySkin();
    int windows = ShellHelper().GetWindowsVersion();
    if (std::find(std::begin(kAcceptedWindows), std::end(kAcceptedWindows), windows) ==
        std::end(kAcceptedWindows)) {
        closing_ = true;
        std::string text;
        std::string title;
        LoadAppString(kTextUnsupportedWindows, text);
        LoadAppString(kTitleError, title);
        ::MessageBoxA(m_hWnd, text.c_str(), title.c_str(), MB_ICONERROR);
        EndDialog(-1);
        return FALSE;
    }
    facade_ = QVOp::GetInstance();
    facade_->AttachWindow(m_hWnd);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    startTime_ = platform::GetTickCount();
    platform::SetTimer(m_hWnd, kTimerId, kDeviceWaitMs, nullptr);
    return TRUE;
}

bool CStartupDlg::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_TIMER:
        OnTimer(wp);
        result = 0;
        return true;
    case WM_QUERYDRAGICON:
        result = reinterpret_cast<LRESULT>(icon_);
        return true;
    case WM_DESTROY:
        CSkinDialog::OnMessage(msg, wp, lp, result);
        OnDestroy();
        return true;
    default:
        return CSkinDialog::OnMessage(msg, wp, lp, result);
    }
}

LRESULT CStartupDlg::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_QV_DEVICE_ARRIVED)
        return OnDeviceArrived(wp, lp);
    if (msg == WM_QV_DEVICE_REMOVED)
        return OnDeviceRemoved(wp, lp);
    return CSkinDialog::DefWindowProc(msg, wp, lp);
}

BOOL CStartupDlg::PreTranslateMessage(MSG* msg) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSCOMMAND) &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == SC_CLOSE))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

void CStartupDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) {
        Default();
        return;
    }
    ::KillTimer(m_hWnd, kTimerId);
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetFocus();
    closing_ = true;
    ShowBox(this, kTextNoDevice, kTitleProgram, CTYMessageBoxDlg::kOkOnly, kImageError);
    OnOK();
}

void CStartupDlg::OnDestroy() {
    ::KillTimer(m_hWnd, kTimerId);
    if (facade_) {
        facade_->DetachWindow();
        QVOp::ReleaseInstance();
        facade_ = nullptr;
    }
}

LRESULT CStartupDlg::Fatal(UINT textId, UINT titleId) {
    ShowBox(nullptr, textId, titleId, CTYMessageBoxDlg::kOkOnly, kImageError);
    ::PostQuitMessage(kFatalResult);
    EndDialog(kFatalResult);
    return 1;
}

LRESULT CStartupDlg::OnDeviceArrived(WPARAM wp, LPARAM lp) {
    DWORD elapsed = platform::GetTickCount() - startTime_;
    ::KillTimer(m_hWnd, kTimerId);
    if (!closing_) {
        if (elapsed < kDeviceWaitMs)
            platform::Sleep(std::min<DWORD>(kDeviceWaitMs - elapsed, kShortestSplashMs));
        if (arrivedDevices_ < UINT16_MAX)
            ++arrivedDevices_;
        if (arrivedDevices_ > 1)
            return Fatal(kTextOnlyOneDevice, kTitleError);
        if (facade_->HasIncompatibleConfiguration())
            return Fatal(kTextIncompatible, kTitleError);
        char letter = static_cast<char>(wp);
        if (lp >= 0 && IsDeviceSupported()) {
            ShowWindow(SW_HIDE);
            if (!flowStarted_) {
                flowStarted_ = true;
                AcceptDrive(letter);
                RunMainFlow(letter, static_cast<int>(lp));
            }
        } else {
            ShowBox(nullptr, kTextNotEnabled, kTitleError, CTYMessageBoxDlg::kOkOnly,
                    kImageNotEnabled);
        }
    }
    OnOK();
    return CSkinDialog::DefWindowProc(WM_QV_DEVICE_ARRIVED, wp, lp);
}

LRESULT CStartupDlg::OnDeviceRemoved(WPARAM wp, LPARAM lp) {
    if (arrivedDevices_ > 0)
        --arrivedDevices_;
    if (!driveRoot_.IsEmpty() && driveRoot_.GetAt(0) == static_cast<char>(wp)) {
        if (!flowStarted_)
            return 1;
        flowStarted_ = false;
        return Fatal(kTextRemoved, kTitleProgram);
    }
    return CSkinDialog::DefWindowProc(WM_QV_DEVICE_REMOVED, wp, lp);
}

bool CStartupDlg::IsDeviceSupported() {
    return facade_ && facade_->IsDeviceSupported();
}

bool CStartupDlg::AcceptDrive(char letter) {
    driveRoot_ = CString(letter, 1) + ":\\";
    return true;
}

void CStartupDlg::RunLanguageDialogWhenDue() {
    if (SettingsStore().ReadInt(kSettingNoLanguageDialog) != 0)
        return;
    CTYLanguageSelect language(nullptr);
    language.DoModal();
}

bool CStartupDlg::RunMainFlow(char, int) {
    if (facade_->GetRemainingLoginAttempts() == 0) {
        RunLanguageDialogWhenDue();
        if (ShowBox(nullptr, kTextLocked, kTitleWarning, CTYMessageBoxDlg::kBothButtons,
                    kImageLocked) != IDOK) {
            EndDialog(IDCANCEL);
            return false;
        }
        if (RunSettings(kFormatOnly) == IDOK)
            LoginFlow();
        return true;
    }
    if (facade_->HasSecurePartition()) {
        if (facade_->IsLoggedIn())
            return LogoutFlow();
        RunLanguageDialogWhenDue();
        return LoginFlow();
    }
    RunLanguageDialogWhenDue();
    return CreateFlow() && LoginFlow();
}

bool CStartupDlg::CreateFlow() {
    return RunSettings(kFirstRun) == IDOK && facade_->HasSecurePartition();
}

INT_PTR CStartupDlg::RunSettings(SettingsMode mode) {
    CQVSettingsDlg settings(nullptr);
    if (mode == kFormatOnly) {
        settings.SetFormatOnly(true);
    } else {
        settings.SetFirstRun(true);
        settings.SetFormatPage(true);
    }
    return settings.DoModal();
}

bool CStartupDlg::LoginFlow() {
    CQVLogin login(nullptr);
    if (login.DoModal() != IDOK)
        return false;
    if (char letter = facade_->GetDriveLetter()) {
        ShellHelper shell;
        shell.WriteDesktopIni(letter);
        shell.CreateLogoutShortcut(letter, AppOperations().GetRunPath());
        shell.OpenDrive(letter);
    }
    return true;
}

bool CStartupDlg::LogoutFlow() {
    CQVLogout logout(this);
    if (!logout.Create(kLogoutTemplateId, this))
        return false;
    if (SettingsStore().ReadInt(kSettingNoLogoutConfirmation) == 0)
        logout.ShowWindow(SW_SHOW);
    int result = logout.RunModalLoop();
    logout.DestroyWindow();
    if (result != IDOK)
        return false;
    if (char letter = facade_->GetDriveLetter())
        ShellHelper().OpenDrive(letter);
    return true;
}
