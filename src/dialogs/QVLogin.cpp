#include "src/dialogs/QVLogin.h"

#include "src/toolkit/DialogLook.h"
#include "src/dialogs/QVLoginSuccessful.h"
#include "src/operations/QVOp.h"
#include "src/dialogs/QVSettingsDlg.h"
#include "src/services/SecretText.h"
#include "src/services/SettingsStore.h"
#include "src/services/ShellHelper.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace {
constexpr UINT kOkCaptionId = 1;
constexpr UINT kCancelCaptionId = 2;
constexpr UINT kHintCaptionId = 6;
constexpr UINT kSettingsCaptionId = 7;
constexpr UINT kAppTitleId = 9;
constexpr UINT kPasswordTextId = 18;
constexpr UINT kErrorTitleId = 35;
constexpr UINT kTitleId = 41;
constexpr UINT kDeviceInUseId = 48;
constexpr UINT kUnableToLoginId = 54;
constexpr UINT kNoHushvaultId = 66;
constexpr UINT kBackgroundId = 184;
constexpr UINT kErrorImage = 190;
constexpr UINT kWarningImage = 177;
constexpr DWORD kOkOnlyFlags = 0x1;
// The panel overlaps the dialog's bottom edge by this much and sits this far in from its left.
constexpr int kPanelOverlap = 3;
constexpr int kPanelInset = 2;
constexpr COLORREF kWhite = RGB(255, 255, 255);

bool g_hintShown = false;

void ShowBox(const CString& text, UINT titleId, UINT image) {
    CTYMessageBoxDlg box(nullptr);
    box.SetMessage(text, LoadBoxString(titleId), kOkOnlyFlags, image);
    box.DoModal();
}

bool HasDeviceAttemptCounter() {
    QVOp* op = QVOp::GetInstance();
    bool counts = op->HasDeviceAttemptCounter();
    QVOp::ReleaseInstance();
    return counts;
}

bool IsArrowOrEscape(WPARAM key) {
    return key == VK_ESCAPE || (key >= VK_LEFT && key <= VK_DOWN);
}
} // namespace

CQVLogin::CQVLogin(CWnd* parent) : CSkinDialog(kTemplateId, parent), hintPanel_(this) {}

CQVLogin::~CQVLogin() {
    WipeText(password_);
}

bool CQVLogin::HintShown() {
    return g_hintShown;
}

void CQVLogin::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kHintId, hint_);
    DDX_Control(dx, kSettingsId, settings_);
    DDX_Control(dx, IDCANCEL, cancel_);
    DDX_Control(dx, IDOK, ok_);
    DDX_Control(dx, kPasswordLabelId, passwordLabel_);
    DDX_Control(dx, kPasswordId, passwordEdit_);
    DDX_Text(dx, kPasswordId, password_);
    if (!dx->m_bSaveAndValidate)
        passwordEdit_.LimitText(kMaxPassword);
}

void CQVLogin::RegisterLayout() {
    AddAnchoredControl(IDCANCEL, "IDS_CANCEL", 88, 111, 276, 330, false);
    AddAnchoredControl(IDOK, "IDS_OK", 88, 111, 218, 272, false);
    AddControl(kPasswordLabelId, "IDC_PASSWORD_TXT", 24, 68, 11, 87, false);
    AddAnchoredControl(kSettingsId, "IDC_SETTINGS", 88, 111, 11, 65, true);
    AddControl(kPasswordId, "IDC_LOGIN_PASSWORD", 24, 44, 95, 238, false);
    AddAnchoredControl(kHintId, "IDC_HINT", 119, 137, 9, 59, true);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kBottom, 30);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kRight, 15);
    SetAnchor(IDOK, IDCANCEL, 8);
}

void CQVLogin::ApplyCaptions() {
    PreparePushButton(ok_, kOkCaptionId);
    PreparePushButton(cancel_, kCancelCaptionId);
    PreparePushButton(settings_, kSettingsCaptionId);
    SendMessage(DM_SETDEFID, IDOK);
    hint_.SetStyle(0, false, 0, false, 0, 22);
    hint_.SetTextColor(kWhite);
    hint_.SetCaption(LoadBoxString(kHintCaptionId) + "  ", 0, 0);
    hint_.SetStateBitmaps(CSkinButton::kNormal, 249, 252, 255);
    hint_.SetStateBitmaps(CSkinButton::kPressed, 256, 251, 254);
    hint_.SetStateBitmaps(CSkinButton::kHover, 250, 253, 248);
    PrepareWhiteLabel(passwordLabel_, kPasswordTextId);
    SetWindowText(LoadBoxString(kTitleId));
    RegisterLayout();
}

BOOL CQVLogin::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    SetIcon(icon_, TRUE);
    SetIcon(icon_, FALSE);
    ApplyCaptions();
    ApplySkin();
    BringToFront(*this, HWND_NOTOPMOST);
    if (HasDeviceAttemptCounter()) {
        wrongPasswordBox_ = std::make_unique<CDeviceWrongPasswordBox>(nullptr);
    } else {
        wrongPasswordBox_ = std::make_unique<CWrongPasswordBox>(nullptr);
    }
    return TRUE;
}

void CQVLogin::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

BOOL CQVLogin::PreTranslateMessage(MSG* msg) {
    if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSCOMMAND) &&
        IsArrowOrEscape(msg->wParam))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

