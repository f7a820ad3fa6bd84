#include "tests/toolkit/ToolkitSupport.h"

#include "framework/CWinApp.h"
#include "platform/Clock.h"

void PumpMessages() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (AfxPreTranslateMessage(&msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

bool PumpUntil(const std::function<bool()>& done) {
    const DWORD start = platform::GetTickCount();
    for (;;) {
        PumpMessages();
        if (done()) return true;
        if (platform::GetTickCount() - start > 5000) return false;
        platform::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

TestSkinDialog::TestSkinDialog(UINT templateId, std::function<void(TestSkinDialog&)> layout,
                               UINT backgroundId)
    : CSkinDialog(templateId, nullptr), layout_(std::move(layout)), backgroundId_(backgroundId) {}

TestSkinDialog::~TestSkinDialog() {
    DestroyWindow();
}

bool TestSkinDialog::Open() {
    if (!Create(GetTemplateId(), nullptr)) return false;
    ShowWindow(SW_SHOW);
    UpdateWindow();
    return true;
}

BOOL TestSkinDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (layout_) layout_(*this);
    ApplySkin();
    return TRUE;
}

void TestSkinDialog::LoadBackground() {
    background_.LoadFromResource("GIF", backgroundId_);
}

RECT ClientRectOf(HWND control, HWND dialog) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

COLORREF ClientPixel(HWND window, int x, int y) {
    HDC dc = ::GetDC(window);
    COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}
