#pragma once

#include "src/toolkit/GifPicture.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

#include <cstdint>
#include <initializer_list>

class QVOp;

// What the two pages of the settings dialog share: the background, the size bar drawn where
// a hidden label marks it, the title styles, and the keys a page never acts on. A page never
// ends itself; the settings dialog decides.
class CSettingsPage : public CSkinDialog {
public:
    CSettingsPage(UINT templateId, CWnd* parent, int sizeBarId);

    // A size in the unit the capacity read last calls for.
    CString FormatSize(std::uint64_t bytes) const;

protected:
    struct LabelText {
        int id;
        UINT stringId;
    };

    void LoadBackground() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The transparent labels of the page with their texts (string 0: empty).
    void SetLabelTexts(std::initializer_list<LabelText> texts);
    // Title bold, 16 points, white; subtitle the same in Arial.
    static void StyleTitles(CTextLabel& title, CTextLabel& subtitle);
    void LoadBarPictures();
    // The marking label's rectangle, moved to where the bar's pictures are drawn.
    RECT SizeBarRect() const;
    // The background, the empty bar and as much of the filled bar as fill, from its top.
    void PaintWithSizeBar(int fill);
    // Escape and the close command: swallowed by every page.
    static bool IsSwallowed(const MSG& msg);
    // Reads the capacity and the secure area's size from the facade; a size a failed read
    // leaves out counts as 0.
    void ReadSizes(QVOp& op);
    std::uint64_t TotalSize() const { return total_; }
    std::uint64_t SecureSize() const { return secure_; }

private:
    int sizeBarId_;
    CGifPicture emptyBar_;
    CGifPicture filledBar_;
    std::uint64_t total_ = 0;
    std::uint64_t secure_ = 0;
};
