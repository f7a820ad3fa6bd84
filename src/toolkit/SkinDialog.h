#pragma once

#include "framework/CDialog.h"
#include "src/toolkit/GifPicture.h"

#include <map>
#include <memory>

// One control registered in a skinned dialog's layout.
class CLayoutItem {
public:
    enum Edge : DWORD { kLeft = 0x1, kRight = 0x10, kTop = 0x100, kBottom = 0x1000 };
    virtual ~CLayoutItem() = default;

    WORD followerId = 0;
    int followerGap = 0;
    DWORD edgeFlags = 0;
    int edgeMargin = 0;
    bool comboBox = false;
    CString name;
    HWND window = nullptr;
    RECT rect{};
    bool keepLeft = false;
    bool anchored = false;
};

// A dialog whose client area shows its background picture, with its controls moved to
// rectangles registered in code, optionally anchored to the dialog's edges and chained.
class CSkinDialog : public CDialog {
public:
    static constexpr UINT kIconId = 128;
    // A control is right-aligned only when its left edge stays beyond this margin.
    static constexpr int kRightAlignMargin = 6;

    CSkinDialog(UINT templateId, CWnd* parent);
    ~CSkinDialog() override;

    void AddControl(WORD id, const char* name, int top, int bottom, int left, int right,
                    bool keepLeft);
    void AddAnchoredControl(WORD id, const char* name, int top, int bottom, int left, int right,
                            bool keepLeft);
    void SetAnchorFlags(WORD id, DWORD flags, int margin);
    void SetAnchor(WORD followerId, WORD leaderId, int gap);
    void ApplySkin();
    void SizeToBackground();
    void LayoutControls();

    const CLayoutItem* FindItem(WORD id) const;
    const CGifPicture& Background() const { return background_; }

protected:
    virtual void LoadBackground() = 0;
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange*) override {}
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    virtual void OnPaint();

    HICON icon_;
    CGifPicture background_;
    // Kept for the dialogs that set it; the sizing makes the client area the picture's
    // size wherever the window stands.
    bool positionCorrection_ = false;

private:
    void Register(WORD id, const char* name, int top, int bottom, int left, int right,
                  bool keepLeft, bool anchored);
    CLayoutItem* AnchoredItem(WORD id);
    void PlaceItems();
    void AnchorToEdges();
    void FollowChains();
    void MoveItem(const CLayoutItem& item);
    void PaintMinimised();

    std::map<WORD, std::unique_ptr<CLayoutItem>> layout_;
};
