#include "src/dialogs/PasswordChangeDlg.h"

#include "src/toolkit/DialogLook.h"
#include "src/operations/QVOp.h"
#include "src/services/SecretText.h"
#include "src/toolkit/TYMessageBoxDlg.h"
#include "src/dialogs/WrongPasswordBox.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace {
constexpr UINT kBackgroundId = 260;
constexpr UINT kOkCaptionId = 1;
constexpr UINT kCancelCaptionId = 2;
constexpr UINT kTitleId = 9;
constexpr UINT kErrorTitleId = 35;
constexpr UINT kEmptyPasswordId = 50;
constexpr UINT kNotConfirmedId = 51;
constexpr UINT kNotSetId = 84;
constexpr UINT kChangedId = 86;
constexpr UINT kChangedHintNotSavedId = 91;
constexpr UINT kErrorImage = 190;
constexpr UINT kDoneImage = 176;
constexpr int kButtonMargin = 10;
constexpr int kButtonGap = 8;
constexpr int kPasswordLimit = 16;
constexpr int kHintLimit = 32;

// The device refused the change command: a wrong old password, or a device that failed.
constexpr int kRefused = 3;
// Codes of the hint store after the password itself was changed.
constexpr std::array<int, 4> kHintNotStored{18, 27, 28, 32};

struct LabelText {
    int id;
    UINT stringId;
};
constexpr LabelText kLabelTexts[] = {{1103, 80}, {1108, 81}, {1109, 82}, {1110, 83}, {1111, 20}};

bool HintNotStored(int result) {
    return std::find(kHintNotStored.begin(), kHintNotStored.end(), result) !=
           kHintNotStored.end();
}
} // namespace

// The four texts typed, wiped when they go.
struct CPasswordChangeDlg::Entries {
    CString oldPassword;
    CString newPassword;
    CString confirmation;
    CString hint;
    ~Entries() { Wipe(); }
    void Wipe() {
        for (CString* text : {&oldPassword, &newPassword, &confirmation, &hint})
            WipeText(*text);
    }
};

CPasswordChangeDlg::CPasswordChangeDlg(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

CPasswordChangeDlg::~CPasswordChangeDlg() = default;

void CPasswordChangeDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, IDOK, ok_);
    DDX_Control(dx, IDCANCEL, cancel_);
    DDX_Control(dx, 1103, explanation_);
    DDX_Control(dx, kOldPasswordId, oldPassword_);
    DDX_Control(dx, kNewPasswordId, newPassword_);
    DDX_Control(dx, kConfirmationId, confirmation_);
    DDX_Control(dx, kHintId, hint_);
    DDX_Control(dx, 1108, oldCaption_);
    DDX_Control(dx, 1109, newCaption_);
    DDX_Control(dx, 1110, confirmationCaption_);
    DDX_Control(dx, 1111, hintCaption_);
}

BOOL CPasswordChangeDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    // id, name, top, bottom, left, right
    AddAnchoredControl(IDOK, "IDS_OK", 0, 24, 236, 283, false);
    AddAnchoredControl(IDCANCEL, "IDS_CANCEL", 0, 24, 287, 334, false);
    AddControl(1103, "IDC_PASSWORD_CHANGE_TEXT", 24, 138, 11, 239, false);
    AddControl(kHintId, "IDC_NEW_HINT_EDIT", 247, 288, 188, 328, false);
    AddControl(1111, "IDC_NEW_HINT_TXT", 249, 269, 11, 188, false);
    AddControl(kConfirmationId, "IDC_NEW_PASS_CONF_EDIT", 213, 234, 188, 328, false);
    AddControl(1110, "IDC_NEW_PASS_CONF_TXT", 215, 235, 11, 188, false);
    AddControl(kNewPasswordId, "IDC_NEW_PASS_EDIT", 179, 200, 188, 328, false);
    AddControl(1109, "IDC_NEW_PASS_TXT", 180, 200, 11, 188, false);
    AddControl(kOldPasswordId, "IDC_OLD_PASS_EDIT", 141, 162, 188, 328, false);
    AddControl(1108, "IDC_OLD_PASS_TXT", 143, 163, 11, 188, false);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kRight | CLayoutItem::kBottom, kButtonMargin);
    SetAnchor(IDOK, IDCANCEL, kButtonGap);

    for (auto [button, id, width] : {std::tuple{&cancel_, kCancelCaptionId, 0},
                                     std::tuple{&ok_, kOkCaptionId, kOkCaptionWidth}}) {
        PreparePushButton(*button, id, width);
    }
    for (const LabelText& entry : kLabelTexts) {
        auto* label =
            static_cast<CTextLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, entry.id)));
        if (label)
            PrepareWhiteLabel(*label, entry.stringId);
    }
    oldPassword_.LimitText(kPasswordLimit);
    newPassword_.LimitText(kPasswordLimit);
    confirmation_.LimitText(kPasswordLimit);
    hint_.LimitText(kHintLimit);
    SetWindowText(LoadBoxString(kTitleId));

    positionCorrection_ = true;
    ApplySkin();
    CenterWindow(CWnd::FromHandle(::GetDesktopWindow()));
    oldPassword_.SetFocus();

    QVOp* op = QVOp::GetInstance();
    deviceCounts_ = op->HasDeviceAttemptCounter();
    QVOp::ReleaseInstance();
    return FALSE;
}

