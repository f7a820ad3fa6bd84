#pragma once

#include "src/SkinDialog.h"

#include <functional>

// Dispatches the thread's pending messages, each offered to PreTranslateMessage first.
void PumpMessages();
// Pumps until done() holds or about five seconds of the clock have passed.
bool PumpUntil(const std::function<bool()>& done);

// A modeless skinned dialog whose layout and background a test gives.
class TestSkinDialog : public CSkinDialog {
public:
    TestSkinDialog(UINT templateId, std::function<void(TestSkinDialog&)> layout,
                   UINT backgroundId = 191);
    ~TestSkinDialog() override;
    // Creates the dialog; the layout runs in OnInitDialog before ApplySkin.
    bool Open();
    void SetPositionCorrection(bool on) { positionCorrection_ = on; }

protected:
    BOOL OnInitDialog() override;
    void LoadBackground() override;

private:
    std::function<void(TestSkinDialog&)> layout_;
    UINT backgroundId_;
};

RECT ClientRectOf(HWND control, HWND dialog);
// The screen's pixels of a window's client area as 0xRRGGBB-free COLORREFs, row by row.
COLORREF ClientPixel(HWND window, int x, int y);
// Saves what the screen shows of a window (frame included) as a 24-bit BMP file.
bool SaveWindowImage(HWND window, const char* path);
