#include "src/toolkit/GifPicture.h"

#include "framework/CWinApp.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int kHimetricPerInch = 2540;
}

CGifPicture::~CGifPicture() {
    Free();
}

void CGifPicture::Free() {
    if (picture_)
        picture_->Release();
    picture_ = nullptr;
}

bool CGifPicture::LoadFromResource(const char* type, UINT id) {
    char name[16];
    std::snprintf(name, sizeof name, "#%u", id);
    return Load(type, name);
}

bool CGifPicture::Load(const char* type, const char* name) {
    Free();
    HINSTANCE module = AfxGetResourceHandle();
    HRSRC found = ::FindResourceA(module, name, type);
    if (!found)
        return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    DWORD size = ::SizeofResource(module, found);
    if (!bytes || size == 0)
        return false;
    std::vector<BYTE> copy(size);
    std::memcpy(copy.data(), bytes, size);
    return LoadFromMemory(copy.data(), size);
}

bool CGifPicture::LoadFromMemory(const BYTE* bytes, DWORD count) {
    Free();
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, count);
    if (!block)
        return false;
    void* target = ::GlobalLock(block);
    if (!target) {
        ::GlobalFree(block);
        return false;
    }
    std::memcpy(target, bytes, count);
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(block, TRUE, &stream))) {
        ::GlobalFree(block);
        return false;
    }
    HRESULT loaded = ::OleLoadPicture(stream, static_cast<LONG>(count), FALSE, IID_IPicture,
                                      reinterpret_cast<void**>(&picture_));
    stream->Release();
    if (loaded != S_OK) {
        if (picture_)
            picture_->Release();
        picture_ = nullptr;
        return false;
    }
    return true;
}

SIZE CGifPicture::GetSize(const CDC* dc) const {
    SIZE size{0, 0};
    if (!picture_)
        return size;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture_->get_Width(&width);
    picture_->get_Height(&height);
    size.cx = ::MulDiv(width, dc->GetDeviceCaps(LOGPIXELSX), kHimetricPerInch);
    size.cy = ::MulDiv(height, dc->GetDeviceCaps(LOGPIXELSY), kHimetricPerInch);
    return size;
}

bool CGifPicture::Draw(CDC* dc) const {
    return Draw(dc, 0, 0);
}

bool CGifPicture::Draw(CDC* dc, int x, int y) const {
    SIZE size = GetSize(dc);
    return Draw(dc, x, y, size.cx, size.cy);
}

bool CGifPicture::DrawClipped(CDC* dc, int x, int y, const RECT& clip) const {
    if (!picture_)
        return false;
    dc->IntersectClipRect(clip);
    return Draw(dc, x, y);
}

bool CGifPicture::Draw(CDC* dc, int x, int y, int width, int height) const {
    if (!picture_)
        return false;
    OLE_XSIZE_HIMETRIC himetricWidth = 0;
    OLE_YSIZE_HIMETRIC himetricHeight = 0;
    picture_->get_Width(&himetricWidth);
    picture_->get_Height(&himetricHeight);
    return picture_->Render(dc->m_hDC, x, y, width, height, 0, himetricHeight, himetricWidth,
                            -himetricHeight, nullptr) == S_OK;
}
