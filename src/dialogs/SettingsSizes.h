#pragma once
// The sizes the two settings pages show and the secure-area slider works with, all in
// 64 bits: a device's capacity and its areas are byte counts that do not fit 32 bits once
// multiplied by 100, and a capacity of 0 (an unread device) divides nothing.
#include "framework/CString.h"

#include <cstdint>

namespace settings_sizes {

// The size bar has 112 steps of which the whole capacity takes 100.
constexpr int kBarSteps = 112;
constexpr int kBarCapacitySteps = 100;
// Room the public area always keeps.
constexpr std::uint64_t kPublicReserve = 1048576;

// "%0.2f MB" of bytes / 1 MiB when the capacity is above 8 MiB, else "%ld KB" of bytes / 1024
// rounded down: the unit follows the capacity, not the value.
CString FormatSize(std::uint64_t bytes, std::uint64_t total);
// How much of a bar of the height the secure area fills: secure / total of 100 of its 112
// steps, truncated; 0 for a capacity of 0.
int BarFill(std::uint64_t secure, std::uint64_t total, int height);
// The secure area's share of the capacity in percent, rounded up; 0 for a capacity of 0.
int PercentOf(std::uint64_t secure, std::uint64_t total);
// The largest secure area: the capacity less the public reserve (0 when it has less).
std::uint64_t MaximumSize(std::uint64_t total);
// MaximumSize in percent of the capacity, truncated; 0 for a capacity of 0.
int MaximumPercent(std::uint64_t total);
// The size at a slider position in percent: position / 100 of the capacity, truncated, at
// most MaximumSize.
std::uint64_t SizeAtPercent(int percent, std::uint64_t total);

} // namespace settings_sizes
