#include "src/dialogs/QVLoginSuccessful.h"

#include "src/toolkit/DialogLook.h"
#include "src/services/SettingsStore.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace {
constexpr UINT kOkCaptionId = 1;
constexpr UINT kShowNextTimeId = 25;
constexpr UINT kTitleId = 41;
constexpr UINT kLoggedInId = 59;
constexpr UINT kBackgroundId = 191;
constexpr int kCheckTextId = 1077;
} // namespace

CQVLoginSuccessful::CQVLoginSuccessful(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

void CQVLoginSuccessful::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kCheckTextId, checkText_);
    DDX_Control(dx, kMessageId, message_);
    DDX_Control(dx, IDOK, ok_);
    DDX_Check(dx, kCheckId, dontShowAgain_);
}

BOOL CQVLoginSuccessful::OnInitDialog() {
    AddControl(kMessageId, "IDC_MESSAGE_TEXT", 24, 88, 11, 253, false);
    AddControl(kCheckTextId, "IDC_SHOW_NEXT_TIME_TEXT", 88, 111, 29, 262, false);
    AddControl(kCheckId, "IDC_SHOW_NEXT_TIME", 88, 101, 11, 23, false);
    AddAnchoredControl(IDOK, "IDS_OK", 88, 111, 276, 323, false);
    CSkinDialog::OnInitDialog();

    PreparePushButton(ok_, kOkCaptionId);
    PrepareWhiteLabel(message_, kLoggedInId);
    PrepareWhiteLabel(checkText_, kShowNextTimeId);
    SetWindowText(LoadBoxString(kTitleId));

    ApplySkin();
    BringToFront(*this, HWND_NOTOPMOST);
    return TRUE;
}

void CQVLoginSuccessful::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

void CQVLoginSuccessful::OnOK() {
    UpdateData(TRUE);
    SettingsStore().WriteInt(kSettingNoLoginMessage, dontShowAgain_);
    EndDialog(IDOK);
}
