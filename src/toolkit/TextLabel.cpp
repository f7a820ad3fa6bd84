#include "src/toolkit/TextLabel.h"

#include "framework/CDC.h"

#include <cstring>

CTextLabel::CTextLabel() : textColour_(::GetSysColor(COLOR_WINDOWTEXT)) {
    defaultBrush_.CreateSolidBrush(::GetSysColor(COLOR_3DFACE));
}

void CTextLabel::PreSubclassWindow() {
    HFONT current = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
    if (!current)
        current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectA(current, sizeof fontDescription_, &fontDescription_);
    RebuildFont();
}

void CTextLabel::RebuildFont() {
    font_.CreateFontIndirect(&fontDescription_);
}

void CTextLabel::Repaint() {
    if (!m_hWnd)
        return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    CWnd* parent = GetParent();
    if (!parent)
        return;
    RECT rect;
    GetWindowRect(&rect);
    parent->ScreenToClient(&rect);
    parent->InvalidateRect(&rect, TRUE);
    parent->UpdateWindow();
}

CTextLabel& CTextLabel::SetBkColor(COLORREF colour) {
    backgroundBrush_.CreateSolidBrush(colour);
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetTextColor(COLORREF colour) {
    textColour_ = colour;
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetText(const char* text) {
    SetWindowText(text);
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetFontBold(bool bold) {
    fontDescription_.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    RebuildFont();
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetFontName(const char* face, BYTE charSet) {
    ::lstrcpynA(fontDescription_.lfFaceName, face ? face : "", LF_FACESIZE);
    fontDescription_.lfCharSet = charSet;
    RebuildFont();
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetFontSize(int points) {
    CFont sized;
    sized.CreatePointFont(points * 10, fontDescription_.lfFaceName);
    LOGFONTA built{};
    sized.GetLogFont(&built);
    fontDescription_.lfHeight = built.lfHeight;
    fontDescription_.lfWidth = built.lfWidth;
    RebuildFont();
    Repaint();
    return *this;
}

CTextLabel& CTextLabel::SetTransparent(bool transparent) {
    transparent_ = transparent;
    ModifyStyleEx(0, WS_EX_TRANSPARENT);
    Repaint();
    return *this;
}

bool CTextLabel::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_PAINT:
        OnPaint();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // The painting does all; a transparent label keeps what lies beneath.
        result = TRUE;
        return true;
    case WM_SYSCOLORCHANGE:
        defaultBrush_.CreateSolidBrush(::GetSysColor(COLOR_3DFACE));
        Repaint();
        result = 0;
        return true;
    default:
        return CStatic::OnMessage(msg, wp, lp, result);
    }
}

UINT CTextLabel::TextFormat(DWORD style, const char* text) {
    DWORD kind = style & SS_TYPEMASK;
    UINT format = DT_LEFT | DT_WORDBREAK;
    if (kind == SS_CENTER) {
        format = DT_CENTER | DT_WORDBREAK;
    } else if (kind == SS_RIGHT) {
        format = DT_RIGHT | DT_WORDBREAK;
    } else if (kind == SS_LEFTNOWORDWRAP) {
        format = DT_LEFT;
    }
    if (style & SS_CENTERIMAGE) {
        format = DT_CENTER;
        if (!std::strstr(text, "\r\n"))
            format |= DT_VCENTER | DT_SINGLELINE;
    }
    return format;
}

void CTextLabel::OnPaint() {
    CPaintDC paint(this);
    RECT client;
    GetClientRect(&client);
    CString text = GetWindowText();

    CDC memory;
    CBitmap surface;
    HGDIOBJ previousSurface = nullptr;
    CDC* dc = &paint;
    if (!transparent_) {
        memory.CreateCompatibleDC(&paint);
        surface.CreateCompatibleBitmap(paint.m_hDC, client.right, client.bottom);
        previousSurface = memory.SelectObject(surface.m_hObject);
        dc = &memory;
    }
    int previousMode = dc->SetBkMode(TRANSPARENT);
    COLORREF previousColour = dc->SetTextColor(textColour_);
    HGDIOBJ previousFont = dc->SelectObject(font_.m_hObject);
    if (!transparent_) {
        dc->FillRect(&client, backgroundBrush_.m_hObject ? backgroundBrush_ : defaultBrush_);
    }
    dc->DrawText(text, &client, TextFormat(GetStyle(), text));
    dc->SetBkMode(previousMode);
    dc->SelectObject(previousFont);
    dc->SetTextColor(previousColour);
    if (!transparent_) {
        paint.BitBlt(0, 0, client.right, client.bottom, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(previousSurface);
    }
}
