#pragma once

#include "framework/CString.h"

#include <windows.h>

class CDC;
class CFont;
class CRgn;

// A window object over a window handle. A permanent object is attached to its handle
// (Attach, SubclassWindow, Create) and receives the window's messages through WindowProc;
// FromHandle of a window without one gives a temporary object owned by the framework.
class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes an existing window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    virtual BOOL DestroyWindow();

    // Window operations.
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
    BOOL PostMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0) const;
    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    CString GetWindowText() const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags);
    BOOL ShowWindow(int show);
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ScreenToClient(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(const RECT* rect = nullptr, HRGN region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    HICON SetIcon(HICON icon, BOOL big);
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL SetForegroundWindow();
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    CWnd* SetFocus();
    void SetFont(CFont* font, BOOL redraw = TRUE);
    HFONT GetFont() const;
    int SetWindowRgn(HRGN region, BOOL redraw);
    CWnd* SetCapture();
    static CWnd* GetCapture();
    int GetDlgItemText(int id, CString& text) const;
    void SetDlgItemText(int id, const char* text);

protected:
    // The window's messages arrive here; the default hands each to OnMessage and, when
    // that leaves it, to DefWindowProc.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    // The message map: a class handles what it knows, sets result and returns true, and
    // hands the rest to its base class.
    virtual bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    virtual LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual void PreSubclassWindow() {}
    // A control's notification reflected from its parent (WM_DRAWITEM, WM_COMMAND);
    // true when the control handled it.
    virtual bool OnChildNotify(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
    virtual void PostNcDestroy() {}

    LRESULT Default();
    // WM_HELP and the ID_HELP command, handed to the application object; true when handled.
    static bool OnHelpRequest(UINT msg, WPARAM wp, LRESULT& result);
    static LRESULT CALLBACK StandardWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

    WNDPROC superProc_ = nullptr;

private:
    struct CurrentMessage {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
    };
    CurrentMessage current_{};
};
