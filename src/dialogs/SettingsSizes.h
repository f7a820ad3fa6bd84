#pragma once
// The sizes the two settings pages show and the secure-area slider works with, all in
// 64 bits: a device's capacity and its areas are byte counts that do not fit 32 bits once
// multiplied by 100, and a capacity of 0 (an unread device) divides nothing.
#include "framework/CString.h"

#include <cstdint>

namespace settings_sizes {

// Room the public area always keeps.
constexpr std::uint64_t kPublicReserve = 1048576;

// "%0.2f MB" of bytes / 1 MiB when the capacity is above 8 MiB, else "%ld KB" of bytes / 1024
// rounded down: the unit follows the capacity, not the value.
CString FormatSize(std::uint64_t bytes, std::uint64_t total);
// How much of a bar of the height (the bar picture's) a share fills: part / whole of the
// height, truncated, never more than the whole; 0 for a whole of 0.
int BarFill(std::uint64_t part, std::uint64_t whole, int height);
// The secure area's share of the capacity in percent, rounded up; 0 for a capacity of 0.
int PercentOf(std::uint64_t secure, std::uint64_t total);
// No limit on the size of one area.
constexpr std::uint64_t kAnyArea = UINT64_MAX;

// The largest secure area: the capacity less the public reserve (0 when it has less), and
// at most largestArea, the most one area may hold.
std::uint64_t MaximumSize(std::uint64_t total, std::uint64_t largestArea = kAnyArea);
// The smallest secure area: what the public area cannot hold beyond largestArea, at most
// MaximumSize.
std::uint64_t MinimumSize(std::uint64_t total, std::uint64_t largestArea = kAnyArea);
// MaximumSize in percent of the capacity, truncated; MinimumSize rounded up (at most the
// maximum); 0 for a capacity of 0.
int MaximumPercent(std::uint64_t total, std::uint64_t largestArea = kAnyArea);
int MinimumPercent(std::uint64_t total, std::uint64_t largestArea = kAnyArea);
// The size at a slider position in percent: position / 100 of the capacity, truncated,
// within MinimumSize and MaximumSize (0 stays 0 where MinimumSize is 0).
std::uint64_t SizeAtPercent(int percent, std::uint64_t total,
                            std::uint64_t largestArea = kAnyArea);

} // namespace settings_sizes
