/*
 * Turns member calls on the standard controls into window messages sent through CWnd::SendMessage,
 * packing the arguments into WPARAM and LPARAM and casting the reply back. The objects add no
 * state of their own; the values live in the control, so an object needs its window handle before
 * a call means anything. Painting runs the other way: a WM_DRAWITEM reflected from the parent
 * reaches CButton::OnChildNotify, which calls the virtual DrawItem.
 */
#pragma once

#include "framework/CWnd.h"

#include <commctrl.h>

// Thin objects over the standard controls; each is bound to its control with DDX_Control
// or SubclassDlgItem.

class CButton : public CWnd {
public:
    int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
    void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
    UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
    void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
    // The low byte holds the button type plus flags such as BS_ICON (0x40); a style of 0x5000000B
    // gives 0x0B, BS_OWNERDRAW.
    UINT GetButtonStyle() const { return GetStyle() & 0xFF; }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
    // Draws an owner-drawn button; reached through the parent's WM_DRAWITEM.
    virtual void DrawItem(DRAWITEMSTRUCT*) {}

protected:
    bool OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
};

class CStatic : public CWnd {};

class CEdit : public CWnd {
public:
    void LimitText(int count) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(count)); }
    void SetSel(int start, int end) { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end); }
    // Going through BYTE stops a char above 0x7F from being sign-extended in the wider WPARAM; 0
    // shows the text as typed.
    void SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, static_cast<BYTE>(ch)); }
    void SetReadOnly(BOOL readOnly = TRUE) { SendMessage(EM_SETREADONLY, readOnly); }
};

class CComboBox : public CWnd {
public:
    int AddString(const char* text) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT)); }
    // CB_ERR (-1) when nothing is selected, so check the result before using it as an index.
    int GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL)); }
    int SetCurSel(int index) {
        return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
    }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
    // A failure comes back as CB_ERR with every bit set, which stored data of -1 would also give.
    DWORD_PTR GetItemData(int index) const {
        return static_cast<DWORD_PTR>(SendMessage(CB_GETITEMDATA, static_cast<WPARAM>(index)));
    }
    int SetItemData(int index, DWORD_PTR data) {
        return static_cast<int>(
            SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data)));
    }
    void GetLBText(int index, CString& text) const;
    void GetDroppedControlRect(RECT* rect) const {
        SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
    }
};

class CSliderCtrl : public CWnd {
public:
    // MAKELPARAM keeps 16 bits of each bound, so 70000 would arrive as 4464.
    void SetRange(int low, int high, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGE, redraw, MAKELPARAM(low, high));
    }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
};

class CProgressCtrl : public CWnd {
public:
    void SetRange(short low, short high) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(low, high)); }
    int SetPos(int pos) {
        return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)));
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetStep(int step) {
        return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step)));
    }
    // Returns the position before the step.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};
