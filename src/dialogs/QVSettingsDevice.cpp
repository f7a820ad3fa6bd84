#include "src/dialogs/QVSettingsDevice.h"

#include "src/services/AppOperations.h"
#include "src/dialogs/QVFormatProgress.h"
#include "src/operations/QVOp.h"
#include "src/services/SecretText.h"
#include "src/dialogs/SettingsSizes.h"
#include "src/services/ShellHelper.h"
#include "src/toolkit/TYMessageBoxDlg.h"
#include "src/dialogs/WrongPasswordBox.h"

#include <algorithm>
#include <limits>

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kPasswordLimit = 16;
constexpr int kHintLimit = 32;

// Message texts, titles and pictures.
constexpr UINT kEmptyPasswordId = 50;
constexpr UINT kNotConfirmedId = 51;
constexpr UINT kNotCreatedId = 56;
constexpr UINT kErasesAllId = 62;
constexpr UINT kNoSecureAreaQuestionId = 63;
constexpr UINT kFormattedId = 64;
constexpr UINT kUseTheSliderId = 78;
constexpr UINT kDeviceInUseId = 90;
constexpr UINT kFormattedHintNotSavedId = 92;
constexpr UINT kWarningTitleId = 34;
constexpr UINT kErrorTitleId = 35;
constexpr UINT kCompleteTitleId = 36;
constexpr UINT kFormatTitleId = 38;
constexpr UINT kFormatWarningTitleId = 40;
constexpr UINT kErrorImage = 190;
constexpr UINT kQuestionImage = 177;
constexpr UINT kDoneImage = 176;
constexpr DWORD kOkOnly = CTYMessageBoxDlg::kOkOnly;
constexpr DWORD kOkCancel = CTYMessageBoxDlg::kBothButtons;

// Results of the format.
constexpr int kDone = 0;
constexpr int kBusy = 7;
constexpr int kHintNotStored = 18;
} // namespace

CQVSettingsDevice::CQVSettingsDevice(CWnd* parent)
    : CSettingsPage(kTemplateId, parent, kSizeBarId), op_(QVOp::GetInstance()) {}

CQVSettingsDevice::~CQVSettingsDevice() {
    QVOp::ReleaseInstance();
}

void CQVSettingsDevice::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kPasswordId, password_);
    DDX_Control(dx, kConfirmationId, confirmation_);
    DDX_Control(dx, kHintId, hint_);
    DDX_Control(dx, kSliderId, slider_);
    DDX_Control(dx, kTotalSizeId, totalSize_);
    DDX_Control(dx, kSecureSizeId, secureSize_);
    DDX_Control(dx, kNewSizeId, newSize_);
    DDX_Control(dx, 1053, totalCaption_);
    DDX_Control(dx, 1054, secureCaption_);
    DDX_Control(dx, 1055, newCaption_);
    DDX_Control(dx, 1064, explanation_);
    DDX_Control(dx, 1073, passwordCaption_);
    DDX_Control(dx, 1075, confirmationCaption_);
    DDX_Control(dx, 1074, hintCaption_);
    DDX_Control(dx, kMaximumReachedId, maximumReached_);
    DDX_Control(dx, kSizeBarId, sizeBar_);
    DDX_Control(dx, 1090, title_);
    DDX_Control(dx, 1093, subtitle_);
}

void CQVSettingsDevice::RegisterLayout() {
    // id, name, top, bottom, left, right
    AddControl(1090, "IDC_FORMAT_TITLE", 6, 43, 21, 486, false);
    AddControl(1093, "IDC_FORMAT_SUB_TITLE", 62, 88, 21, 486, false);
    AddControl(kHintId, "IDC_HINT", 286, 351, 123, 284, false);
    AddControl(kPasswordId, "IDC_PASSWORD", 192, 212, 123, 284, false);
    AddControl(kConfirmationId, "IDC_PASSWORD_CONFIRM", 232, 252, 123, 284, false);
    AddControl(kSizeBarId, "IDC_SIZE_LOCATION", 98, 322, 315, 383, false);
    AddControl(1053, "IDC_TOTAL_LABEL", 102, 144, 425, 526, false);
    AddControl(1054, "IDC_HUSHVAULT_LABEL", 146, 192, 425, 526, false);
    AddControl(1055, "IDC_NEW_LABEL", 197, 233, 425, 526, false);
    AddControl(kTotalSizeId, "IDC_TOTAL_SIZE", 102, 115, 527, 592, false);
    AddControl(kSecureSizeId, "IDC_HUSHVAULT_SIZE", 146, 159, 527, 592, false);
    AddControl(kNewSizeId, "IDC_NEW_SIZE", 197, 210, 527, 592, false);
    AddControl(1064, "IDC_EXPLAIN_TEXT", 88, 176, 21, 281, false);
    AddControl(kSliderId, "IDC_SLIDER", 98, 322, 398, 421, false);
    AddControl(1073, "IDC_PASSWORD_TEXT", 192, 213, 21, 107, false);
    AddControl(1075, "IDC_CONFIRM_PASS_TEXT", 232, 281, 21, 108, false);
    AddControl(1074, "IDC_HINT_TEXT", 286, 307, 21, 108, false);
    AddControl(kMaximumReachedId, "IDC_MAX_SIZE_LIMIT", 288, 351, 425, 589, false);
}

