/*
 * Gives dialog buttons one shared look from the constants here, so changing a constant changes the
 * buttons prepared through this function; only caption and width vary.
 */
#include "src/PushButtonLook.h"

#include "src/TYMessageBoxDlg.h"

namespace {
constexpr COLORREF kCaptionColour = RGB(0, 0, 0);
constexpr int kFocusInset = 3;
constexpr int kHeight = 22;
} // namespace

void PreparePushButton(CSkinButton& button, UINT captionId, int captionWidth) {
    button.SetStyle(0, true, 0, false, kFocusInset, kHeight);
    button.SetTextColor(kCaptionColour);
    button.SetCaption(LoadBoxString(captionId), captionWidth, 0);
    SetStandardBitmaps(button);
}
