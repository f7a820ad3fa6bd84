#pragma once
// Hidden-area page sets for tests and stashsim, laid out byte by byte from the area's
// format: page 0 the header ("AHA3", 0, version, index count), data pages an item chain of
// 32-bit words (kind in bits 28-31, size in 0-27) and records; version 1 entry pages of
// entries enciphered under a key built from the serial.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

using HiddenPage = std::array<uint8_t, 512>;
using HiddenPages = std::vector<HiddenPage>;

inline constexpr const char* kFixtureHintSection = "PKT_SDK_DEPOSIT_API_HINT_SECTION";
inline constexpr const char* kFixtureHintEntry = "PKT_SDK_DEPOSIT_API_HINT_ENTRY";

// One version-1 entry as stored.
struct OldEntry {
    std::string section;  // A
    std::string typeName; // B
    std::string name;     // C
    std::string guard;    // F; with protect, the text that enciphers D and E a second time
    std::string hint;     // D
    std::string value;    // E
    bool protect = false;
};

// The fixture names stashsim knows: empty-00, empty-ff, v2-hint, v1, v3, bad-magic,
// broken-chain. False for another name.
bool HiddenFixture(const std::string& name, size_t pageCount, const std::string& serial,
                   HiddenPages& pages);

HiddenPages EmptyArea(size_t pageCount, uint8_t fill);
// Version 2: the hint record at (1, 0), one free block over the rest.
HiddenPages Version2Area(size_t pageCount, const std::string& hint);
// Version-1 entry pages from page 1 on (page n holds entryPages[n - 1]), page 0 of type 0.
HiddenPages Version1Area(size_t pageCount, const std::string& serial,
                         const std::vector<std::vector<OldEntry>>& entryPages);
// The entries of the stock version-1 fixture: a hint, text and number values, a protected
// value, a "bin" entry, and a bad number that ends its page.
std::vector<std::vector<OldEntry>> StockOldEntries(const std::string& serial);
// The bytes of one enciphered version-1 entry.
std::vector<uint8_t> OldEntryBytes(const std::string& serial, const OldEntry& entry);

// A readable dump: one line per page with its type and, for page 0, the header; then the
// item chain, one line per item.
std::string DumpHiddenPages(const HiddenPages& pages);

} // namespace simulator
