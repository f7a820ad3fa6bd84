/*
 * Forwards drawing and clipping to m_hDC, and queries such as GetMapMode to m_hAttribDC. Attach
 * sets both handles, Detach clears both, and the base destructor deletes whatever is still
 * attached. The paint and client contexts only borrow their handle from the window, so their
 * destructors detach it first and give it back with EndPaint or ReleaseDC.
 */
#include "framework/CDC.h"

#include "framework/CWnd.h"

CDC::~CDC() {
    DeleteDC();
}

// Refuses a null handle, so a failed create call comes out as FALSE, and refuses a second handle
// while one is held.
BOOL CDC::Attach(HDC dc) {
    if (!dc || m_hDC)
        return FALSE;
    m_hDC = m_hAttribDC = dc;
    return TRUE;
}

HDC CDC::Detach() {
    HDC dc = m_hDC;
    m_hDC = m_hAttribDC = nullptr;
    return dc;
}

// With a null dc the new memory context is compatible with the screen.
BOOL CDC::CreateCompatibleDC(const CDC* dc) {
    return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
}

BOOL CDC::DeleteDC() {
    if (!m_hDC)
        return FALSE;
    // Detach runs before the delete, so neither member keeps a dead handle and a second call
    // returns FALSE.
    return ::DeleteDC(Detach());
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    return ::SelectObject(m_hDC, object);
}

int CDC::SelectClipRgn(HRGN region) {
    return ::SelectClipRgn(m_hDC, region);
}

int CDC::IntersectClipRect(const RECT& rect) {
    return ::IntersectClipRect(m_hDC, rect.left, rect.top, rect.right, rect.bottom);
}

int CDC::GetClipBox(RECT* rect) const {
    return ::GetClipBox(m_hDC, rect);
}

int CDC::GetDeviceCaps(int index) const {
    return ::GetDeviceCaps(m_hAttribDC, index);
}

int CDC::GetMapMode() const {
    return ::GetMapMode(m_hAttribDC);
}

int CDC::SetMapMode(int mode) {
    return ::SetMapMode(m_hDC, mode);
}

POINT CDC::SetWindowOrg(int x, int y) {
    POINT previous{};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

// A RECT has the layout of two POINTs, so both corners are converted in one call. When the mapping
// mode flips the y axis, top and bottom can change order.
void CDC::DPtoLP(RECT* rect) const {
    ::DPtoLP(m_hAttribDC, reinterpret_cast<POINT*>(rect), 2);
}

void CDC::LPtoDP(RECT* rect) const {
    ::LPtoDP(m_hAttribDC, reinterpret_cast<POINT*>(rect), 2);
}

COLORREF CDC::GetBkColor() const {
    return ::GetBkColor(m_hAttribDC);
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    return ::SetBkColor(m_hDC, colour);
}

int CDC::SetBkMode(int mode) {
    return ::SetBkMode(m_hDC, mode);
}

COLORREF CDC::SetTextColor(COLORREF colour) {
    return ::SetTextColor(m_hDC, colour);
}

COLORREF CDC::GetPixel(int x, int y) const {
    return ::GetPixel(m_hDC, x, y);
}

SIZE CDC::GetTextExtent(const char* text, int length) const {
    SIZE size{};
    ::GetTextExtentPoint32A(m_hAttribDC, text, length, &size);
    return size;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy,
                 DWORD rop) {
    // A null source suits raster operations that read no source, such as PATCOPY.
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
}

void CDC::FillRect(const RECT* rect, HBRUSH brush) {
    ::FillRect(m_hDC, rect, brush);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
    // ETO_OPAQUE fills the rectangle with the background colour even without text, so no brush is
    // needed; the old colour is put back afterwards.
    COLORREF previous = ::SetBkColor(m_hDC, colour);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, previous);
}

int CDC::DrawText(const char* text, int length, RECT* rect, UINT format) {
    return ::DrawTextA(m_hDC, text, length, rect, format);
}

int CDC::DrawText(const CString& text, RECT* rect, UINT format) {
    return DrawText(text, text.GetLength(), rect, format);
}

BOOL CDC::DrawEdge(RECT* rect, UINT edge, UINT flags) {
    return ::DrawEdge(m_hDC, rect, edge, flags);
}

void CDC::DrawFocusRect(const RECT* rect) {
    ::DrawFocusRect(m_hDC, rect);
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    return ::DrawIcon(m_hDC, x, y, icon);
}

CPaintDC::CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) {
    Attach(::BeginPaint(hwnd_, &m_ps));
}

CPaintDC::~CPaintDC() {
    Detach();
    ::EndPaint(hwnd_, &m_ps);
}

// A null wnd gives a context for the whole screen.
CClientDC::CClientDC(CWnd* wnd) : hwnd_(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(hwnd_));
}

CClientDC::~CClientDC() {
    ::ReleaseDC(hwnd_, Detach());
}
