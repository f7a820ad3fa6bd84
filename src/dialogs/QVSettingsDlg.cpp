#include "src/dialogs/QVSettingsDlg.h"

#include "src/services/AppOperations.h"
#include "src/toolkit/DialogLook.h"
#include "src/dialogs/PasswordChangeDlg.h"
#include "src/operations/QVOp.h"
#include "src/toolkit/TYMessageBoxDlg.h"
#include "src/services/VersionInfo.h"

namespace {
constexpr UINT kBackgroundId = 178;
constexpr UINT kOkCaptionId = 1;
constexpr UINT kCancelCaptionId = 2;
constexpr UINT kFormatCaptionId = 5;
constexpr UINT kChangePasswordCaptionId = 85;
constexpr UINT kVersionPrefixId = 11;
constexpr UINT kSettingsTitleId = 37;
constexpr UINT kFormatTitleId = 38;
constexpr UINT kWelcomeTitleId = 39;
constexpr UINT kWelcomeId = 58;
constexpr int kFirmwareLength = 4;
constexpr int kButtonMargin = 17;
constexpr int kButtonGap = 10;
constexpr int kVersionPoints = 8;
constexpr COLORREF kGrey = RGB(100, 100, 100);
} // namespace

CQVSettingsDlg::CQVSettingsDlg(CWnd* parent)
    : CSkinDialog(kTemplateId, parent), devicePage_(this), generalPage_(this) {}

void CQVSettingsDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kChangePasswordId, changePassword_);
    DDX_Control(dx, kFormatId, format_);
    DDX_Control(dx, IDOK, ok_);
    DDX_Control(dx, IDCANCEL, cancel_);
    DDX_Control(dx, kVersionId, version_);
}

void CQVSettingsDlg::RegisterLayout() {
    // id, name, top, bottom, left, right
    AddControl(kVersionId, "IDC_QV_VERSION", 377, 400, 12, 288, false);
    AddAnchoredControl(kFormatId, "IDC_FORMAT", 364, 389, 12, 63, false);
    AddAnchoredControl(kChangePasswordId, "IDC_CHANGE_PASSWORD_BUTTON", 364, 389, 63, 94, false);
    AddAnchoredControl(IDOK, "IDS_OK", 364, 389, 467, 518, false);
    AddAnchoredControl(IDCANCEL, "IDS_CANCEL", 364, 389, 528, 579, false);
}

void CQVSettingsDlg::PrepareButtons() {
    struct Caption {
        CSkinButton& button;
        UINT id;
        int width;
    };
    for (const Caption& c : {Caption{cancel_, kCancelCaptionId, 0},
                             Caption{ok_, kOkCaptionId, kOkCaptionWidth},
                             Caption{format_, kFormatCaptionId, 0},
                             Caption{changePassword_, kChangePasswordCaptionId, 0}}) {
        PreparePushButton(c.button, c.id, c.width);
    }
}

