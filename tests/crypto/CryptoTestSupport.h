#pragma once
// Helpers of the crypto tests: numbers from hexadecimal text and a fixed random stream.
#include "platform/Random.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace crypto_test {

// Bytes in the order written: "0011ff" gives {0x00, 0x11, 0xff}.
inline std::vector<BYTE> Bytes(const std::string& hex) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// A number written most significant digit first, as words least significant first; the
// text holds 8 digits per word.
inline std::vector<DWORD> Words(const std::string& hex) {
    std::vector<DWORD> words(hex.size() / 8);
    for (size_t i = 0; i < words.size(); ++i) {
        words[words.size() - 1 - i] = std::stoul(hex.substr(8 * i, 8), nullptr, 16);
    }
    return words;
}

// The same number as bytes least significant first.
inline std::vector<BYTE> NumberBytes(const std::string& hex) {
    std::vector<BYTE> bytes = Bytes(hex);
    return std::vector<BYTE>(bytes.rbegin(), bytes.rend());
}

// xorshift32 words, each emitted least significant byte first (tests/crypto/vectors.py
// draws the same stream).
class XorshiftStream {
public:
    explicit XorshiftStream(std::uint32_t seed) : m_state(seed) {}

    bool operator()(void* buffer, DWORD size) {
        BYTE* out = static_cast<BYTE*>(buffer);
        for (DWORD i = 0; i < size; ++i) {
            if (m_left == 0) {
                m_state ^= m_state << 13;
                m_state ^= m_state >> 17;
                m_state ^= m_state << 5;
                m_word = m_state;
                m_left = 4;
            }
            out[i] = static_cast<BYTE>(m_word);
            m_word >>= 8;
            --m_left;
        }
        return true;
    }

private:
    std::uint32_t m_state;
    std::uint32_t m_word = 0;
    int m_left = 0;
};

// Replaces the random generator for the life of the object.
class ScopedRandomSource {
public:
    explicit ScopedRandomSource(platform::RandomSource source) {
        platform::SetRandomSourceForTests(std::move(source));
    }
    ~ScopedRandomSource() { platform::SetRandomSourceForTests(nullptr); }
    ScopedRandomSource(const ScopedRandomSource&) = delete;
    ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;
};

} // namespace crypto_test
