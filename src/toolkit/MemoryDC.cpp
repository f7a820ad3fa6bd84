#include "src/toolkit/MemoryDC.h"

CMemoryDC::CMemoryDC(CDC* target, const RECT* rect) : target_(target) {
    if (rect) {
        rect_ = *rect;
    } else {
        target->GetClipBox(&rect_);
    }
    CreateCompatibleDC(target);
    RECT device = rect_;
    target->LPtoDP(&device);
    bitmap_.CreateCompatibleBitmap(target->m_hDC, device.right - device.left,
                                   device.bottom - device.top);
    previousBitmap_ = SelectObject(bitmap_.m_hObject);
    SetMapMode(target->GetMapMode());
    SetWindowOrg(rect_.left, rect_.top);
    FillSolidRect(&rect_, target->GetBkColor());
}

CMemoryDC::~CMemoryDC() {
    target_->BitBlt(rect_.left, rect_.top, rect_.right - rect_.left, rect_.bottom - rect_.top, this,
                    rect_.left, rect_.top, SRCCOPY);
    SelectObject(previousBitmap_);
}
