#include "src/dialogs/QVLoginHint.h"

#include "src/operations/QVOp.h"

namespace {
constexpr UINT kBackgroundId = 189;
constexpr COLORREF kWhite = RGB(255, 255, 255);
} // namespace

CQVLoginHint::CQVLoginHint(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

void CQVLoginHint::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kHintId, hint_);
}

BOOL CQVLoginHint::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    AddControl(kHintId, "IDC_HINT", 5, 46, 11, 329, false);
    ApplySkin();
    LoadHint();
    hint_.SetTransparent(true).SetTextColor(kWhite);
    return TRUE;
}

void CQVLoginHint::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

CString CQVLoginHint::LiteralAmpersands(const CString& text) {
    CString literal;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text.GetAt(i) == '&')
            literal += '&';
        literal += text.GetAt(i);
    }
    return literal;
}

void CQVLoginHint::LoadHint() {
    QVOp* op = QVOp::GetInstance();
    CString hint = op->GetHint();
    QVOp::ReleaseInstance();
    hint_.SetText(LiteralAmpersands(hint));
}

BOOL CQVLoginHint::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSCOMMAND) {
        if (msg->wParam == VK_TAB) {
            CWnd* parent = GetParent();
            return parent ? parent->PreTranslateMessage(msg) : FALSE;
        }
        if (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE ||
            (msg->wParam & 0xFFF0) == SC_CLOSE)
            return TRUE;
    }
    return CSkinDialog::PreTranslateMessage(msg);
}
