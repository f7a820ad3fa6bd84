#include "framework/CWnd.h"

#include "framework/CGdiObject.h"
#include "framework/CWinApp.h"

#include <map>
#include <memory>

namespace {

std::map<HWND, CWnd*>& PermanentMap() {
    // Being local, the map is built on first use, so it is ready even for objects constructed
    // during static initialisation.
    static std::map<HWND, CWnd*> map;
    return map;
}

// Objects handed out by FromHandle for windows without a permanent object.
std::map<HWND, std::unique_ptr<CWnd>>& TemporaryMap() {
    static std::map<HWND, std::unique_ptr<CWnd>> map;
    return map;
}

} // namespace

CWnd::~CWnd() {
    // A temporary wrapper also has m_hWnd set but is not in the permanent map, so its destruction
    // leaves the window and the real object's entry alone.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        if (superProc_)
            UnsubclassWindow();
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto found = PermanentMap().find(hwnd);
    return found == PermanentMap().end() ? nullptr : found->second;
}

// The result may be a temporary wrapper, which is destroyed once a permanent object attaches to
// the same window, so callers should not keep the pointer.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd)
        return nullptr;
    if (CWnd* wnd = FromHandlePermanent(hwnd))
        return wnd;
    auto& temporary = TemporaryMap()[hwnd];
    if (!temporary) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = hwnd;
    }
    return temporary.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    // An object has at most one window and a window at most one permanent object; a breach of
    // either gives FALSE and changes nothing.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd))
        return FALSE;
    m_hWnd = hwnd;
    // Entered before the temporary wrapper is erased; that wrapper's destructor then finds another
    // object registered and does nothing.
    PermanentMap()[hwnd] = this;
    TemporaryMap().erase(hwnd);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd)
        PermanentMap().erase(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    // Attach comes before the procedure is swapped, because StandardWindowProc sends messages of
    // an unregistered window to DefWindowProcA, past the control's own procedure.
    if (!Attach(hwnd))
        return FALSE;
    PreSubclassWindow();
    superProc_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::StandardWindowProc)));
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    // Puts the old procedure back while m_hWnd is still known; Detach then clears it.
    if (superProc_ && m_hWnd) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc_));
    }
    superProc_ = nullptr;
    return Detach();
}

LRESULT CALLBACK CWnd::StandardWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CWnd* wnd = FromHandlePermanent(hwnd);
    if (!wnd)
        return ::DefWindowProcA(hwnd, msg, wp, lp);
    // Sending a message from within a handler can enter this function again for the same object.
    // Saving and restoring current_ keeps Default working on the outer message afterwards.
    CurrentMessage saved = wnd->current_;
    wnd->current_ = {msg, wp, lp};
    LRESULT result = wnd->WindowProc(msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        // Copied to a local because the member is cleared before the object is detached, while the
        // window still needs its old procedure back.
        WNDPROC super = wnd->superProc_;
        wnd->superProc_ = nullptr;
        wnd->Detach();
        if (super)
            ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
        TemporaryMap().erase(hwnd);
        // Comes last, when neither the map nor the window leads to the object any more; wnd is not
        // touched after this call.
        wnd->PostNcDestroy();
        return result;
    }
    // This writes to the object, so it must still exist when WindowProc returns.
    wnd->current_ = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    if (OnMessage(msg, wp, lp, result))
        return result;
    return DefWindowProc(msg, wp, lp);
}

bool CWnd::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (OnHelpRequest(msg, wp, result))
        return true;
    HWND child = nullptr;
    if (msg == WM_DRAWITEM && wp != 0) {
        child = reinterpret_cast<DRAWITEMSTRUCT*>(lp)->hwndItem;
    } else if (msg == WM_COMMAND && lp != 0) {
        child = reinterpret_cast<HWND>(lp);
    }
    CWnd* control = child ? FromHandlePermanent(child) : nullptr;
    return control && control->OnChildNotify(msg, wp, lp, result);
}

// F1 and the help command go to the application object.
bool CWnd::OnHelpRequest(UINT msg, WPARAM wp, LRESULT& result) {
    CWinApp* app = AfxGetApp();
    if (!app)
        return false;
    if (msg == WM_HELP) {
        app->WinHelp(0, HELP_CONTEXT);
        result = TRUE;
        return true;
    }
    if (msg == WM_COMMAND && LOWORD(wp) == ID_HELP && HIWORD(wp) <= 1) {
        app->OnHelp();
        result = 0;
        return true;
    }
    return false;
}

