/*
 * Does the unsigned arithmetic behind ModExp: long multiplication and a bit-by-bit remainder over
 * vectors of 32-bit words. Trim keeps the words free of leading zeros, so zero is the empty
 * vector. Compare, IsZero and BitLength rely on this form, and code that can leave a zero top word
 * trims before it hands the number on.
 */
#include "simulator/BigNumber.h"

namespace simulator {

BigNumber BigNumber::FromLittleEndian(const uint8_t* bytes, size_t count) {
    BigNumber n;
    // Rounds up to whole words: the five bytes 01 02 00 00 05 become the words 0x201 and 5.
    n.words_.assign((count + 3) / 4, 0);
    for (size_t i = 0; i < count; ++i) {
        n.words_[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    }
    n.Trim();
    return n;
}

BigNumber BigNumber::FromHex(const std::string& hex) {
    BigNumber n;
    size_t bit = 0;
    for (size_t i = hex.size(); i-- > 0; bit += 4) {
        char c = hex[i];
        // A character that is not a hex digit counts as the digit 0 and still takes its four bits.
        uint32_t v = (c >= '0' && c <= '9')   ? c - '0'
                     : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                              : 0;
        if (n.words_.size() <= bit / 32)
            n.words_.push_back(0);
        n.words_[bit / 32] |= v << (bit % 32);
    }
    n.Trim();
    return n;
}

void BigNumber::ToLittleEndian(uint8_t* bytes, size_t count) const {
    for (size_t i = 0; i < count; ++i) {
        // Bytes past the number are zero-filled; a count too small for the number drops its high
        // bytes.
        bytes[i] = i / 4 < words_.size() ? uint8_t(words_[i / 4] >> (8 * (i % 4))) : 0;
    }
}

std::string BigNumber::ToHex() const {
    if (words_.empty())
        return "0";
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = words_.size() * 8; i-- > 0;) {
        char c = digits[(words_[i / 8] >> (4 * (i % 8))) & 15];
        if (!text.empty() || c != '0')
            text += c;
    }
    return text;
}

size_t BigNumber::BitLength() const {
    if (words_.empty())
        return 0;
    uint32_t top = words_.back();
    size_t bits = 0;
    while (top) {
        ++bits;
        top >>= 1;
    }
    return (words_.size() - 1) * 32 + bits;
}

bool BigNumber::Bit(size_t index) const {
    return index / 32 < words_.size() && (words_[index / 32] >> (index % 32)) & 1;
}

int Compare(const BigNumber& a, const BigNumber& b) {
    if (a.words_.size() != b.words_.size())
        return a.words_.size() < b.words_.size() ? -1 : 1;
    for (size_t i = a.words_.size(); i-- > 0;) {
        if (a.words_[i] != b.words_[i])
            return a.words_[i] < b.words_[i] ? -1 : 1;
    }
    return 0;
}

void BigNumber::Trim() {
    while (!words_.empty() && words_.back() == 0)
        words_.pop_back();
}

BigNumber BigNumber::Multiply(const BigNumber& a, const BigNumber& b) {
    BigNumber r;
    if (a.IsZero() || b.IsZero())
        return r;
    r.words_.assign(a.words_.size() + b.words_.size(), 0);
    for (size_t i = 0; i < a.words_.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.words_.size(); ++j) {
            // Cannot overflow: the largest product plus two more 32-bit maxima is exactly 2^64 -
            // 1.
            uint64_t t = uint64_t(a.words_[i]) * b.words_[j] + r.words_[i + j] + carry;
            r.words_[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // Earlier rows ended one word lower, so this word is still zero and is simply set.
        r.words_[i + b.words_.size()] = uint32_t(carry);
    }
    r.Trim();
    return r;
}

void BigNumber::ShiftLeftOne() {
    uint32_t carry = 0;
    for (uint32_t& w : words_) {
        uint32_t next = w >> 31;
        w = w << 1 | carry;
        carry = next;
    }
    if (carry)
        words_.push_back(carry);
}

void BigNumber::SubtractInPlace(const BigNumber& other) {
    int64_t borrow = 0;
    for (size_t i = 0; i < words_.size(); ++i) {
        int64_t t = int64_t(words_[i]) - borrow - (i < other.words_.size() ? other.words_[i] : 0);
        borrow = t < 0;
        // A negative t gets 2^32 back: for the words 0, 1 minus 1, the low word becomes 0xFFFFFFFF
        // and the borrow clears the upper one.
        words_[i] = uint32_t(t + (borrow << 32));
    }
    Trim();
}

// Bit-serial long division: enough for a few hundred bits.
BigNumber BigNumber::Mod(const BigNumber& value, const BigNumber& modulus) {
    if (Compare(value, modulus) < 0)
        return value;
    BigNumber r;
    for (size_t i = value.BitLength(); i-- > 0;) {
        r.ShiftLeftOne();
        if (value.Bit(i)) {
            if (r.words_.empty())
                r.words_.push_back(0);
            r.words_[0] |= 1;
        }
        // r was below the modulus before the step, so after doubling plus one bit a single
        // subtraction is enough. For 13 mod 5, r runs 1, 3, 1, 3.
        if (Compare(r, modulus) >= 0)
            r.SubtractInPlace(modulus);
    }
    return r;
}

BigNumber BigNumber::ModExp(const BigNumber& base, const BigNumber& exponent,
                            const BigNumber& modulus) {
    // The reduction here makes a modulus of 1 give 0, even for a zero exponent.
    BigNumber result = Mod(FromHex("1"), modulus);
    BigNumber b = Mod(base, modulus);
    for (size_t i = exponent.BitLength(); i-- > 0;) {
        // Squares for every exponent bit and multiplies for the set ones. 3^5 mod 7 gives 3, 2, 5
        // as the bits 1, 0, 1 are taken.
        result = Mod(Multiply(result, result), modulus);
        if (exponent.Bit(i))
            result = Mod(Multiply(result, b), modulus);
    }
    return result;
}

} // namespace simulator
