#pragma once

#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TYMessageBoxDlg.h"

#include <functional>

// Dispatches the thread's pending messages, each offered to PreTranslateMessage first.
void PumpMessages();
// Pumps until done() holds or about five seconds of the clock have passed.
bool PumpUntil(const std::function<bool()>& done);
// Pumps for a while of the clock (for the screenshots, which let the screen catch up).
void PumpFor(DWORD milliseconds);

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

// A message box that runs an action once its modal loop has started.
class DrivenBox : public CTYMessageBoxDlg {
public:
    explicit DrivenBox(std::function<void(DrivenBox&)> action)
        : CTYMessageBoxDlg(nullptr), action_(std::move(action)) {}
    CSkinButton& Ok() { return okButton_; }
    CSkinButton& Second() { return secondButton_; }
    RECT TextRect() const { return ClientRectOf(text_.m_hWnd, m_hWnd); }
    bool Long() const { return longText_; }

protected:
    static constexpr UINT kRunAction = WM_APP + 1;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    std::function<void(DrivenBox&)> action_;
};
