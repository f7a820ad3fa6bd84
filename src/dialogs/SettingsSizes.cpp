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
    if (total > kMegabyteUnitAbove) {
        text.Format(LoadBoxString(kMegabytesId), static_cast<double>(bytes) / kMegabyte);
    } else {
        text.Format(LoadBoxString(kKilobytesId), static_cast<long>(bytes / kKilobyte));
    }
    return text;
}

int BarFill(std::uint64_t secure, std::uint64_t total, int height) {
    if (total == 0 || height <= 0)
        return 0;
    secure = std::min(secure, total);
    return static_cast<int>(secure * kBarCapacitySteps * static_cast<std::uint64_t>(height) /
                            (total * kBarSteps));
}

int PercentOf(std::uint64_t secure, std::uint64_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>((secure * 100 + total - 1) / total);
}

std::uint64_t MaximumSize(std::uint64_t total) {
    return total > kPublicReserve ? total - kPublicReserve : 0;
}

int MaximumPercent(std::uint64_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>(MaximumSize(total) * 100 / total);
}

std::uint64_t SizeAtPercent(int percent, std::uint64_t total) {
    if (percent <= 0)
        return 0;
    return std::min(static_cast<std::uint64_t>(percent) * total / 100, MaximumSize(total));
}

} // namespace settings_sizes
