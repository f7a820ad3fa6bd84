#include "src/toolkit/DialogLook.h"

#include "src/services/LanguageStrings.h"

#include <string>

namespace {
constexpr COLORREF kCaptionColour = RGB(0, 0, 0);
constexpr COLORREF kLabelColour = RGB(255, 255, 255);
constexpr int kFocusInset = 3;
constexpr int kHeight = 22;
} // namespace

CString LoadBoxString(UINT id) {
    std::string text;
    LoadAppString(id, text);
    return CString(text.c_str());
}

void PreparePushButton(CSkinButton& button, UINT captionId, int captionWidth) {
    button.SetStyle(0, true, 0, false, kFocusInset, kHeight);
    button.SetTextColor(kCaptionColour);
    button.SetCaption(LoadBoxString(captionId), captionWidth, 0);
    SetStandardBitmaps(button);
}

void PrepareWhiteLabel(CTextLabel& label, UINT textId) {
    label.SetText(LoadBoxString(textId));
    label.SetTransparent(true).SetTextColor(kLabelColour);
}

void BringToFront(CWnd& dialog, HWND order) {
    dialog.SetForegroundWindow();
    ::SetWindowPos(dialog.m_hWnd, order, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    dialog.CenterWindow();
}
