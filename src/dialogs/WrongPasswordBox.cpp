/*
 * Two boxes that tell the user of a wrong password and decide whether another try is offered. The
 * first counts its own showings in failures_, shared by all its instances; the second asks the
 * device through QVOp instead. Prepare picks the text before the box opens, OnInitDialog the
 * buttons, and OnCancel the result, each from the state at that moment.
 */
#include "src/dialogs/WrongPasswordBox.h"

#include "src/operations/QVOp.h"

namespace {
constexpr UINT kIncorrectPasswordId = 52;
constexpr UINT kFifthFailureId = 53;
constexpr UINT kPasswordNotSetId = 84;
constexpr UINT kAttemptsLeftId = 87;
constexpr UINT kDeviceLockedId = 88;
constexpr UINT kErrorTitleId = 35;
constexpr UINT kCancelCaptionId = 2;
constexpr UINT kTryAgainCaptionId = 4;
constexpr UINT kErrorImage = 190;
constexpr DWORD kPrepareFlags = 0x1;

// Reads the device's remaining attempts once per question, as the device may change it.
int RemainingAttempts() {
    QVOp* op = QVOp::GetInstance();
    int remaining = op->GetRemainingLoginAttempts();
    // Pairs with GetInstance above; without it the reference count would never return to 0 and the
    // facade would never be deleted.
    QVOp::ReleaseInstance();
    return remaining;
}
} // namespace

std::uint16_t CWrongPasswordBox::failures_ = 0;

CWrongPasswordBox::CWrongPasswordBox(CWnd* parent) : CTYMessageBoxDlg(parent) {}

void CWrongPasswordBox::ResetCounter() {
    failures_ = 0;
}

unsigned CWrongPasswordBox::Counter() {
    return failures_;
}

bool CWrongPasswordBox::IsExhausted() {
    return failures_ >= kLastAttempt;
}

void CWrongPasswordBox::PrepareWrongPassword(int changePassword) {
    SetMessageIds(changePassword ? kPasswordNotSetId : kIncorrectPasswordId, kErrorTitleId,
                  kPrepareFlags, kErrorImage);
}

void CWrongPasswordBox::Prepare(int changePassword) {
    // Prepare runs before the box is counted: at 4 failures the box about to open is the fifth,
    // and OnInitDialog then raises the count to 5.
    if (failures_ == kLastAttempt - 1) {
        SetMessageIds(kFifthFailureId, kErrorTitleId, kPrepareFlags, kErrorImage);
    } else {
        PrepareWrongPassword(changePassword);
    }
}

BOOL CWrongPasswordBox::OnInitDialog() {
    // Counted before the question below, so that the fifth box already finds the attempts
    // exhausted.
    ++failures_;
    if (IsExhausted()) {
        flags_ = kOkOnly;
    } else {
        secondCaptionId_ = kTryAgainCaptionId;
        flags_ = kSecondOnly;
    }
    CTYMessageBoxDlg::OnInitDialog();
    okButton_.ShowWindow(SW_HIDE);
    return TRUE;
}

void CWrongPasswordBox::OnCancel() {
    if (IsExhausted()) {
        EndDialog(IDCANCEL);
    } else {
        // With attempts left the second button means try again, so it ends the box as OK does. The
        // device box inherits this, with IsExhausted then asking the device.
        OnOK();
    }
}

CDeviceWrongPasswordBox::CDeviceWrongPasswordBox(CWnd* parent) : CWrongPasswordBox(parent) {}

bool CDeviceWrongPasswordBox::IsExhausted() {
    return RemainingAttempts() == 0;
}

void CDeviceWrongPasswordBox::Prepare(int changePassword) {
    int remaining = RemainingAttempts();
    if (remaining == 1 || remaining == 2) {
        CString text;
        // The text takes the number twice, hence the repeated argument.
        text.Format(LoadBoxString(kAttemptsLeftId), remaining, remaining);
        SetMessage(text, LoadBoxString(kErrorTitleId), kPrepareFlags, kErrorImage);
    } else if (remaining == 0) {
        SetMessageIds(kDeviceLockedId, kErrorTitleId, kPrepareFlags, kErrorImage);
    } else {
        // Reached with three or more attempts left, and with the negative answers for a device
        // without a count.
        PrepareWrongPassword(changePassword);
    }
}

BOOL CDeviceWrongPasswordBox::OnInitDialog() {
    if (IsExhausted()) {
        secondCaptionId_ = kCancelCaptionId;
        flags_ = kBothButtons;
    } else {
        secondCaptionId_ = kTryAgainCaptionId;
        flags_ = kSecondOnly;
    }
    // Calls the message box directly, past CWrongPasswordBox, which would raise failures_ and hide
    // the OK button.
    return CTYMessageBoxDlg::OnInitDialog();
}
