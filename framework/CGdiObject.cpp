/*
 * Ties the creation of bitmaps, fonts, brushes and regions to one ownership scheme. Each create
 * method hands the new GDI handle to Attach, which deletes the previous object and turns a null
 * handle into FALSE. Detach gives the handle away without deleting it.
 */
#include "framework/CGdiObject.h"

#include "framework/CWinApp.h"

#include <cstdlib>

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object)
        return FALSE;
    // Reached only with a valid new handle, so a failed create call leaves the old object in
    // place.
    DeleteObject();
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    ::DeleteObject(Detach());
    return TRUE;
}

BOOL CBitmap::LoadBitmap(UINT id) {
    return Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)));
}

BOOL CBitmap::CreateCompatibleBitmap(HDC dc, int width, int height) {
    return Attach(::CreateCompatibleBitmap(dc, width, height));
}

BOOL CBitmap::GetBitmap(BITMAP* info) const {
    return m_hObject && ::GetObjectA(m_hObject, sizeof(BITMAP), info) == sizeof(BITMAP);
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
    return Attach(::CreateFontIndirectA(font));
}

BOOL CFont::CreatePointFont(int pointSize, const char* face, HDC dc) {
    HDC screen = dc ? dc : ::GetDC(nullptr);
    LOGFONTA font{};
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, face ? face : "", LF_FACESIZE);
    // pointSize is in tenths of a point and an inch has 72 points, hence 720. At 96 pixels per
    // inch, 120 (12 points) gives 96 * 120 / 720 = 16 pixels.
    POINT size{0, ::MulDiv(::GetDeviceCaps(screen, LOGPIXELSY), pointSize, 720)};
    POINT origin{0, 0};
    ::DPtoLP(screen, &size, 1);
    ::DPtoLP(screen, &origin, 1);
    // Subtracting the converted origin removes any window or viewport offset. The negative sign
    // asks for character height rather than cell height.
    font.lfHeight = -std::abs(size.y - origin.y);
    if (!dc)
        ::ReleaseDC(nullptr, screen);
    return CreateFontIndirect(&font);
}

int CFont::GetLogFont(LOGFONTA* font) const {
    return ::GetObjectA(m_hObject, sizeof(LOGFONTA), font);
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    return Attach(::CreateSolidBrush(colour));
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    return Attach(::CreateRectRgn(left, top, right, bottom));
}

BOOL CRgn::CreateFromData(const XFORM* transform, int count, const RGNDATA* data) {
    return Attach(::ExtCreateRegion(transform, static_cast<DWORD>(count), data));
}

// The region must already exist, for example through CreateRectRgn, since the Win32 call
// overwrites its destination and does not create it.
int CRgn::CombineRgn(HRGN a, HRGN b, int mode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), a, b, mode);
}
