/*
 * Converts between integers in a fixed byte order and raw bytes, and between bytes and hex text,
 * without regard to the host's own byte order or to alignment; the integer helpers get bare
 * pointers, so the caller has to make sure the two or four bytes are there.
 */
#pragma once
// Byte order helpers for the device's data layouts: vendor data is little-endian, SCSI
// fields are big-endian.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

using Bytes = std::vector<uint8_t>;

inline uint32_t Le32(const uint8_t* p) {
    // The casts come before the shifts, since a byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t Be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    // The first byte takes the top eight bits: i = 0 shifts by 24, i = 3 by 0.
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[p[i] >> 4];
        text += digits[p[i] & 15];
    }
    return text;
}

// Parses an even number of hex digits; false on anything else.
inline bool ParseHex(const std::string& text, Bytes& out) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // An odd length fails before out is touched; a bad digit further on leaves the bytes parsed so
    // far in it.
    if (text.size() % 2)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

} // namespace simulator
