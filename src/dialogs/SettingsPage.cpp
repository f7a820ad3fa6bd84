/*
 * Common ground of the settings pages: it reads the device's sizes, sets and styles labels, and
 * paints the background with a two-picture size bar. ReadSizes must run before FormatSize, because
 * the capacity it stores picks the unit; until then the capacity is 0. The bar has no control of
 * its own: SizeBarRect takes its place from a label, and PaintWithSizeBar lays part of the filled
 * picture over the empty one.
 */
#include "src/dialogs/SettingsPage.h"

#include "src/toolkit/MemoryDC.h"
#include "src/operations/QVOp.h"
#include "src/dialogs/SettingsSizes.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace {
constexpr UINT kBackgroundId = 178;
constexpr UINT kEmptyBarId = 187;
constexpr UINT kFilledBarId = 188;
constexpr int kBarOffsetX = 15;
constexpr int kBarOffsetY = 5;
constexpr int kTitlePoints = 16;
constexpr COLORREF kWhite = RGB(255, 255, 255);
} // namespace

CSettingsPage::CSettingsPage(UINT templateId, CWnd* parent, int sizeBarId)
    : CSkinDialog(templateId, parent), sizeBarId_(sizeBarId) {}

CString CSettingsPage::FormatSize(std::uint64_t bytes) const {
    return settings_sizes::FormatSize(bytes, total_);
}

void CSettingsPage::ReadSizes(QVOp& op) {
    // A failed read leaves the values as they were: start from nothing.
    std::uint64_t publicBytes = 0;
    std::uint64_t secureBytes = 0;
    std::uint64_t thirdBytes = 0;
    op.GetPartitionSizes(publicBytes, secureBytes, thirdBytes);
    secure_ = secureBytes;
    // GetDiskSize answers 0 for a capacity it cannot read, so total_ never keeps the size of an
    // earlier device.
    total_ = op.GetDiskSize();
}

void CSettingsPage::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

void CSettingsPage::SetLabelTexts(std::initializer_list<LabelText> texts) {
    for (const LabelText& entry : texts) {
        auto* label =
            static_cast<CTextLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, entry.id)));
        // An id without a permanent wrapper is skipped. The cast above is unchecked, so each id in
        // the list must belong to a CTextLabel.
        if (label)
            label->SetTransparent(true).SetText(entry.stringId ? LoadBoxString(entry.stringId)
                                                               : CString());
    }
}

void CSettingsPage::StyleTitles(CTextLabel& title, CTextLabel& subtitle) {
    title.SetFontBold(true).SetFontSize(kTitlePoints).SetTextColor(kWhite);
    // The default character set, so that a language beyond the Western one still finds its
    // characters in the face that stands in for Arial.
    subtitle.SetFontBold(true)
        .SetFontName("Arial", DEFAULT_CHARSET)
        .SetFontSize(kTitlePoints)
        .SetTextColor(kWhite);
}

void CSettingsPage::LoadBarPictures() {
    emptyBar_.LoadFromResource("GIF", kEmptyBarId);
    filledBar_.LoadFromResource("GIF", kFilledBarId);
}

RECT CSettingsPage::SizeBarRect() const {
    RECT bar{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, sizeBarId_), &bar);
    // GetWindowRect answers in screen coordinates, while the pictures are drawn in client
    // coordinates.
    ScreenToClient(&bar);
    ::OffsetRect(&bar, kBarOffsetX, kBarOffsetY);
    return bar;
}

void CSettingsPage::PaintWithSizeBar(int fill) {
    CPaintDC paint(this);
    // Declared after paint and so destroyed before it, while the DC it was built on still exists.
    CMemoryDC memory(&paint);
    background_.Draw(&memory, 0, 0);
    RECT bar = SizeBarRect();
    emptyBar_.Draw(&memory, bar.left, bar.top);
    // fill counts pixels down from the top edge: with top 50 and fill 30 the filled picture is
    // clipped at 80.
    RECT filled{bar.left, bar.top, bar.right, bar.top + fill};
    filledBar_.DrawClipped(&memory, bar.left, bar.top, filled);
}

bool CSettingsPage::IsSwallowed(const MSG& msg) {
    if (msg.message == WM_KEYDOWN)
        return msg.wParam == VK_ESCAPE;
    // Windows uses the low four bits of a system command's wParam itself, so they are masked off
    // before the comparison.
    return msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE;
}
