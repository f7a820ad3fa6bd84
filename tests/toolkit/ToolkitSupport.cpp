/*
 * Lets a test keep its windows alive on its own thread, drive the toolkit's dialogs and look at
 * the pixels they produce. A TestSkinDialog is modeless, so it reacts only while the caller runs
 * one of the pumping functions. A DrivenBox instead blocks its caller in a modal loop and gets its
 * action through a message it posts to itself. Pixels are read either from one window's client
 * area or, for a saved image, from the screen itself.
 */
#include "tests/toolkit/ToolkitSupport.h"

#include "framework/CWinApp.h"
#include "platform/Clock.h"

#include <vector>

void PumpMessages() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (AfxPreTranslateMessage(&msg))
            continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

bool PumpUntil(const std::function<bool()>& done) {
    const DWORD start = platform::GetTickCount();
    for (;;) {
        PumpMessages();
        if (done())
            return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // gives 0x200, or 512 ms. The condition is tested first, so a success in the last round
        // still counts.
        if (platform::GetTickCount() - start > 5000)
            return false;
        // Sleeps until input arrives, but at most 20 ms, so that a condition which changes without
        // any message is still noticed.
        platform::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds) {
    const DWORD start = platform::GetTickCount();
    while (platform::GetTickCount() - start < milliseconds) {
        PumpMessages();
        platform::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

TestSkinDialog::TestSkinDialog(UINT templateId, std::function<void(TestSkinDialog&)> layout,
                               UINT backgroundId)
    : CSkinDialog(templateId, nullptr), layout_(std::move(layout)), backgroundId_(backgroundId) {}

TestSkinDialog::~TestSkinDialog() {
    // Done here, while the members and this class's overrides still exist for the messages that
    // destruction sends.
    DestroyWindow();
}

bool TestSkinDialog::Open() {
    if (!Create(GetTemplateId(), nullptr))
        return false;
    ShowWindow(SW_SHOW);
    UpdateWindow();
    return true;
}

BOOL TestSkinDialog::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    if (layout_)
        layout_(*this);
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

bool SaveWindowImage(HWND window, const char* path) {
    RECT rect;
    ::GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // The previous bitmap is kept to be selected back before GetDIBits, which requires that the
    // bitmap it reads is not selected into a device context.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    ::SelectObject(memory, previous);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A positive height asks for the rows bottom-up, the usual order in a BMP file.
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Rows are padded to a multiple of four bytes: a width of 101 needs 303 bytes and takes 304.
    DWORD rowBytes = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    std::vector<BYTE> pixels(rowBytes * static_cast<DWORD>(height));
    ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    // A 24-bit image has no colour table, so the pixels start right after the two headers, at 14 +
    // 40 = 54.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    HANDLE out = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok =
        ::WriteFile(out, &file, sizeof file, &written, nullptr) &&
        ::WriteFile(out, &info, sizeof info, &written, nullptr) &&
        ::WriteFile(out, pixels.data(), static_cast<DWORD>(pixels.size()), &written, nullptr) &&
        written == pixels.size();
    ::CloseHandle(out);
    return ok;
}

BOOL DrivenBox::OnInitDialog() {
    BOOL result = CTYMessageBoxDlg::OnInitDialog();
    // Posted, so it waits in the queue until the modal loop runs; sending it would run the action
    // inside the initialisation.
    PostMessage(kRunAction);
    return result;
}

LRESULT DrivenBox::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kRunAction)
        return CTYMessageBoxDlg::WindowProc(msg, wp, lp);
    action_(*this);
    return 0;
}
