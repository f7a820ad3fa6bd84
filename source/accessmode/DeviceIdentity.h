#pragma once
// The identity of the product line: who makes and sells the device, and the shape of its
// HID interface.
#include <cstdint>

namespace config {

inline constexpr const char* kMakerVendorShort = "TRVLK";    // 5 characters
inline constexpr const char* kMakerVendorLong = "TERVALINK"; // 9 characters
inline constexpr const char* kFamilyProduct = "STASHDRV1";   // 9 characters

// The names the device is sold under: vendor and product identifiers. The first is the
// maker's own brand, the one the application's identity text names, so that a device known
// by its INQUIRY texts alone (before firmware 2.7) is one the application counts.
struct IdentityRow {
    const char* vendor;
    const char* product;
};
inline constexpr IdentityRow kBrandRows[] = {
    {"Tervalnk", "Stashdrive"}, // 8 and 10 characters
    {"KEMO", "VAULTSTICK-2G"},  // 4 and 13 characters
};

// Input and output data index counts, then the usage pages of the three input value
// capabilities.
inline constexpr std::uint16_t kHidIdentity[5] = {3, 1, 0xFF00, 0xFF01, 0xFF02};

} // namespace config