void CQVSettingsDevice::SetTexts() {
    SetLabelTexts({{1053, 15},
                   {1054, 16},
                   {1055, 17},
                   {1064, 26},
                   {1073, 18},
                   {1075, 19},
                   {1074, 20},
                   {kMaximumReachedId, 27},
                   {1090, 28},
                   {1093, 29}});
    for (CTextLabel* label : {&sizeBar_, &totalSize_, &secureSize_, &newSize_})
        label->SetTransparent(true);
    StyleTitles(title_, subtitle_);
}

BOOL CQVSettingsDevice::OnInitDialog() {
    CSettingsPage::OnInitDialog();
    RegisterLayout();
    LoadBarPictures();
    SetTexts();
    password_.LimitText(kPasswordLimit);
    confirmation_.LimitText(kPasswordLimit);
    hint_.LimitText(kHintLimit);
    whiteBrush_.CreateSolidBrush(kWhite);
    slider_.SetRange(0, kSliderSteps);
    UpdateSizes();
    ApplySkin();
    if (!op_->HasSecurePartition())
        deviceState_ = kNoSecureArea;
    return TRUE;
}

void CQVSettingsDevice::UpdateSizes() {
    ReadSizes(*op_);
    const std::uint64_t total = TotalSize();
    const std::uint64_t secure = SecureSize();
    // The limits follow the capacity just read, so that the label below tests against them.
    maximumSize_ = settings_sizes::MaximumSize(total);
    maximumPercent_ = settings_sizes::MaximumPercent(total);

    int percent = settings_sizes::PercentOf(secure, total);
    slider_.SetPos(percent);
    if (percent < maximumPercent_)
        maximumReached_.ShowWindow(SW_HIDE);
    totalSize_.SetText(FormatSize(total));
    secureSize_.SetText(FormatSize(secure));
    newSize_.SetText(FormatSize(secure));
    Invalidate(FALSE);
}

std::uint64_t CQVSettingsDevice::SizeAtSlider(bool rounded) {
    std::uint64_t size = settings_sizes::SizeAtPercent(slider_.GetPos(), TotalSize());
    if (rounded && size > 0)
        size = op_->RoundSecureSize(size);
    return size;
}

bool CQVSettingsDevice::OnVScroll(int code) {
    bool clamped = slider_.GetPos() >= maximumPercent_;
    if (clamped) {
        maximumReached_.ShowWindow(SW_SHOW);
        slider_.SetPos(maximumPercent_);
    } else {
        maximumReached_.ShowWindow(SW_HIDE);
    }
    newSize_.SetText(FormatSize(SizeAtSlider(code == SB_ENDSCROLL)));
    newSize_.Invalidate();
    RECT bar = SizeBarRect();
    InvalidateRect(&bar, FALSE);
    return clamped;
}

int CQVSettingsDevice::BarFill() const {
    RECT bar = SizeBarRect();
    return (bar.bottom - bar.top) * slider_.GetPos() / kSliderSteps;
}

void CQVSettingsDevice::OnPaint() {
    PaintWithSizeBar(BarFill());
}

bool CQVSettingsDevice::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_VSCROLL:
        if (!OnVScroll(LOWORD(wp)))
            return CSettingsPage::OnMessage(msg, wp, lp, result);
        result = 0;
        return true;
    case WM_CTLCOLORSTATIC:
        if (reinterpret_cast<HWND>(lp) == slider_.m_hWnd) {
            result = reinterpret_cast<LRESULT>(static_cast<HBRUSH>(whiteBrush_));
            return true;
        }
        break;
    case WM_ERASEBKGND:
        result = TRUE;
        return true;
    default:
        break;
    }
    return CSettingsPage::OnMessage(msg, wp, lp, result);
}

