/*
 * Size arithmetic for the settings pages: text for a byte count, the filled part of a bar, and the
 * bounds of the secure area in bytes and percent. The bounds rest on two limits, the reserve kept
 * for the public area and the largest area passed in, and SizeAtPercent holds a slider position
 * between them.
 */
#include "src/dialogs/SettingsSizes.h"

#include "src/toolkit/TYMessageBoxDlg.h"

#include <algorithm>

namespace settings_sizes {

namespace {
constexpr UINT kKilobytesId = 74;
constexpr UINT kMegabytesId = 75;
constexpr std::uint64_t kMegabyteUnitAbove = 8388608;
constexpr double kMegabyte = 1048576.0;
constexpr std::uint64_t kKilobyte = 1024;
} // namespace

CString FormatSize(std::uint64_t bytes, std::uint64_t total) {
    CString text;
    // Strictly above: a capacity of exactly 8388608 bytes still shows kilobytes.
    if (total > kMegabyteUnitAbove) {
        text.Format(LoadBoxString(kMegabytesId), static_cast<double>(bytes) / kMegabyte);
    } else {
        text.Format(LoadBoxString(kKilobytesId), static_cast<long>(bytes / kKilobyte));
    }
    return text;
}

int BarFill(std::uint64_t part, std::uint64_t whole, int height) {
    if (whole == 0 || height <= 0)
        return 0;
    // Without this cut a part larger than the whole would fill more than the height. Part 50 of
    // 200 at height 112 gives 5600 / 200 = 28.
    part = std::min(part, whole);
    return static_cast<int>(part * static_cast<std::uint64_t>(height) / whole);
}

int PercentOf(std::uint64_t secure, std::uint64_t total) {
    if (total == 0)
        return 0;
    // Adding total - 1 rounds up, so 1 byte of 1000 shows as 1 percent, not 0.
    return static_cast<int>((secure * 100 + total - 1) / total);
}

std::uint64_t MaximumSize(std::uint64_t total, std::uint64_t largestArea) {
    return std::min(total > kPublicReserve ? total - kPublicReserve : 0, largestArea);
}

std::uint64_t MinimumSize(std::uint64_t total, std::uint64_t largestArea) {
    // What the public area cannot take must go to the secure one: of 100 MiB with areas of at most
    // 60 MiB, at least 40 MiB.
    std::uint64_t excess = total > largestArea ? total - largestArea : 0;
    return std::min(excess, MaximumSize(total, largestArea));
}

int MaximumPercent(std::uint64_t total, std::uint64_t largestArea) {
    if (total == 0)
        return 0;
    return static_cast<int>(MaximumSize(total, largestArea) * 100 / total);
}

int MinimumPercent(std::uint64_t total, std::uint64_t largestArea) {
    // The minimum is rounded up and the maximum down, so the two could cross without this cap.
    return std::min(PercentOf(MinimumSize(total, largestArea), total),
                    MaximumPercent(total, largestArea));
}

std::uint64_t SizeAtPercent(int percent, std::uint64_t total, std::uint64_t largestArea) {
    std::uint64_t minimum = MinimumSize(total, largestArea);
    if (percent <= 0 && minimum == 0)
        return 0;
    std::uint64_t size = static_cast<std::uint64_t>(std::max(percent, 0)) * total / 100;
    // std::clamp needs its lower bound not above the upper one; MinimumSize ensures that by
    // capping itself at MaximumSize.
    return std::clamp(size, minimum, MaximumSize(total, largestArea));
}

} // namespace settings_sizes
