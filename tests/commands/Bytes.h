/*
 * Builds and compares byte strings for the command tests. Expected blocks are put together from
 * the small builders, while Of copies raw memory into the same vector type so that gtest can
 * compare and print both sides.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace testbytes {

using Bytes = std::vector<unsigned char>;

// Stops at the first NUL and leaves the terminator out.
inline Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

inline Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

// count bytes first, first + 1, ...
inline Bytes Sequence(unsigned char first, std::size_t count) {
    // Values wrap after 0xFF, since each sum is cut to one byte.
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A null pointer gives an empty vector whatever the count, so commands without a buffer can be
// compared too.
inline Bytes Of(const unsigned char* data, std::size_t count) {
    return data ? Bytes(data, data + count) : Bytes();
}

// Writes bytes into a buffer at an offset, as a device reply would.
inline void Put(unsigned char* buffer, std::size_t offset, const Bytes& bytes) {
    // Nothing here checks the buffer's size: offset + bytes.size() must lie within it.
    std::memcpy(buffer + offset, bytes.data(), bytes.size());
}

} // namespace testbytes