bool CQVLogin::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == kHintId) {
            OnHint();
            result = 0;
            return true;
        }
        if (LOWORD(wp) == kSettingsId) {
            OnSettings();
            result = 0;
            return true;
        }
    }
    return CSkinDialog::OnMessage(msg, wp, lp, result);
}

LRESULT CQVLogin::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // A failed reconnection is a failure of the device, not a wrong password.
    if (msg == WM_QV_RECONNECTION_FAILED)
        OnLoginResult(QVOp::kDeviceError);
    return CSkinDialog::DefWindowProc(msg, wp, lp);
}

void CQVLogin::OnOK() {
    if (wrongPasswordBox_->IsExhausted()) {
        EndDialog(IDCANCEL);
        return;
    }
    GetDlgItemText(kPasswordId, password_);
    HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    QVOp* op = QVOp::GetInstance();
    int result = op->Login(password_, this);
    QVOp::ReleaseInstance();
    WipeText(password_);
    SetForegroundWindow();
    ::SetCursor(previous);

    OnLoginResult(result);
}

void CQVLogin::OnLoginResult(int result) {
    if (result == 0) {
        OnLoginSuccess();
    } else if (result == QVOp::kBusy) {
        ShowUnable(true);
    } else if (result == QVOp::kAreaUnchanged || wrongPasswordBox_->IsExhausted()) {
        // A wrong password, or a device that has no attempt left: the box of the device's kind.
        OnLoginFailure();
    } else {
        ShowUnable(false);
    }
}

void CQVLogin::ShowUnable(bool busy) {
    CString text = LoadBoxString(kUnableToLoginId);
    if (busy)
        text += " " + LoadBoxString(kDeviceInUseId);
    ShowBox(text, kErrorTitleId, kErrorImage);
    RetypePassword();
}

void CQVLogin::OnLoginSuccess() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (SettingsStore().ReadInt(kSettingNoLoginMessage) == 0) {
        CQVLoginSuccessful notice(this);
        notice.DoModal();
    }
    EnableWindow(TRUE);
    passwordEdit_.EnableWindow(TRUE);
    ShellHelper().RefreshExplorerWindows();
    CSkinDialog::OnOK();
    WipeText(password_);
}

void CQVLogin::EndWithoutHushvault() {
    ShowBox(LoadBoxString(kNoHushvaultId), kAppTitleId, kWarningImage);
    EndDialog(kNoHushvault);
}

void CQVLogin::OnLoginFailure() {
    ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    wrongPasswordBox_->Prepare(0);
    if (wrongPasswordBox_->DoModal() != IDOK) {
        EndDialog(IDCANCEL);
        return;
    }
    if (wrongPasswordBox_->IsExhausted()) {
        if (!HasDeviceAttemptCounter()) {
            EndDialog(IDCANCEL);
            return;
        }
        if (RunSettings(true) != IDOK) {
            EndDialog(IDCANCEL);
            return;
        }
        QVOp* op = QVOp::GetInstance();
        bool secureArea = op->HasSecurePartition();
        QVOp::ReleaseInstance();
        if (!secureArea) {
            EndWithoutHushvault();
            return;
        }
    }
    RetypePassword();
}

void CQVLogin::RetypePassword() {
    EnableWindow(TRUE);
    passwordEdit_.EnableWindow(TRUE);
    passwordEdit_.SetFocus();
    passwordEdit_.SetSel(0, -1);
    passwordEdit_.SendMessage(EM_SCROLLCARET);
}

void CQVLogin::OnHint() {
    if (!hintPanelCreated_) {
        hintPanel_.Create(CQVLoginHint::kTemplateId, this);
        hintPanelCreated_ = true;
        // A new panel starts folded in, whatever an earlier login dialog left behind.
        g_hintShown = false;
    }
    RECT dialog;
    GetWindowRect(&dialog);
    RECT panel;
    hintPanel_.GetWindowRect(&panel);
    if (!g_hintShown) {
        int height = panel.bottom - panel.top;
        panel.top = dialog.bottom - kPanelOverlap;
        panel.left = dialog.left + kPanelInset;
        panel.right = dialog.right;
        panel.bottom = panel.top + height;
        dialog.bottom = panel.bottom;
        ScreenToClient(&panel);
        hintPanel_.MoveWindow(panel);
        hintPanel_.ShowWindow(SW_SHOW);
    } else {
        hintPanel_.ShowWindow(SW_HIDE);
        dialog.bottom = panel.top + kPanelOverlap;
    }
    g_hintShown = !g_hintShown;
    MoveWindow(dialog, TRUE);
}

INT_PTR CQVLogin::RunSettings(bool formatOnly) {
    CQVSettingsDlg settings(nullptr);
    settings.SetFormatOnly(formatOnly);
    return settings.DoModal();
}

void CQVLogin::OnSettings() {
    INT_PTR result = RunSettings(false);
    if (result == IDOK) {
        ApplyCaptions();
        LayoutControls();
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    passwordEdit_.SetFocus();
    if (hintPanelCreated_)
        hintPanel_.LoadHint();
    if (result == CQVSettingsDlg::kNoSecureArea) {
        EndWithoutHushvault();
    } else if (result == CQVSettingsDlg::kLockedDuringChange) {
        EndDialog(kNoHushvault);
    }
    settings_.SetDefault(false);
    SendMessage(DM_SETDEFID, IDOK);
}