// The pages lie under the buttons, which stay drawn above them.
void CQVSettingsDlg::CreatePages() {
    devicePage_.Create(CQVSettingsDevice::kTemplateId, this);
    generalPage_.Create(CQVSettingsDesktop::kTemplateId, this);
    for (HWND page : {devicePage_.m_hWnd, generalPage_.m_hWnd})
        ::SetWindowPos(page, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

CString CQVSettingsDlg::VersionLine() {
    CString line = LoadBoxString(kVersionPrefixId);
    line += CString(VersionInfo().GetVersionString(AppOperations().GetRunPath()));
    line += '.';
    QVOp* op = QVOp::GetInstance();
    line += op->GetFirmwareVersion().Left(kFirmwareLength);
    QVOp::ReleaseInstance();
    return line;
}

bool CQVSettingsDlg::HasSecurePartition() {
    QVOp* op = QVOp::GetInstance();
    bool has = op->HasSecurePartition();
    QVOp::ReleaseInstance();
    return has;
}

BOOL CQVSettingsDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    RegisterLayout();
    PrepareButtons();
    CreatePages();
    SetAnchorFlags(IDCANCEL, CLayoutItem::kRight | CLayoutItem::kBottom, kButtonMargin);
    SetAnchor(IDOK, IDCANCEL, kButtonGap);
    SetAnchorFlags(kFormatId, CLayoutItem::kLeft | CLayoutItem::kBottom, kButtonMargin);
    SetAnchor(kChangePasswordId, kFormatId, kButtonGap);

    CString line = VersionLine();
    QVOp* op = QVOp::GetInstance();
    canChangePassword_ = op->CanChangePassword();
    QVOp::ReleaseInstance();
    if (!canChangePassword_)
        changePassword_.ShowWindow(SW_HIDE);
    version_.SetTransparent(true).SetTextColor(kGrey).SetText(line).SetFontSize(kVersionPoints);
    SetFormatMode(firstRun_);

    if (firstRun_) {
        OnFormat();
        if (ShowMessageBox(this, kWelcomeId, kWelcomeTitleId, CTYMessageBoxDlg::kBothButtons,
                           0) != IDOK) {
            EndDialog(IDCANCEL);
            return FALSE;
        }
    } else if (formatOnly_) {
        OnFormat();
    } else {
        devicePage_.ShowWindow(SW_HIDE);
        generalPage_.ShowWindow(SW_SHOW);
    }
    positionCorrection_ = true;
    ApplySkin();
    CenterWindow();
    return TRUE;
}

void CQVSettingsDlg::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

void CQVSettingsDlg::SetFormatMode(bool on) {
    SetWindowText(LoadBoxString(on ? kFormatTitleId : kSettingsTitleId));
    version_.ShowWindow(on ? SW_SHOW : SW_HIDE);
}

void CQVSettingsDlg::OnFormat() {
    devicePageShown_ = true;
    devicePage_.ShowWindow(SW_SHOW);
    generalPage_.ShowWindow(SW_HIDE);
    format_.ShowWindow(SW_HIDE);
    changePassword_.ShowWindow(SW_HIDE);
    devicePage_.UpdateSizes();
    SetFormatMode(true);
}

void CQVSettingsDlg::ReturnToGeneralPage() {
    generalPage_.UpdateSizes();
    SetFormatMode(false);
    devicePageShown_ = false;
    generalPage_.ShowWindow(SW_SHOW);
    devicePage_.ShowWindow(SW_HIDE);
    format_.ShowWindow(SW_SHOW);
    if (canChangePassword_)
        changePassword_.ShowWindow(SW_SHOW);
}

INT_PTR CQVSettingsDlg::RunReformat(CWnd* owner) {
    CQVSettingsDlg reformat(owner);
    reformat.SetFormatOnly(true);
    return reformat.DoModal();
}

void CQVSettingsDlg::OnChangePassword() {
    CPasswordChangeDlg change(this);
    change.SetReformat(&CQVSettingsDlg::RunReformat);
    if (change.DoModal() != IDOK && change.IsLocked()) {
        EndDialog(kLockedDuringChange);
        return;
    }
    if (!HasSecurePartition()) {
        EndDialog(kNoSecureArea);
        return;
    }
    devicePage_.ClearEdits();
}

void CQVSettingsDlg::OnOK() {
    if (!devicePageShown_) {
        generalPage_.Apply();
        EndDialog(IDOK);
        return;
    }
    int result = devicePage_.ProcessOK();
    if (result == CQVSettingsDevice::kStay)
        return;
    if (result == CQVSettingsDevice::kDeclined) {
        // Nothing was formatted: the same as Cancel.
        OnCancel();
        return;
    }
    if (firstRun_ || formatOnly_) {
        EndDialog(IDOK);
    } else if (!HasSecurePartition()) {
        EndDialog(kNoSecureArea);
    } else {
        ReturnToGeneralPage();
    }
}

void CQVSettingsDlg::OnCancel() {
    if (!devicePageShown_) {
        EndDialog(IDCANCEL);
        return;
    }
    if (firstRun_ || formatOnly_)
        EndDialog(IDCANCEL);
    ReturnToGeneralPage();
}

bool CQVSettingsDlg::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) {
        if (LOWORD(wp) == kFormatId) {
            OnFormat();
            result = 0;
            return true;
        }
        if (LOWORD(wp) == kChangePasswordId) {
            OnChangePassword();
            result = 0;
            return true;
        }
    }
    return CSkinDialog::OnMessage(msg, wp, lp, result);
}

void CQVSettingsDlg::TabToPage(CSkinButton& from, CWnd* target) {
    if (target)
        target->SetFocus();
    from.SetDefault(false);
    ok_.SetDefault(true);
}

BOOL CQVSettingsDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSCOMMAND)
        return CSkinDialog::PreTranslateMessage(msg);
    bool key = msg->message == WM_KEYDOWN;
    if (key && msg->wParam == VK_RETURN &&
        msg->hwnd == ::GetDlgItem(devicePage_.m_hWnd, CQVSettingsDevice::kHintId)) {
        OnOK();
        return TRUE;
    }
    if ((key && msg->wParam == VK_ESCAPE) || (!key && (msg->wParam & 0xFFF0) == SC_CLOSE))
        return TRUE;
    if (key && msg->wParam == VK_TAB) {
        if (msg->hwnd == cancel_.m_hWnd && devicePageShown_) {
            TabToPage(cancel_, devicePage_.GetDlgItem(CQVSettingsDevice::kPasswordId));
            return TRUE;
        }
        bool fromFormat = msg->hwnd == format_.m_hWnd && !devicePageShown_ &&
                          !changePassword_.IsWindowVisible();
        if (fromFormat || msg->hwnd == changePassword_.m_hWnd) {
            CSkinButton& from = fromFormat ? format_ : changePassword_;
            TabToPage(from, generalPage_.GetDlgItem(CQVSettingsDesktop::kQuickLaunchCheckId));
            return TRUE;
        }
    }
    return CSkinDialog::PreTranslateMessage(msg);
}
