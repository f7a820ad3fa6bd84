#pragma once
// Unsigned big integers of a few hundred bits, enough for the device's 512-bit key.
// Stored as 32-bit words, least significant first.
#include <cstdint>
#include <string>
#include <vector>

namespace simulator {

class BigNumber {
public:
    BigNumber() = default;
    static BigNumber FromLittleEndian(const uint8_t* bytes, size_t count);
    static BigNumber FromHex(const std::string& hex); // most significant digit first
    void ToLittleEndian(uint8_t* bytes, size_t count) const;
    std::string ToHex() const;

    bool IsZero() const { return words_.empty(); }
    size_t BitLength() const;
    bool Bit(size_t index) const;

    friend int Compare(const BigNumber& a, const BigNumber& b);
    friend bool operator==(const BigNumber& a, const BigNumber& b) { return Compare(a, b) == 0; }

    // (base ^ exponent) mod modulus; modulus must not be zero.
    static BigNumber ModExp(const BigNumber& base, const BigNumber& exponent,
                            const BigNumber& modulus);

private:
    void Trim();
    static BigNumber Multiply(const BigNumber& a, const BigNumber& b);
    static BigNumber Mod(const BigNumber& value, const BigNumber& modulus);
    void ShiftLeftOne();
    void SubtractInPlace(const BigNumber& other); // requires *this >= other

    std::vector<uint32_t> words_;
};

} // namespace simulator
