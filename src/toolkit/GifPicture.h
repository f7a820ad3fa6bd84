#pragma once

#include "framework/CDC.h"

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

// One picture decoded from a GIF (or other OLE picture) resource, drawn at its natural
// size, at a given size or through a clipping rectangle.
class CGifPicture {
public:
    CGifPicture() = default;
    virtual ~CGifPicture();
    CGifPicture(const CGifPicture&) = delete;
    CGifPicture& operator=(const CGifPicture&) = delete;

    // The resource named "#id" of type.
    bool LoadFromResource(const char* type, UINT id);
    bool Load(const char* type, const char* name);
    bool LoadFromMemory(const BYTE* bytes, DWORD count);
    void Free();
    bool IsLoaded() const { return picture_ != nullptr; }

    SIZE GetSize(const CDC* dc) const;
    bool Draw(CDC* dc) const;
    bool Draw(CDC* dc, int x, int y) const;
    bool DrawClipped(CDC* dc, int x, int y, const RECT& clip) const;
    bool Draw(CDC* dc, int x, int y, int width, int height) const;

private:
    IPicture* picture_ = nullptr;
};
