#include "src/toolkit/SkinButton.h"

#include "framework/CDC.h"
#include "framework/CWinApp.h"

#include <algorithm>
#include <vector>

namespace {
constexpr UINT kTypeMask = 0x1F;
constexpr LRESULT kHasDefId = 0x534B;
constexpr int kCaptionMargin = 16;
constexpr int kMaskRectBlock = 40;
} // namespace

const std::array<SkinPieces, 5> kStandardButtonSkin = {{
    {CSkinButton::kNormal, 233, 227, 235},
    {CSkinButton::kPressed, 234, 228, 229},
    {CSkinButton::kHover, 230, 231, 232},
    {CSkinButton::kMask, 238, 237, 236},
    {CSkinButton::kFocus, 257, 258, 259},
}};

void SetStandardBitmaps(CSkinButton& button) {
    for (const SkinPieces& pieces : kStandardButtonSkin) {
        button.SetStateBitmaps(pieces.state, pieces.left, pieces.middle, pieces.right);
    }
}

void COwnerDrawButton::PreSubclassWindow() {
    UINT type = GetStyle() & kTypeMask;
    if (type == BS_DEFPUSHBUTTON) {
        controlType_ = BS_PUSHBUTTON;
        canBeDefault_ = true;
        isDefault_ = true;
    } else {
        controlType_ = type;
        canBeDefault_ = type == BS_PUSHBUTTON;
    }
    ::SetWindowLongA(m_hWnd, GWL_STYLE,
                     static_cast<LONG>((GetStyle() & ~kTypeMask) | BS_OWNERDRAW));
    SetWindowPos(nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool COwnerDrawButton::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_GETDLGCODE) {
        result = Default();
        if (controlType_ == BS_RADIOBUTTON || controlType_ == BS_AUTORADIOBUTTON) {
            result |= DLGC_RADIOBUTTON;
        } else if (controlType_ == BS_GROUPBOX) {
            result = DLGC_STATIC;
        }
        if (canBeDefault_ || isDefault_) {
            result &= ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
            result |= isDefault_ ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON;
        }
        return true;
    }
    if (msg == BM_SETSTYLE) {
        UINT type = static_cast<UINT>(wp) & kTypeMask;
        if (type == BS_DEFPUSHBUTTON)
            isDefault_ = true;
        if (type == BS_PUSHBUTTON)
            isDefault_ = false;
        result = DefWindowProc(msg, (wp & ~kTypeMask) | BS_OWNERDRAW, lp);
        Invalidate(FALSE);
        return true;
    }
    return CButton::OnMessage(msg, wp, lp, result);
}

void COwnerDrawButton::SetDefault(bool makeDefault) {
    if (makeDefault || !isDefault_)
        return;
    SendMessage(BM_SETSTYLE, GetStyle() & ~kTypeMask, TRUE);
    CWnd* dialog = GetParent();
    if (!dialog)
        return;
    LRESULT def = dialog->SendMessage(DM_GETDEFID);
    if (HIWORD(def) == kHasDefId)
        dialog->SendMessage(DM_SETDEFID, LOWORD(def));
}

void CSkinButton::PreSubclassWindow() {
    UINT type = GetStyle() & 0xFF;
    if ((type & 3) == 3) {
        kind_ = kCheckBox;
    } else if ((type & 9) == 9) {
        kind_ = kRadio;
    } else {
        kind_ = (type & 1) ? kDefaultPush : kPush;
    }
    COwnerDrawButton::PreSubclassWindow();
}

void CSkinButton::SetStyle(int, bool embossed, int drawingMode, bool edge, int focusInset,
                           int height) {
    embossed_ = embossed;
    drawingMode_ = std::clamp(drawingMode, 0, 2);
    edge_ = edge;
    focusInset_ = static_cast<short>(std::max(focusInset, 0));
    height_ = height;
}

