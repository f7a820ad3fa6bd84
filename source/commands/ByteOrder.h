/*
 * Converts 16- and 32-bit values to and from bytes in a stated order. Working in single bytes
 * makes the result independent of the host's byte order and of alignment. There is no bounds
 * check, so the caller must provide two or four accessible bytes.
 */
#pragma once

#include <cstdint>

// Multi-byte values in command buffers, byte by byte: vendor data and parameters are
// little-endian, SCSI fields big-endian.
namespace byteorder {

inline void PutLE16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void PutLE32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline std::uint16_t GetLE16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// after a shift by 24.
inline std::uint32_t GetLE32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline void PutBE32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * (3 - i)));
}

inline std::uint16_t GetBE16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

inline std::uint32_t GetBE32(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

} // namespace byteorder
