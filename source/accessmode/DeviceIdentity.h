#pragma once
// The identity of the product line: who makes and sells the device, and the shape of its
// HID interface.
#include <cstdint>

namespace config {

inline constexpr const char* kMakerVendorShort = "TRVLK";    // 5 characters
inline constexpr const char* kMakerVendorLong = "TERVALINK"; // 9 characters
inline constexpr const char* kFamilyProduct = "STASHDRV1";   // 9 characters

// Firms that sell the device under their own name: vendor and product identifiers.
struct IdentityRow {
    const char* vendor;
    const char* product;
};
inline constexpr IdentityRow kResellerRows[] = {
    {"HOLMVARD", "SAFEPOCKET"}, // 8 and 10 characters
    {"KEMO", "VAULTSTICK-2G"},  // 4 and 13 characters
};

// Input and output data index counts, then the usage pages of the three input value
// capabilities.
inline constexpr std::uint16_t kHidIdentity[5] = {3, 1, 0xFF00, 0xFF01, 0xFF02};

} // namespace config