bool CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT&) {
    return false;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (superProc_)
        return ::CallWindowProcA(superProc_, m_hWnd, msg, wp, lp);
    return ::DefWindowProcA(m_hWnd, msg, wp, lp);
}

// Lets a handler run the default processing with the original parameters of the message being
// handled, taken from current_.
LRESULT CWnd::Default() {
    return DefWindowProc(current_.msg, current_.wp, current_.lp);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCTA&) {
    return TRUE;
}

// For a window running StandardWindowProc, WM_NCDESTROY arrives during the call, so the object is
// already detached when it returns.
BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

LRESULT CWnd::SendMessage(UINT msg, WPARAM wp, LPARAM lp) const {
    return ::SendMessageA(m_hWnd, msg, wp, lp);
}

BOOL CWnd::PostMessage(UINT msg, WPARAM wp, LPARAM lp) const {
    return ::PostMessageA(m_hWnd, msg, wp, lp);
}

void CWnd::SetWindowText(const char* text) {
    ::SetWindowTextA(m_hWnd, text);
}

void CWnd::GetWindowText(CString& text) const {
    // The reported length can exceed the real one, and GetBuffer never shrinks the string, so
    // ReleaseBuffer cuts it at the NUL. The extra character holds that NUL.
    int length = ::GetWindowTextLengthA(m_hWnd);
    ::GetWindowTextA(m_hWnd, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
}

CString CWnd::GetWindowText() const {
    CString text;
    GetWindowText(text);
    return text;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint) {
    // Turns corners into a size: left 10 and right 110 give a width of 100.
    MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    // A null after is HWND_TOP, which raises the window unless flags contains SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}

BOOL CWnd::ShowWindow(int show) {
    return ::ShowWindow(m_hWnd, show);
}

void CWnd::GetWindowRect(RECT* rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

// Given exactly two points, MapWindowPoints treats them as a rectangle and keeps left and right in
// order for mirrored windows, which converting each corner alone would not do.
void CWnd::ScreenToClient(RECT* rect) const {
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ScreenToClient(POINT* point) const {
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::ClientToScreen(RECT* rect) const {
    ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(rect), 2);
}

void CWnd::ClientToScreen(POINT* point) const {
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

BOOL CWnd::RedrawWindow(const RECT* rect, HRGN region, UINT flags) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

static BOOL ModifyLong(HWND hwnd, int index, DWORD remove, DWORD add, UINT swpFlags) {
    DWORD style = static_cast<DWORD>(::GetWindowLongA(hwnd, index));
    // Removal comes before addition, so a bit in both masks ends up set. Style 5 with remove 1 and
    // add 2 becomes 6.
    DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    ::SetWindowLongA(hwnd, index, static_cast<LONG>(changed));
    // Only the caller's flags take effect here, since size, position, order and activation are
    // held. SWP_FRAMECHANGED, for example, makes a new border style show.
    if (swpFlags) {
        ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    }
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(m_hWnd, GWL_STYLE, remove, add, swpFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, remove, add, swpFlags);
}

HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

// Centres over the owner or, when that is missing, hidden or minimised, in the work area of the
// primary monitor.
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT area;
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
        ::GetWindowRect(owner, &area);
    } else {
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    RECT window;
    GetWindowRect(&window);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    // With an area from 100 to 500 and a width of 600, x is 100 + (400 - 600) / 2 = 0: a larger
    // window overhangs equally on both sides.
    int x = area.left + (area.right - area.left - width) / 2;
    int y = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

// The control uses the font without copying it, so the CFont must outlive that use. A null font
// selects the system font.
void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

HFONT CWnd::GetFont() const {
    return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
}

// On success the system owns the region, so a handle held by a CRgn must be detached from it, or
// its destructor would delete the region in use.
int CWnd::SetWindowRgn(HRGN region, BOOL redraw) {
    return ::SetWindowRgn(m_hWnd, region, redraw);
}

CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

// A missing control gives an empty text and 0, the same as an empty one.
int CWnd::GetDlgItemText(int id, CString& text) const {
    CWnd* item = GetDlgItem(id);
    if (!item) {
        text.Empty();
        return 0;
    }
    item->GetWindowText(text);
    return text.GetLength();
}

void CWnd::SetDlgItemText(int id, const char* text) {
    ::SetDlgItemTextA(m_hWnd, id, text);
}
