#include "src/toolkit/SkinDialog.h"

#include "framework/CWinApp.h"
#include "src/toolkit/MemoryDC.h"

namespace {
int Width(const RECT& rect) {
    return rect.right - rect.left;
}
int Height(const RECT& rect) {
    return rect.bottom - rect.top;
}
} // namespace

CSkinDialog::CSkinDialog(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent),
      icon_(::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(kIconId))) {}

CSkinDialog::~CSkinDialog() {
    layout_.clear();
    background_.Free();
}

BOOL CSkinDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    return TRUE;
}

void CSkinDialog::Register(WORD id, const char* name, int top, int bottom, int left, int right,
                           bool keepLeft, bool anchored) {
    HWND control = ::GetDlgItem(m_hWnd, id);
    if (!control)
        return;
    auto item = std::make_unique<CLayoutItem>();
    char className[100] = {};
    ::GetClassNameA(control, className, sizeof className);
    item->comboBox = lstrcmpiA(className, "ComboBox") == 0;
    item->name = name;
    item->window = control;
    item->rect = RECT{left, top, right, bottom};
    item->keepLeft = keepLeft;
    item->anchored = anchored;
    layout_[id] = std::move(item);
}

void CSkinDialog::AddControl(WORD id, const char* name, int top, int bottom, int left, int right,
                             bool keepLeft) {
    Register(id, name, top, bottom, left, right, keepLeft, false);
}

void CSkinDialog::AddAnchoredControl(WORD id, const char* name, int top, int bottom, int left,
                                     int right, bool keepLeft) {
    Register(id, name, top, bottom, left, right, keepLeft, true);
}

const CLayoutItem* CSkinDialog::FindItem(WORD id) const {
    auto found = layout_.find(id);
    return found == layout_.end() ? nullptr : found->second.get();
}

CLayoutItem* CSkinDialog::AnchoredItem(WORD id) {
    auto found = layout_.find(id);
    if (found == layout_.end() || !found->second->anchored)
        return nullptr;
    return found->second.get();
}

void CSkinDialog::SetAnchorFlags(WORD id, DWORD flags, int margin) {
    if (CLayoutItem* item = AnchoredItem(id)) {
        item->edgeFlags = flags;
        item->edgeMargin = margin;
    }
}

void CSkinDialog::SetAnchor(WORD followerId, WORD leaderId, int gap) {
    if (CLayoutItem* leader = AnchoredItem(leaderId)) {
        leader->followerId = followerId;
        leader->followerGap = gap;
    }
}

void CSkinDialog::ApplySkin() {
    LoadBackground();
    SetIcon(icon_, TRUE);
    SetIcon(icon_, FALSE);
    SizeToBackground();
}