void CPasswordChangeDlg::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

std::unique_ptr<CWrongPasswordBox> CPasswordChangeDlg::MakeWrongPasswordBox() {
    if (deviceCounts_)
        return std::make_unique<CDeviceWrongPasswordBox>(this);
    return std::make_unique<CWrongPasswordBox>(this);
}

void CPasswordChangeDlg::Refuse(UINT textId, CEdit& focus) {
    ShowMessageBox(this, textId, kErrorTitleId, CTYMessageBoxDlg::kOkOnly, kErrorImage);
    focus.SetFocus();
    focus.SetSel(0, -1);
}

bool CPasswordChangeDlg::Validate(Entries& entries) {
    if (entries.oldPassword.IsEmpty()) {
        Refuse(kEmptyPasswordId, oldPassword_);
        return false;
    }
    if (entries.newPassword.IsEmpty()) {
        Refuse(kEmptyPasswordId, newPassword_);
        return false;
    }
    if (!(entries.confirmation == entries.newPassword)) {
        Refuse(kNotConfirmedId, newPassword_);
        confirmation_.SetWindowText("");
        return false;
    }
    return true;
}

void CPasswordChangeDlg::OnOK() {
    Entries entries;
    entries.oldPassword = oldPassword_.GetWindowText();
    entries.newPassword = newPassword_.GetWindowText();
    entries.confirmation = confirmation_.GetWindowText();
    entries.hint = hint_.GetWindowText();
    if (!Validate(entries))
        return;

    QVOp* op = QVOp::GetInstance();
    int before = deviceCounts_ ? op->GetRemainingLoginAttempts() : -1;
    int result = op->ChangePassword(entries.oldPassword, entries.newPassword, entries.hint);
    // A device that counts wrong passwords tells a refused old password by its count; one
    // that does not has only the refusal.
    bool wrongPassword = false;
    if (result == kRefused) {
        int after = deviceCounts_ ? op->GetRemainingLoginAttempts() : -1;
        wrongPassword = !deviceCounts_ || before < 0 || after < before || after == 0;
    }
    QVOp::ReleaseInstance();
    entries.Wipe();

    if (result == 0 || HintNotStored(result)) {
        ShowMessageBox(this, result == 0 ? kChangedId : kChangedHintNotSavedId, kTitleId,
                       CTYMessageBoxDlg::kOkOnly, kDoneImage);
        EndDialog(IDOK);
    } else if (wrongPassword) {
        OnChangeFailure();
    } else {
        ShowMessageBox(this, kNotSetId, kErrorTitleId, CTYMessageBoxDlg::kOkOnly, kErrorImage);
    }
}

void CPasswordChangeDlg::OnChangeFailure() {
    std::unique_ptr<CWrongPasswordBox> box = MakeWrongPasswordBox();
    // The wrong-password texts: "Incorrect password." rather than the change's failure.
    box->Prepare(0);
    INT_PTR answer = box->DoModal();
    if (!box->IsExhausted()) {
        // A moment of rest before the next attempt.
        HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        std::array<CWnd*, 5> windows{this, &oldPassword_, &newPassword_, &confirmation_, &hint_};
        for (CWnd* window : windows)
            window->EnableWindow(FALSE);
        for (CWnd* window : windows)
            window->EnableWindow(TRUE);
        ::SetCursor(previous);
        oldPassword_.SetFocus();
        oldPassword_.SetSel(0, -1);
        return;
    }
    locked_ = true;
    if (deviceCounts_ && answer == IDOK && reformat_) {
        EndDialog(reformat_(this) == IDOK ? IDOK : IDCANCEL);
        return;
    }
    EndDialog(IDCANCEL);
}