CString CSkinButton::PadCaption(const char* text, int width, int alignment) {
    CString caption(text);
    int length = caption.GetLength();
    if (width <= length)
        return caption;
    int spaces = width - length;
    if (alignment == 0)
        return CString(' ', spaces / 2) + caption + CString(' ', spaces / 2);
    if (alignment == 2)
        return CString(' ', spaces) + caption;
    return caption + CString(' ', spaces);
}

void CSkinButton::SetCaption(const char* text, int width, int alignment) {
    CString caption = PadCaption(text, width, alignment);
    CClientDC screen(nullptr);
    CDC measure;
    measure.CreateCompatibleDC(&screen);
    HGDIOBJ previous = measure.SelectObject(GetFont());
    SIZE size = measure.GetTextExtent(caption, caption.GetLength());
    measure.SelectObject(previous);
    SetWindowText(caption);
    RECT rect;
    GetWindowRect(&rect);
    SetWindowPos(nullptr, 0, 0, size.cx + kCaptionMargin, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HBITMAP CSkinButton::StateBitmap(int state) const {
    if (state < 0 || state >= static_cast<int>(bitmaps_.size()))
        return nullptr;
    return bitmaps_[static_cast<size_t>(state)];
}

// The composed bitmap is as tall as its pieces, whatever height was recorded before.
void CSkinButton::SetStateBitmaps(int state, UINT left, UINT middle, UINT right) {
    if (state < 0 || state >= static_cast<int>(bitmaps_.size()))
        return;
    CBitmap& target = bitmaps_[static_cast<size_t>(state)];
    target.DeleteObject();

    CBitmap pieces[3];
    BITMAP info[3]{};
    const UINT ids[3] = {left, middle, right};
    for (int i = 0; i < 3; ++i) {
        if (!pieces[i].LoadBitmap(ids[i]) || !pieces[i].GetBitmap(&info[i]))
            return;
    }
    height_ = info[0].bmHeight;
    RECT window;
    GetWindowRect(&window);
    int width = window.right - window.left;

    CClientDC display(this);
    CDC composed;
    CDC piece;
    composed.CreateCompatibleDC(&display);
    piece.CreateCompatibleDC(&display);
    target.CreateCompatibleBitmap(display.m_hDC, width, height_);
    HGDIOBJ previousComposed = composed.SelectObject(target.m_hObject);

    HGDIOBJ previousPiece = piece.SelectObject(pieces[0].m_hObject);
    composed.BitBlt(0, 0, info[0].bmWidth, info[0].bmHeight, &piece, 0, 0, SRCCOPY);
    piece.SelectObject(pieces[1].m_hObject);
    for (int x = info[0].bmWidth; info[1].bmWidth > 0 && x < width; x += info[1].bmWidth) {
        composed.BitBlt(x, 0, info[1].bmWidth, info[1].bmHeight, &piece, 0, 0, SRCCOPY);
    }
    piece.SelectObject(pieces[2].m_hObject);
    composed.BitBlt(width - info[2].bmWidth, 0, info[2].bmWidth, info[2].bmHeight, &piece, 0, 0,
                    SRCCOPY);
    piece.SelectObject(previousPiece);
    composed.SelectObject(previousComposed);

    if (state == kMask)
        ShapeFromMask();
}

// The region of every non-white pixel of the mask, collected row by row in runs.
void CSkinButton::ShapeFromMask() {
    CBitmap& mask = bitmaps_[kMask];
    BITMAP info{};
    if (!mask.GetBitmap(&info))
        return;
    CClientDC display(this);
    CDC dc;
    dc.CreateCompatibleDC(&display);
    HGDIOBJ previous = dc.SelectObject(mask.m_hObject);
    std::vector<RECT> runs;
    for (int y = 0; y < info.bmHeight; ++y) {
        for (int x = 0; x < info.bmWidth;) {
            if ((dc.GetPixel(x, y) & 0xFFFFFF) == 0xFFFFFF) {
                ++x;
                continue;
            }
            int start = x;
            while (x < info.bmWidth && (dc.GetPixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                ++x;
            if (runs.size() == runs.capacity())
                runs.reserve(runs.size() + kMaskRectBlock);
            runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    dc.SelectObject(previous);

    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(runs.size());
    header->nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    header->rcBound = RECT{0, 0, info.bmWidth, info.bmHeight};
    std::copy(runs.begin(), runs.end(),
              reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER)));
    CRgn shape;
    shape.CreateFromData(nullptr, static_cast<int>(data.size()),
                         reinterpret_cast<const RGNDATA*>(data.data()));
    // The window owns the region it is given; the member keeps a copy.
    region_.CreateRectRgn(0, 0, 0, 0);
    region_.CombineRgn(shape, nullptr, RGN_COPY);
    SetWindowRgn(static_cast<HRGN>(shape.Detach()), TRUE);
    if (drawingMode_ == 0) {
        SetWindowPos(nullptr, 0, 0, info.bmWidth, info.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CSkinButton::CursorOver() const {
    POINT cursor;
    ::GetCursorPos(&cursor);
    RECT rect;
    GetWindowRect(&rect);
    return ::PtInRect(&rect, cursor) != 0;
}

void CSkinButton::SetChecked(bool checked) {
    SendMessage(BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CSkinButton::ToggleFromUser() {
    if (kind_ == kCheckBox)
        SetChecked(!checked_);
    if (kind_ == kRadio)
        SetChecked(true);
}

bool CSkinButton::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    switch (msg) {
    case WM_MOUSEMOVE:
        if (pressed_ && ::GetCapture() == m_hWnd) {
            bool over = CursorOver();
            bool pushed = (GetState() & BST_PUSHED) != 0;
            if (over != pushed)
                SetState(over);
            Invalidate(FALSE);
        } else if (!hover_) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, m_hWnd, 0};
            if (::TrackMouseEvent(&track)) {
                hover_ = true;
                Invalidate(FALSE);
            }
        }
        result = Default();
        return true;
    case WM_MOUSELEAVE:
        hover_ = false;
        Invalidate(FALSE);
        result = 0;
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (hover_) {
            TRACKMOUSEEVENT track{sizeof track, TME_CANCEL | TME_LEAVE, m_hWnd, 0};
            if (::TrackMouseEvent(&track))
                hover_ = false;
        }
        result = DefWindowProc(WM_LBUTTONDOWN, wp, lp);
        pressed_ = true;
        return true;
    case WM_LBUTTONUP:
        if (kind_ != kPush && CursorOver())
            ToggleFromUser();
        pressed_ = false;
        result = Default();
        return true;
    case WM_KILLFOCUS:
        if (::GetCapture() == m_hWnd) {
            ::ReleaseCapture();
            pressed_ = false;
        }
        result = Default();
        return true;
    case WM_KEYDOWN:
        if (wp == VK_SPACE)
            ToggleFromUser();
        result = Default();
        return true;
    case WM_ERASEBKGND:
        result = TRUE;
        return true;
    case BM_SETCHECK:
        checked_ = kind_ != kPush && wp != 0;
        if (checked_ && kind_ == kRadio) {
            for (HWND other = ::GetNextDlgGroupItem(::GetParent(m_hWnd), m_hWnd, FALSE);
                 other && other != m_hWnd;
                 other = ::GetNextDlgGroupItem(::GetParent(m_hWnd), other, FALSE)) {
                ::PostMessageA(other, kRadioGroupNotice, 0, 0);
            }
        }
        Invalidate(FALSE);
        result = 0;
        return true;
    case BM_GETCHECK:
        result = checked_ ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case kRadioGroupNotice:
        if (checked_) {
            checked_ = false;
            Invalidate(FALSE);
        }
        result = 0;
        return true;
    default:
        return COwnerDrawButton::OnMessage(msg, wp, lp, result);
    }
}

void CSkinButton::DrawBitmap(CDC& dc, const RECT& rect, HBITMAP bitmap) {
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    CDC source;
    source.CreateCompatibleDC(&dc);
    HGDIOBJ previousSource = source.SelectObject(bitmap);
    HBITMAP mask = bitmaps_[kMask];
    if (!mask) {
        dc.BitBlt(rect.left, rect.top, width, height, &source, 0, 0, SRCCOPY);
    } else {
        // White mask pixels keep what lies beneath, the others show the bitmap.
        CDC combined;
        CDC maskDc;
        CBitmap surface;
        combined.CreateCompatibleDC(&dc);
        maskDc.CreateCompatibleDC(&dc);
        surface.CreateCompatibleBitmap(dc.m_hDC, width, height);
        HGDIOBJ previousCombined = combined.SelectObject(surface.m_hObject);
        HGDIOBJ previousMask = maskDc.SelectObject(mask);
        combined.BitBlt(0, 0, width, height, &dc, rect.left, rect.top, SRCCOPY);
        combined.BitBlt(0, 0, width, height, &source, 0, 0, SRCINVERT);
        combined.BitBlt(0, 0, width, height, &maskDc, 0, 0, SRCAND);
        combined.BitBlt(0, 0, width, height, &source, 0, 0, SRCINVERT);
        dc.BitBlt(rect.left, rect.top, width, height, &combined, 0, 0, SRCCOPY);
        maskDc.SelectObject(previousMask);
        combined.SelectObject(previousCombined);
    }
    source.SelectObject(previousSource);
}

void CSkinButton::DrawCaption(CDC& dc, RECT caption, bool disabled) {
    CString text = GetWindowText();
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (embossed_) {
        dc.SetTextColor(disabled ? ::GetSysColor(COLOR_3DHILIGHT) : lightColour_);
        dc.DrawText(text, &caption, format);
    }
    ::OffsetRect(&caption, -1, -1);
    dc.SetTextColor(disabled ? ::GetSysColor(COLOR_GRAYTEXT) : textColour_);
    dc.DrawText(text, &caption, format);
}

void CSkinButton::DrawItem(DRAWITEMSTRUCT* item) {
    bool pushed = (GetState() & BST_PUSHED) != 0;
    if (pressed_ && ::GetCapture() == m_hWnd) {
        bool over = CursorOver();
        if (over && !pushed) {
            SetState(TRUE);
            return;
        }
        if (!over && pushed) {
            SetState(FALSE);
            return;
        }
    }
    CDC dc;
    dc.Attach(item->hDC);
    RECT rect = item->rcItem;
    RECT caption{rect.left + focusInset_ + 2, rect.top + 1, rect.right - focusInset_ - 2,
                 rect.bottom};
    dc.SetBkMode(TRANSPARENT);
    HBRUSH face = ::GetSysColorBrush(COLOR_BTNFACE);
    auto show = [&](int state) {
        HBITMAP bitmap = state >= 0 ? StateBitmap(state) : nullptr;
        if (bitmap) {
            DrawBitmap(dc, rect, bitmap);
        } else {
            dc.FillRect(&rect, face);
        }
        shownState_ = bitmap ? state : -1;
    };

    if (item->itemState & ODS_DISABLED) {
        show(kDisabled);
        if (edge_)
            dc.DrawEdge(&rect, EDGE_RAISED, BF_RECT);
        DrawCaption(dc, caption, true);
        dc.Detach();
        return;
    }
    if (!(item->itemState & ODS_SELECTED) && !checked_) {
        int state = -1;
        if (StateBitmap(kNormal)) {
            state = kNormal;
            if (hover_ && StateBitmap(kHover)) {
                state = kHover;
            } else if ((IsDefault() || (item->itemState & ODS_FOCUS)) && StateBitmap(kFocus)) {
                state = kFocus;
            }
        }
        show(state);
        if (edge_)
            dc.DrawEdge(&rect, EDGE_RAISED, BF_RECT);
    } else {
        show(kPressed);
        ::OffsetRect(&caption, 1, 1);
        if (edge_)
            dc.DrawEdge(&rect, EDGE_SUNKEN, BF_RECT);
    }
    if ((item->itemState & ODS_FOCUS) && focusInset_ > 0) {
        RECT focus = rect;
        ::InflateRect(&focus, -focusInset_, -focusInset_);
        dc.DrawFocusRect(&focus);
    }
    DrawCaption(dc, caption, false);
    dc.Detach();
}
