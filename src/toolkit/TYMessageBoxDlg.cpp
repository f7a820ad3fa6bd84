#include "src/toolkit/TYMessageBoxDlg.h"

#include "framework/CWinApp.h"
#include "src/toolkit/DialogLook.h"
#include "src/services/LanguageStrings.h"
#include "src/toolkit/MemoryDC.h"
#include "src/services/ShellHelper.h"

#include <cstring>

namespace {
constexpr int kLineLength = 37;
constexpr int kLongWeight = 154;
constexpr int kMaxShortLineFeeds = 5;
constexpr int kStandardDpi = 96;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kImageX = 7;
constexpr int kImageY = 8;

} // namespace

CTYMessageBoxDlg::CTYMessageBoxDlg(CWnd* parent)
    : CSkinDialog(kTemplateId, parent),
      boxIcon_(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kIconId))) {}

void CTYMessageBoxDlg::SetMessage(const char* text, const char* title, DWORD flags, UINT imageId) {
    message_ = text;
    title_ = title;
    flags_ = flags;
    longText_ = false;
    if (imageId != 0)
        hasImage_ = image_.LoadFromResource("GIF", imageId);
}

void CTYMessageBoxDlg::SetMessageIds(UINT textId, UINT titleId, DWORD flags, UINT imageId) {
    SetMessage(LoadBoxString(textId), LoadBoxString(titleId), flags, imageId);
}

bool CTYMessageBoxDlg::IsLongText(const char* text, int dpi) {
    int length = static_cast<int>(std::strlen(text));
    int weight = length;
    int lineFeeds = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\n')
            continue;
        ++lineFeeds;
        weight += kLineLength - i % kLineLength;
    }
    // The factor 1.4 in whole numbers, so that no rounding error moves the limit.
    if (dpi > kStandardDpi)
        weight = weight * 14 / 10;
    return lineFeeds > kMaxShortLineFeeds || weight >= kLongWeight;
}

bool CTYMessageBoxDlg::IsLongText() const {
    return IsLongText(message_, ShellHelper().GetScreenDpi());
}

bool CTYMessageBoxDlg::IsCloseRequest(UINT msg, WPARAM wp) {
    if (msg == WM_CLOSE)
        return true;
    if (msg != WM_KEYDOWN && msg != WM_SYSCOMMAND)
        return false;
    return wp == VK_ESCAPE || (wp & 0xFFF0) == SC_CLOSE;
}

BOOL CTYMessageBoxDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_CLOSE && IsCloseRequest(msg->message, msg->wParam))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

// The frame's close box and Alt+F4 reach the window without the queue.
LRESULT CTYMessageBoxDlg::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if ((msg == WM_SYSCOMMAND || msg == WM_CLOSE) && IsCloseRequest(msg, wp))
        return 0;
    return CSkinDialog::WindowProc(msg, wp, lp);
}

void CTYMessageBoxDlg::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kTextId, text_);
    DDX_Control(dx, IDOK, okButton_);
    DDX_Control(dx, IDCANCEL, secondButton_);
}

void CTYMessageBoxDlg::PrepareButton(CSkinButton& button, UINT captionId) {
    PreparePushButton(button, captionId, captionId == kOkCaptionId ? kOkCaptionWidth : 0);
}

BOOL CTYMessageBoxDlg::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    SetIcon(boxIcon_, TRUE);
    SetIcon(boxIcon_, FALSE);
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    text_.SetTransparent(true);
    text_.SetText(message_);
    text_.SetTextColor(kWhite);
    SetWindowText(title_);

    DWORD buttons = flags_ & kBothButtons;
    bothButtons_ = buttons == kBothButtons || buttons == 0;
    if (buttons == kOkOnly)
        secondCaptionId_ = kOkCaptionId;
    PrepareButton(secondButton_, secondCaptionId_);
    if (bothButtons_)
        PrepareButton(okButton_, kOkCaptionId);

    positionCorrection_ = true;
    ApplySkin();
    CenterWindow();
    SetForegroundWindow();
    return TRUE;
}

void CTYMessageBoxDlg::LoadBackground() {
    longText_ = IsLongText();
    background_.LoadFromResource("GIF", longText_ ? kLongBackground : kShortBackground);

    int textRight = hasImage_ ? 280 : (longText_ ? 244 : 243);
    int textBottom = longText_ ? (hasImage_ ? 138 : 110) : 91;
    AddControl(kTextId, "IDC_MB_TEXT", 24, textBottom, hasImage_ ? 55 : 6, textRight, false);
    AddAnchoredControl(IDCANCEL, "IDS_CANCEL", 100, 124, 278, 325, false);
    AddAnchoredControl(IDOK, "IDS_OK", 100, 124, 221, 268, false);
    SetAnchorFlags(IDCANCEL, CLayoutItem::kRight | CLayoutItem::kBottom, 10);
    SetAnchor(IDOK, IDCANCEL, 8);

    secondButton_.ShowWindow(SW_SHOW);
    if (bothButtons_)
        okButton_.ShowWindow(SW_SHOW);
}

void CTYMessageBoxDlg::OnPaint() {
    CPaintDC paint(this);
    CMemoryDC memory(&paint);
    background_.Draw(&memory);
    if (hasImage_)
        image_.Draw(&memory, kImageX, kImageY);
}

int ShowMessageBox(CWnd* parent, UINT textId, UINT titleId, DWORD flags, UINT imageId) {
    CTYMessageBoxDlg box(parent);
    box.SetMessageIds(textId, titleId, flags, imageId);
    return static_cast<int>(box.DoModal());
}