void CQVSettingsDevice::Refuse(UINT textId, CWnd& focus) {
    ShowMessageBox(this, textId, kErrorTitleId, kOkOnly, kErrorImage);
    focus.SetFocus();
}

bool CQVSettingsDevice::Validate() {
    if (slider_.GetPos() == 0) {
        if (deviceState_ == kNoSecureArea) {
            ShowMessageBox(this, kUseTheSliderId, kErrorTitleId, kOkOnly, kErrorImage);
            return false;
        }
        return ShowMessageBox(this, kNoSecureAreaQuestionId, kWarningTitleId, kOkCancel,
                              kQuestionImage) == IDOK;
    }
    CString password = password_.GetWindowText();
    CString confirmation = confirmation_.GetWindowText();
    bool empty = password.IsEmpty();
    bool confirmed = password == confirmation;
    WipeText(password);
    WipeText(confirmation);
    if (empty) {
        Refuse(kEmptyPasswordId, password_);
        return false;
    }
    if (!confirmed) {
        Refuse(kNotConfirmedId, confirmation_);
        return false;
    }
    return true;
}

bool CQVSettingsDevice::RunFormat(const CString& password, const CString& hint,
                                  std::uint64_t size, int& result) {
    // The facade takes 32 bits; the library refuses anything larger in any case.
    auto bytes = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(size, std::numeric_limits<std::uint32_t>::max()));
    CWnd* top = CWnd::FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
    CQVFormatProgress progress(this);
    progress.Start(password, hint, bytes, true);
    result = static_cast<int>(progress.DoModal());
    top->SetForegroundWindow();
    if (result != kBusy)
        return true;
    if (ShowMessageBox(this, kDeviceInUseId, kFormatTitleId, kOkCancel, kQuestionImage) != IDOK)
        return false;
    progress.Start(password, hint, bytes, false);
    result = static_cast<int>(progress.DoModal());
    top->SetForegroundWindow();
    return true;
}

int CQVSettingsDevice::Finished(int result) {
    if (result != kDone && result != kHintNotStored) {
        ShowMessageBox(this, kNotCreatedId, kFormatTitleId, kOkOnly, kErrorImage);
        return kStay;
    }
    CWrongPasswordBox::ResetCounter();
    // The device is partitioned and formatted either way; 18 only lost the hint.
    ShowMessageBox(this, result == kDone ? kFormattedId : kFormattedHintNotSavedId,
                   kCompleteTitleId, kOkOnly, kDoneImage);
    if (char letter = op_->GetDriveLetter())
        AppOperations().CopyToDrive(std::string(1, letter));
    ClearEdits();
    return kFormatted;
}

int CQVSettingsDevice::ProcessOK() {
    if (!Validate())
        return kStay;
    if (ShowMessageBox(this, kErasesAllId, kFormatWarningTitleId, kOkCancel, kQuestionImage) !=
        IDOK)
        return kDeclined;
    ShellHelper().RefreshExplorerWindows();
    std::uint64_t size = SizeAtSlider(true);
    CString password = password_.GetWindowText();
    CString hint = hint_.GetWindowText();
    int result = kStay;
    bool ran = RunFormat(password, hint, size, result);
    WipeText(password);
    WipeText(hint);
    return ran ? Finished(result) : kStay;
}

void CQVSettingsDevice::ClearEdits() {
    for (CEdit* edit : {&password_, &confirmation_, &hint_})
        edit->SetWindowText("");
}

BOOL CQVSettingsDevice::PreTranslateMessage(MSG* msg) {
    bool key = msg->message == WM_KEYDOWN;
    CWnd* container = GetParent();
    if (key && msg->wParam == VK_TAB && msg->hwnd == slider_.m_hWnd) {
        if (container)
            container->PreTranslateMessage(msg);
        return TRUE;
    }
    if (key && msg->wParam == VK_RETURN)
        return container ? container->PreTranslateMessage(msg) : FALSE;
    if (IsSwallowed(*msg))
        return TRUE;
    return CSettingsPage::PreTranslateMessage(msg);
}