// The window's frame is measured as the difference of its window and client sizes, so the
// client area is the picture wherever the window stands.
void CSkinDialog::SizeToBackground() {
    RECT window;
    RECT client;
    GetWindowRect(&window);
    GetClientRect(&client);
    CClientDC dc(this);
    SIZE picture = background_.GetSize(&dc);
    int frameWidth = Width(window) - Width(client);
    int frameHeight = Height(window) - Height(client);
    SetWindowPos(nullptr, 0, 0, picture.cx + frameWidth, picture.cy + frameHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps at the new width changes the frame; measure once more.
    GetWindowRect(&window);
    GetClientRect(&client);
    if (Width(client) != picture.cx || Height(client) != picture.cy) {
        SetWindowPos(nullptr, 0, 0, Width(window) + picture.cx - Width(client),
                     Height(window) + picture.cy - Height(client), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LayoutControls();
}

void CSkinDialog::LayoutControls() {
    PlaceItems();
    AnchorToEdges();
    FollowChains();
}

void CSkinDialog::MoveItem(const CLayoutItem& item) {
    ::MoveWindow(item.window, item.rect.left, item.rect.top, Width(item.rect), Height(item.rect),
                 TRUE);
}

void CSkinDialog::PlaceItems() {
    RECT client;
    GetClientRect(&client);
    for (auto& [id, item] : layout_) {
        if (!::IsWindow(item->window))
            continue;
        if (item->comboBox) {
            RECT dropped;
            ::SendMessageA(item->window, CB_GETDROPPEDCONTROLRECT, 0,
                           reinterpret_cast<LPARAM>(&dropped));
            ScreenToClient(&dropped);
            item->rect.right = dropped.right;
            item->rect.bottom = dropped.bottom;
        } else if (item->anchored) {
            RECT current;
            ::GetWindowRect(item->window, &current);
            int width = Width(current);
            if (item->rect.right - width > client.left + kRightAlignMargin && !item->keepLeft) {
                item->rect.left = item->rect.right - width;
            } else {
                item->rect.right = item->rect.left + width;
            }
        }
        MoveItem(*item);
    }
}

void CSkinDialog::AnchorToEdges() {
    RECT dialog;
    GetWindowRect(&dialog);
    ScreenToClient(&dialog);
    for (auto& [id, item] : layout_) {
        DWORD flags = item->edgeFlags;
        if (!item->anchored || flags == 0 || !::IsWindow(item->window))
            continue;
        RECT r;
        ::GetWindowRect(item->window, &r);
        ScreenToClient(&r);
        int w = Width(r);
        int h = Height(r);
        int margin = item->edgeMargin;
        if (flags & CLayoutItem::kTop) {
            r.top = dialog.top + margin;
            if (!(flags & CLayoutItem::kBottom))
                r.bottom = r.top + h;
        }
        if (flags & CLayoutItem::kBottom) {
            r.bottom = dialog.bottom - margin;
            if (!(flags & CLayoutItem::kTop))
                r.top = r.bottom - h;
        }
        if (flags & CLayoutItem::kLeft) {
            r.left = dialog.left + margin;
            if (!(flags & CLayoutItem::kRight))
                r.right = r.left + w;
        }
        if (flags & CLayoutItem::kRight) {
            r.right = dialog.right - margin;
            if (!(flags & CLayoutItem::kLeft))
                r.left = r.right - w;
        }
        item->rect = r;
        MoveItem(*item);
    }
}

void CSkinDialog::FollowChains() {
    for (auto& [id, start] : layout_) {
        if (!start->anchored)
            continue;
        // The walk ends at a leader without follower, without edge flags, or at a loop.
        CLayoutItem* leader = start.get();
        for (size_t steps = 0; leader->followerId != 0 && steps < layout_.size(); ++steps) {
            auto found = layout_.find(leader->followerId);
            if (found == layout_.end())
                break;
            CLayoutItem& follower = *found->second;
            int width = Width(follower.rect);
            if (leader->edgeFlags & CLayoutItem::kLeft) {
                follower.rect =
                    RECT{leader->rect.right + leader->followerGap, leader->rect.top,
                         leader->rect.right + leader->followerGap + width, leader->rect.bottom};
            } else if (leader->edgeFlags & CLayoutItem::kRight) {
                follower.rect =
                    RECT{leader->rect.left - leader->followerGap - width, leader->rect.top,
                         leader->rect.left - leader->followerGap, leader->rect.bottom};
            } else {
                break;
            }
            MoveItem(follower);
            leader = &follower;
        }
    }
}

bool CSkinDialog::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_PAINT) {
        OnPaint();
        result = 0;
        return true;
    }
    if (msg == WM_SYSCOLORCHANGE) {
        // The system tells only top-level windows: each dialog tells its own controls (a page
        // inside it tells its own in turn), so that the labels rebuild their brushes.
        for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child;
             child = ::GetWindow(child, GW_HWNDNEXT))
            ::SendMessageA(child, msg, wp, lp);
    }
    return CDialog::OnMessage(msg, wp, lp, result);
}

void CSkinDialog::PaintMinimised() {
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC));
    RECT client;
    GetClientRect(&client);
    int x = (Width(client) - ::GetSystemMetrics(SM_CXICON) + 1) / 2;
    int y = (Height(client) - ::GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, icon_);
}

void CSkinDialog::OnPaint() {
    if (IsIconic()) {
        PaintMinimised();
        return;
    }
    CPaintDC paint(this);
    CMemoryDC memory(&paint);
    background_.Draw(&memory);
    // Whatever the dialog's default painting adds lands on the same surface.
    DefWindowProc(WM_PAINT, reinterpret_cast<WPARAM>(memory.m_hDC), 0);
}
