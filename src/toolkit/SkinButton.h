#pragma once

#include "framework/CGdiObject.h"
#include "framework/Controls.h"

#include <array>

// Makes any button owner-drawn while keeping the dialog manager's default-button handling.
class COwnerDrawButton : public CButton {
public:
    static constexpr UINT kTypeBeforeSubclassing = 0x1F;

    UINT GetControlType() const { return controlType_; }
    bool IsDefault() const { return isDefault_; }
    bool CanBeDefault() const { return canBeDefault_; }
    // With false, gives the default look back to the dialog's own default button.
    void SetDefault(bool makeDefault);

protected:
    void PreSubclassWindow() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    bool canBeDefault_ = false;
    bool isDefault_ = false;
    UINT controlType_ = kTypeBeforeSubclassing;
};

// A button painted from bitmaps, one per state, each composed of a left cap, a repeated
// middle piece and a right cap; the mask state shapes the window.
class CSkinButton : public COwnerDrawButton {
public:
    enum State { kNormal = 0, kFocus = 1, kDisabled = 2, kPressed = 3, kHover = 4, kMask = 5 };
    enum Kind { kPush = 0, kDefaultPush = 1, kCheckBox = 2, kRadio = 4 };
    // Sent to the other buttons of a radio group when one becomes checked.
    static constexpr UINT kRadioGroupNotice = WM_USER + 0x100;

    void SetStyle(int ignored, bool embossed, int drawingMode, bool edge, int focusInset,
                  int height);
    void SetTextColor(COLORREF colour) { textColour_ = colour; }
    void SetCaption(const char* text, int width, int alignment);
    void SetStateBitmaps(int state, UINT left, UINT middle, UINT right);

    int GetKind() const { return kind_; }
    bool IsChecked() const { return checked_; }
    bool IsHover() const { return hover_; }
    bool IsPressed() const { return pressed_; }
    // Which state bitmap the button shows now (-1 for the plain face fill).
    int ShownState() const { return shownState_; }
    HBITMAP StateBitmap(int state) const;

    // Caption padded with spaces to width characters: alignment 0 centred, 2 right-aligned
    // (padded on the left), any other left-aligned.
    static CString PadCaption(const char* text, int width, int alignment);

protected:
    void PreSubclassWindow() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;

private:
    void SetChecked(bool checked);
    void ToggleFromUser();
    bool CursorOver() const;
    void ShapeFromMask();
    void DrawBitmap(CDC& dc, const RECT& rect, HBITMAP bitmap);
    void DrawCaption(CDC& dc, RECT caption, bool disabled);

    int kind_ = kPush;
    bool checked_ = false;
    bool hover_ = false;
    bool pressed_ = false;
    std::array<CBitmap, 6> bitmaps_;
    bool embossed_ = true;
    int height_ = 0;
    short focusInset_ = 0;
    COLORREF textColour_ = ::GetSysColor(COLOR_BTNTEXT);
    COLORREF lightColour_ = ::GetSysColor(COLOR_3DLIGHT);
    CRgn region_;
    bool edge_ = false;
    int drawingMode_ = 0;
    int shownState_ = -1;
};

// The standard push-button skin: bitmap ids of the left, middle and right piece per state.
struct SkinPieces {
    int state;
    UINT left, middle, right;
};
extern const std::array<SkinPieces, 5> kStandardButtonSkin;
// Sets the standard skin's bitmaps, states in the order 0, 3, 4, 5, 1.
void SetStandardBitmaps(CSkinButton& button);
