#pragma once

#include "framework/CDC.h"
#include "framework/CGdiObject.h"

// An off-screen surface over a target context: drawing goes to a memory bitmap, copied
// to the target in one block when the surface is destroyed.
class CMemoryDC : public CDC {
public:
    explicit CMemoryDC(CDC* target, const RECT* rect = nullptr);
    ~CMemoryDC() override;
    const RECT& Rect() const { return rect_; }

private:
    CBitmap bitmap_;
    HGDIOBJ previousBitmap_ = nullptr;
    CDC* target_;
    RECT rect_{};
};
