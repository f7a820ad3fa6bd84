/*
 * Answers a button's reflected draw request and copies a combo box entry into a CString.
 */
#include "framework/Controls.h"

bool CButton::OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT& result) {
    if (msg != WM_DRAWITEM)
        return false;
    DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    result = TRUE;
    return true;
}

void CComboBox::GetLBText(int index, CString& text) const {
    int length = static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
    // CB_ERR is negative, so a bad index gives an empty string.
    if (length < 0) {
        text.Empty();
        return;
    }
    SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
    text.ReleaseBuffer();
}
