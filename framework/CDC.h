/*
 * Wraps a GDI device context so that its handle is released when the object goes out of scope. The
 * base class deletes the handle it holds, which fits contexts made by CreateCompatibleDC. The two
 * derived classes take a window's context in the constructor and return it in the destructor, so
 * they are meant to live as locals around a piece of drawing.
 */
#pragma once

#include "framework/CString.h"

#include <windows.h>

class CWnd;

// A device context. m_hDC is drawn to, m_hAttribDC answers queries; both are one handle
// except where a derived context sets them apart.
class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    // A copy would hold the same handle, and both destructors would delete it.
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;
    // Lets a CDC be passed straight to Win32 functions; they get the drawing handle.
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }

    BOOL Attach(HDC dc);
    HDC Detach();
    BOOL CreateCompatibleDC(const CDC* dc);
    BOOL DeleteDC();

    HGDIOBJ SelectObject(HGDIOBJ object);
    int SelectClipRgn(HRGN region);
    int IntersectClipRect(const RECT& rect);
    int GetClipBox(RECT* rect) const;
    int GetDeviceCaps(int index) const;
    int GetMapMode() const;
    int SetMapMode(int mode);
    POINT SetWindowOrg(int x, int y);
    void DPtoLP(RECT* rect) const;
    void LPtoDP(RECT* rect) const;
    COLORREF GetBkColor() const;
    COLORREF SetBkColor(COLORREF colour);
    int SetBkMode(int mode);
    COLORREF SetTextColor(COLORREF colour);
    COLORREF GetPixel(int x, int y) const;
    SIZE GetTextExtent(const char* text, int length) const;

    BOOL BitBlt(int x, int y, int width, int height, const CDC* source, int sx, int sy, DWORD rop);
    void FillRect(const RECT* rect, HBRUSH brush);
    void FillSolidRect(const RECT* rect, COLORREF colour);
    int DrawText(const char* text, int length, RECT* rect, UINT format);
    int DrawText(const CString& text, RECT* rect, UINT format);
    BOOL DrawEdge(RECT* rect, UINT edge, UINT flags);
    void DrawFocusRect(const RECT* rect);
    BOOL DrawIcon(int x, int y, HICON icon);
};

// The paint context of one WM_PAINT.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Filled by BeginPaint, and needed unchanged by EndPaint in the destructor.
    PAINTSTRUCT m_ps{};

private:
    HWND hwnd_;
};

// A context of a window's client area.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

private:
    HWND hwnd_;
};
