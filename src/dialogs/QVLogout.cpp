#include "src/dialogs/QVLogout.h"

#include "platform/Clock.h"
#include "src/toolkit/DialogLook.h"
#include "src/operations/QVOp.h"
#include "src/services/SettingsStore.h"
#include "src/services/ShellHelper.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace {
constexpr UINT kOkCaptionId = 1;
constexpr UINT kCancelCaptionId = 2;
constexpr UINT kShowNextTimeId = 25;
constexpr UINT kErrorTitleId = 35;
constexpr UINT kTitleId = 42;
constexpr UINT kDeviceInUseId = 48;
constexpr UINT kUnableToLogoutId = 55;
constexpr UINT kLogoutTextId = 60;
constexpr UINT kBackgroundId = 191;
constexpr UINT kWarningImage = 177;
constexpr DWORD kOkOnlyFlags = 0x1;
constexpr int kCheckTextId = 1077;

void ShowBox(const CString& text, UINT titleId) {
    CTYMessageBoxDlg box(nullptr);
    box.SetMessage(text, LoadBoxString(titleId), kOkOnlyFlags, kWarningImage);
    box.DoModal();
}
} // namespace

CQVLogout::CQVLogout(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

void CQVLogout::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kTextId, logoutText_);
    DDX_Control(dx, IDCANCEL, cancel_);
    DDX_Control(dx, IDOK, ok_);
    DDX_Control(dx, kCheckTextId, checkText_);
    DDX_Check(dx, kCheckId, noConfirmation_);
}

bool CQVLogout::SelfConfirming() {
    return SettingsStore().ReadInt(kSettingNoLogoutConfirmation) != 0;
}

BOOL CQVLogout::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    AddControl(kTextId, "IDC_LOGOUT_TEXT", 24, 88, 5, 245, false);
    AddControl(kCheckTextId, "IDC_SHOW_NEXT_TIME_TEXT", 88, 135, 23, 196, false);
    AddControl(kCheckId, "IDC_SHOW_NEXT_TIME", 88, 103, 5, 17, false);
    AddAnchoredControl(IDOK, "IDS_OK", 88, 111, 236, 283, false);
    AddAnchoredControl(IDCANCEL, "IDS_CANCEL", 88, 111, 287, 334, false);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kBottom, 30);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kRight, 15);
    SetAnchor(IDOK, IDCANCEL, 8);
    SetIcon(icon_, TRUE);
    SetIcon(icon_, FALSE);

    PreparePushButton(cancel_, kCancelCaptionId);
    PreparePushButton(ok_, kOkCaptionId);
    SendMessage(DM_SETDEFID, IDOK);
    PrepareWhiteLabel(logoutText_, kLogoutTextId);
    PrepareWhiteLabel(checkText_, kShowNextTimeId);
    SetWindowText(LoadBoxString(kTitleId));

    ApplySkin();
    BringToFront(*this, HWND_TOPMOST);

    noConfirmation_ = SelfConfirming() ? 1 : 0;
    UpdateData(FALSE);
    if (noConfirmation_) {
        ok_.PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
        ok_.PostMessage(WM_LBUTTONUP, 0, 0);
    }
    return TRUE;
}

void CQVLogout::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

void CQVLogout::OnOK() {
    UpdateData(TRUE);
    HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);

    QVOp* op = QVOp::GetInstance();
    int result = op->Logout(this);
    for (int call = 1; result == QVOp::kBusy && call < kBusyCalls; ++call) {
        platform::Sleep(kBusyPauseMs);
        result = op->Logout(this);
    }
    QVOp::ReleaseInstance();

    ::SetCursor(previous);
    SetForegroundWindow();
    if (result == 0) {
        OnLogoutSuccess();
    } else if (result == QVOp::kBusy) {
        ShowBox(LoadBoxString(kUnableToLogoutId) + " " + LoadBoxString(kDeviceInUseId),
                kErrorTitleId);
        if (SelfConfirming())
            EndDialog(IDCANCEL);
    } else {
        OnLogoutFailure();
    }
}

void CQVLogout::OnLogoutSuccess() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SettingsStore().WriteInt(kSettingNoLogoutConfirmation, noConfirmation_);
    EnableWindow(TRUE);
    ShellHelper().RefreshExplorerWindows();
    CSkinDialog::OnOK();
}

void CQVLogout::OnLogoutFailure() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ShowBox(LoadBoxString(kUnableToLogoutId), kTitleId);
    EnableWindow(TRUE);
    if (SelfConfirming())
        EndDialog(IDCANCEL);
}

LRESULT CQVLogout::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_QV_RECONNECTION_DONE) {
        OnLogoutSuccess();
    } else if (msg == WM_QV_RECONNECTION_FAILED) {
        OnLogoutFailure();
    }
    return CSkinDialog::DefWindowProc(msg, wp, lp);
}
