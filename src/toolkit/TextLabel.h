#pragma once

#include "framework/CGdiObject.h"
#include "framework/Controls.h"

// A static control that paints its own text with a chosen font, colour and a transparent
// or solid background. Every setter repaints and returns the label for chaining.
class CTextLabel : public CStatic {
public:
    CTextLabel();
    ~CTextLabel() override = default;

    virtual CTextLabel& SetBkColor(COLORREF colour);
    virtual CTextLabel& SetTextColor(COLORREF colour);
    virtual CTextLabel& SetText(const char* text);
    virtual CTextLabel& SetFontBold(bool bold);
    // The face name is cut to what a logical font holds (31 characters).
    virtual CTextLabel& SetFontName(const char* face, BYTE charSet);
    virtual CTextLabel& SetFontSize(int points);
    virtual CTextLabel& SetTransparent(bool transparent);

    const LOGFONTA& FontDescription() const { return fontDescription_; }
    // The DrawText format for a static control's style and text.
    static UINT TextFormat(DWORD style, const char* text);

protected:
    void PreSubclassWindow() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void OnPaint();
    void RebuildFont();
    void Repaint();

    COLORREF textColour_;
    CBrush defaultBrush_;
    CBrush backgroundBrush_;
    LOGFONTA fontDescription_{};
    CFont font_;
    bool transparent_ = false;
};
