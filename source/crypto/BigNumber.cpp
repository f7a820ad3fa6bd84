/*
 * Does unsigned arithmetic on numbers stored as arrays of 32-bit words, lowest word first, with
 * the lengths passed alongside. One-word row operations carry the long multiplication, the long
 * division in bnMod and the Montgomery product. bnModExp chains Montgomery products, and the prime
 * search sieves candidates and then tests them with it. Montgomery work needs an odd modulus and
 * two values prepared from it: the constant from bnMontInverse and R^2 from bnMontR2, where R is
 * 2^(32n). Apart from the constant prime table, the functions share no state.
 */
#include "source/crypto/BigNumber.h"

#include "platform/Random.h"
#include "source/commands/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Wide = std::uint64_t;

constexpr int kTablePrimeCount = 54;
// The primes below 256: sieve divisors and Fermat bases.
constexpr DWORD kTablePrimes[kTablePrimeCount] = {
    2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,
    67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151,
    157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};

DWORD WordAt(const DWORD* a, int length, int index) {
    // Words beyond the end read as zero, which lets bnAdd and bnSub take operands of different
    // lengths.
    return index < length ? a[index] : 0;
}

int SignificantWords(const DWORD* a, int length) {
    while (length > 0 && a[length - 1] == 0) {
        --length;
    }
    return length;
}

int LeadingZeroBits(DWORD word) {
    // A zero word gives 32; callers pass the top significant word, which is nonzero.
    int bits = 0;
    for (DWORD mask = 0x80000000u; mask != 0 && (word & mask) == 0; mask >>= 1) {
        ++bits;
    }
    return bits;
}

// a += w over n words; the carry out of the top is lost.
void AddWord(DWORD* a, int n, DWORD w) {
    for (int i = 0; i < n && w != 0; ++i) {
        a[i] += w;
        // The sum wrapped exactly when it is smaller than what was added: 0xFFFFFFFF + 2 leaves 1
        // and carries 1.
        w = a[i] < w ? 1 : 0;
    }
}

// Adds a carry word into t[n] and t[n + 1].
void AddCarry(DWORD* t, int n, DWORD carry) {
    Wide sum = Wide(t[n]) + carry;
    t[n] = static_cast<DWORD>(sum);
    t[n + 1] += static_cast<DWORD>(sum >> 32);
}

} // namespace

// The result needs room for the longer operand; the carry out of its top word is returned, not
// stored. Each index is read before it is written, so the result may be one of the operands.
DWORD bnAdd(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result) {
    Wide carry = 0;
    for (int i = 0; i < std::max(lengthA, lengthB); ++i) {
        carry += Wide(WordAt(a, lengthA, i)) + WordAt(b, lengthB, i);
        result[i] = static_cast<DWORD>(carry);
        carry >>= 32;
    }
    return static_cast<DWORD>(carry);
}

DWORD bnSub(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result) {
    DWORD borrow = 0;
    for (int i = 0; i < std::max(lengthA, lengthB); ++i) {
        Wide difference = Wide(WordAt(a, lengthA, i)) - WordAt(b, lengthB, i) - borrow;
        result[i] = static_cast<DWORD>(difference);
        // A negative difference wraps in 64 bits and sets the whole upper half, so its lowest bit
        // is the borrow: 0 - 1 stores 0xFFFFFFFF and borrows 1.
        borrow = static_cast<DWORD>(difference >> 32) & 1;
    }
    return borrow;
}

// Returns 1 when a is greater, 2 when equal, 3 when a is smaller, and -1 when a length is not
// positive. Leading zero words do not count, so zeros of different lengths are equal.
int bnCompare(const DWORD* a, int lengthA, const DWORD* b, int lengthB) {
    if (lengthA <= 0 || lengthB <= 0) {
        return -1;
    }
    lengthA = SignificantWords(a, lengthA);
    lengthB = SignificantWords(b, lengthB);
    if (lengthA != lengthB) {
        return lengthA > lengthB ? 1 : 3;
    }
    for (int i = lengthA - 1; i >= 0; --i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : 3;
        }
    }
    return 2;
}

void bnMul(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result) {
    std::fill(result, result + lengthA + lengthB, 0);
    for (int i = 0; i < lengthB; ++i) {
        // Row i adds b[i] * a at word offset i, and its carry lands in a word that no earlier row
        // has reached. The result is zeroed first, so it must not overlap a or b.
        result[i + lengthA] = bnMulAddWord(b[i], a, lengthA, result + i, 0, result + i);
    }
}

DWORD bnMulAddWord(DWORD w, const DWORD* a, int n, const DWORD* b, DWORD carry, DWORD* result) {
    Wide sum = carry;
    for (int i = 0; i < n; ++i) {
        // This cannot overflow: the largest product plus two full words is exactly 2^64 - 1.
        sum += Wide(w) * a[i] + b[i];
        result[i] = static_cast<DWORD>(sum);
        sum >>= 32;
    }
    return static_cast<DWORD>(sum);
}

// Computes b - w * a over n words and returns what is still to be subtracted from the word above.
DWORD bnMulSubWord(DWORD w, const DWORD* a, int n, const DWORD* b, DWORD* result) {
    DWORD borrow = 0;
    for (int i = 0; i < n; ++i) {
        Wide product = Wide(w) * a[i] + borrow;
        DWORD low = static_cast<DWORD>(product);
        borrow = static_cast<DWORD>(product >> 32);
        DWORD difference = b[i] - low;
        if (difference > b[i]) {
            // The high half can be 0xFFFFFFFF only when low is 0, and then there is no wrap, so
            // this increment does not overflow.
            ++borrow;
        }
        result[i] = difference;
    }
    return borrow;
}

void bnShiftLeft(DWORD* a, int n, int bits) {
    if (bits <= 0 || bits >= 32 || n <= 0) {
        return;
    }
    // The array needs n + 1 words, since the bits pushed out of the top replace a[n]. A shift of 0
    // has returned earlier and leaves a[n] alone.
    a[n] = a[n - 1] >> (32 - bits);
    for (int i = n - 1; i > 0; --i) {
        a[i] = (a[i] << bits) | (a[i - 1] >> (32 - bits));
    }
    a[0] <<= bits;
}

void bnShiftRight(DWORD* a, int n, int bits) {
    if (bits <= 0 || bits >= 32 || n <= 0) {
        return;
    }
    // Runs upwards because each word takes bits from its upper neighbour before that one is
    // shifted.
    for (int i = 0; i < n - 1; ++i) {
        a[i] = (a[i] >> bits) | (a[i + 1] << (32 - bits));
    }
    a[n - 1] >>= bits;
}

DWORD bnDivWord(const DWORD* a, int n, DWORD divisor, DWORD* quotient) {
    if (divisor == 0) {
        std::fill(quotient, quotient + n, 0);
        return 0;
    }
    Wide remainder = 0;
    for (int i = n - 1; i >= 0; --i) {
        // The remainder is below the divisor, so each quotient fits one word. Dividing 2^32 (words
        // 0, 1) by 10 gives quotient 0 and remainder 1 for the top word, then 429496729 and
        // remainder 6.
        Wide part = (remainder << 32) | a[i];
        quotient[i] = static_cast<DWORD>(part / divisor);
        remainder = part % divisor;
    }
    return static_cast<DWORD>(remainder);
}

DWORD bnModWord(const DWORD* a, int n, DWORD divisor) {
    if (divisor == 0) {
        return 0;
    }
    Wide remainder = 0;
    for (int i = n - 1; i >= 0; --i) {
        remainder = ((remainder << 32) | a[i]) % divisor;
    }
    return static_cast<DWORD>(remainder);
}

bool bnMod(const DWORD* a, int lengthA, const DWORD* m, int lengthM, DWORD* remainder) {
    int t = SignificantWords(m, lengthM);
    int na = SignificantWords(a, lengthA);
    if (t == 0) {
        std::fill(remainder, remainder + lengthM, 0);
        return false;
    }
    // Collecting the result separately lets remainder share memory with a or m, and pads it with
    // zeros to lengthM words.
    std::vector<DWORD> result(lengthM, 0);
    if (na < t) {
        std::copy(a, a + na, result.begin());
    } else if (t == 1) {
        result[0] = bnModWord(a, na, m[0]);
    } else {
        // Long division with the divisor normalised so that its top bit is set: each
        // quotient word is estimated from the top words, and the modulus is added back while
        // the partial remainder is negative.
        int shift = LeadingZeroBits(m[t - 1]);
        std::vector<DWORD> u(a, a + na);
        // The extra top word receives the bits shifted out and serves as u[j + t] in the first
        // step, where j + t equals na.
        u.resize(na + 1, 0);
        std::vector<DWORD> v(m, m + t);
        v.push_back(0);
        bnShiftLeft(u.data(), na, shift);
        bnShiftLeft(v.data(), t, shift);
        for (int j = na - t; j >= 0; --j) {
            Wide top = (Wide(u[j + t]) << 32) | u[j + t - 1];
            Wide estimate = top / v[t - 1];
            Wide rest = top % v[t - 1];
            // The second divisor word sharpens the estimate; t is at least 2 here, so index t - 2
            // exists. Once rest exceeds 32 bits the comparison could no longer hold, hence the
            // break.
            while (estimate > 0xFFFFFFFFu || estimate * v[t - 2] > ((rest << 32) | u[j + t - 2])) {
                --estimate;
                rest += v[t - 1];
                if (rest > 0xFFFFFFFFu) {
                    break;
                }
            }
            DWORD borrow = bnMulSubWord(static_cast<DWORD>(estimate), v.data(), t, &u[j], &u[j]);
            // Must be decided before the subtraction, which wraps the top word when the estimate
            // was too large.
            bool negative = u[j + t] < borrow;
            u[j + t] -= borrow;
            while (negative) {
                // Adding the divisor back ends the deficit when the top word wraps.
                DWORD before = u[j + t];
                u[j + t] += bnAdd(&u[j], t, v.data(), t, &u[j]);
                negative = u[j + t] >= before;
            }
        }
        // Undoes the normalisation: the remainder came out multiplied by 2^shift.
        bnShiftRight(u.data(), t, shift);
        std::copy(u.begin(), u.begin() + t, result.begin());
        SecureZeroMemory(u.data(), u.size() * sizeof(DWORD));
    }
    std::copy(result.begin(), result.end(), remainder);
    SecureZeroMemory(result.data(), result.size() * sizeof(DWORD));
    return true;
}

DWORD bnPowModWord(DWORD base, DWORD exponent, DWORD modulus) {
    if (modulus == 0) {
        return 0;
    }
    // The modulo makes the result 0 for modulus 1, even with exponent 0. For 3^5 mod 7 the result
    // goes from 1 to 3, and then 3 * 4 = 12 gives 5.
    Wide result = 1 % modulus;
    Wide square = base % modulus;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1) {
            result = result * square % modulus;
        }
        square = square * square % modulus;
    }
    return static_cast<DWORD>(result);
}

// Finds x with x * lowestModulusWord = -1 modulo 2^32, one bit per round: an odd y needs the
// modulus added to become even, and that sets a bit of x. For 3 the result is 0x55555555, as three
// times that is 0xFFFFFFFF. The word must be odd.
DWORD bnMontInverse(DWORD lowestModulusWord) {
    DWORD x = 0;
    DWORD y = 1;
    for (int i = 0; i < 32; ++i) {
        x >>= 1;
        if (y & 1) {
            x |= 0x80000000u;
            y += lowestModulusWord;
        }
        y >>= 1;
    }
    return x;
}

void bnMontR2(int n, const DWORD* modulus, DWORD* result) {
    std::vector<DWORD> square(2 * n + 1, 0);
    // Word 2n set to 1 is the number 2^(64n), which is R^2.
    square[2 * n] = 1;
    bnMod(square.data(), 2 * n + 1, modulus, n, result);
}

// Computes a * b / R modulo the modulus. The result is written only at the end, so it may be a or
// b, as bnModExp relies on.
void bnMontMul(const DWORD* a, const DWORD* b, const DWORD* modulus, int n, DWORD* result,
               DWORD constant) {
    if (n <= 0 || n > kBnMaxWords) {
        return;
    }
    DWORD t[kBnMaxWords + 2] = {};
    for (int i = 0; i < n; ++i) {
        AddCarry(t, n, bnMulAddWord(a[i], b, n, t, 0, t));
        // Since constant * modulus[0] is -1 modulo 2^32, adding m times the modulus turns the
        // lowest word into zero.
        DWORD m = t[0] * constant;
        AddCarry(t, n, bnMulAddWord(m, modulus, n, t, 0, t));
        // The lowest word is now zero: drop it.
        std::memmove(t, t + 1, (n + 1) * sizeof(DWORD));
        t[n + 1] = 0;
    }
    // For operands below the modulus t is less than twice the modulus, so one subtraction
    // suffices. It is done unless t is smaller (3).
    if (t[n] != 0 || bnCompare(t, n, modulus, n) != 3) {
        bnSub(t, n, modulus, n, t);
    }
    std::copy(t, t + n, result);
}

void bnModExp(const DWORD* base, const DWORD* modulus, const DWORD* r2, int n,
              const DWORD* exponent, int exponentLength, DWORD* result, DWORD constant) {
    if (n <= 0 || n > kBnMaxWords) {
        return;
    }
    DWORD one[kBnMaxWords] = {1};
    DWORD montBase[kBnMaxWords];
    DWORD accumulator[kBnMaxWords];
    // Multiplying by R^2 while dividing by R gives base * R, the form in which products keep the
    // factor R.
    bnMontMul(base, r2, modulus, n, montBase, constant);
    int words = SignificantWords(exponent, exponentLength);
    if (words == 0) {
        bnMontMul(one, r2, modulus, n, accumulator, constant);
    } else {
        std::copy(montBase, montBase + n, accumulator);
        int topBit = 31 - LeadingZeroBits(exponent[words - 1]);
        for (int word = words - 1; word >= 0; --word) {
            // Starting from the base uses up the top set bit, so the loop begins one bit lower.
            // Exponent 5 (binary 101) squares to base^2, squares to base^4 and multiplies to
            // base^5.
            for (int bit = (word == words - 1 ? topBit - 1 : 31); bit >= 0; --bit) {
                bnMontMul(accumulator, accumulator, modulus, n, accumulator, constant);
                if ((exponent[word] >> bit) & 1) {
                    bnMontMul(accumulator, montBase, modulus, n, accumulator, constant);
                }
            }
        }
    }
    // A product with plain 1 divides the factor R out again.
    bnMontMul(accumulator, one, modulus, n, result, constant);
    SecureZeroMemory(montBase, sizeof(montBase));
    SecureZeroMemory(accumulator, sizeof(accumulator));
}

// Fermat test: for each base, base^(candidate - 1) must be 1 modulo the candidate. Returns 1 when
// all bases pass, 0 when one fails or the candidate is even, and 2 when n is out of range.
int bnIsProbablePrime(const DWORD* candidate, int n, int rounds) {
    if (n <= 0 || n > kBnMaxWords) {
        return 2;
    }
    if ((candidate[0] & 1) == 0) {
        return 0;
    }
    DWORD exponent[kBnMaxWords];
    std::copy(candidate, candidate + n, exponent);
    // The candidate is odd, so subtracting 1 needs no borrow.
    exponent[0] -= 1;
    DWORD constant = bnMontInverse(candidate[0]);
    DWORD r2[kBnMaxWords];
    bnMontR2(n, candidate, r2);
    DWORD one[kBnMaxWords] = {1};
    // At most the 54 table primes serve as bases; with rounds at 0 or below, an odd candidate
    // passes untested.
    const int bases = std::clamp(rounds, 0, kTablePrimeCount);
    int passed = 0;
    for (int i = 0; i < bases; ++i) {
        DWORD base[kBnMaxWords] = {kTablePrimes[i]};
        DWORD power[kBnMaxWords];
        bnModExp(base, candidate, r2, n, exponent, n, power, constant);
        bool passes = bnCompare(power, n, one, n) == 2;
        SecureZeroMemory(power, sizeof(power));
        if (!passes) {
            break;
        }
        ++passed;
    }
    // The candidate may become a secret prime: leave nothing of it behind.
    SecureZeroMemory(exponent, sizeof(exponent));
    SecureZeroMemory(r2, sizeof(r2));
    return passed == bases ? 1 : 0;
}

int bnFindPrime(const DWORD* start, int n, int rounds, DWORD publicExponent, DWORD* result) {
    const Wide e = publicExponent;
    // Exponent 0 means no condition on the prime. An even exponent is refused because an odd prime
    // minus 1 is even and would share the factor 2 with it.
    if (n <= 0 || n > kBnMaxWords || e == 1 || (e != 0 && e % 2 == 0)) {
        return 2;
    }
    std::copy(start, start + n, result);
    result[0] |= 1;
    DWORD residues[kTablePrimeCount];
    for (int i = 0; i < kTablePrimeCount; ++i) {
        // Residues of the start are taken once; later candidates are sieved by adding the offset
        // d, without further long divisions.
        residues[i] = bnModWord(result, n, kTablePrimes[i]);
    }
    // r is the start minus 1 modulo e; adding e - 1 avoids going below zero. With e = 3 and a
    // start of 2 modulo 3, r is 1, so d = 2 is skipped: that candidate is 1 modulo 3.
    const Wide r = e != 0 ? (bnModWord(result, n, publicExponent) + e - 1) % e : 0;
    // d: the offset of the next candidate from the (odd) start; b: the offset result holds.
    auto oneModE = [&](DWORD d) { return e != 0 && (r + d) % e == 0; };
    DWORD d = 0;
    DWORD b = 0;
    for (;;) {
        if (oneModE(d)) {
            // One step is enough: e is odd and at least 3, so two neighbouring odd candidates
            // cannot both be 1 modulo e.
            d += 2;
        }
        for (int i = 0; i < kTablePrimeCount;) {
            if ((Wide(residues[i]) + d) % kTablePrimes[i] == 0) {
                d += 2;
                if (oneModE(d)) {
                    d += 2;
                }
                // A new offset voids the earlier checks, so the sieve starts over. Candidates that
                // are table primes themselves are skipped too.
                i = 0;
            } else {
                ++i;
            }
        }
        // Moves result only by the distance gained since it was last brought up to date.
        AddWord(result, n, d - b);
        b = d;
        if (bnIsProbablePrime(result, n, rounds) == 1) {
            SecureZeroMemory(residues, sizeof(residues));
            return 1;
        }
        AddWord(result, n, 2);
        d += 2;
        b = d;
    }
}

bool bnRandomFill(DWORD* a, int n) {
    return platform::GenRandom(a, static_cast<DWORD>(n) * sizeof(DWORD));
}

bool bnIsFullOddModulus(const DWORD* modulus, int n) {
    // Testing n first keeps modulus[n - 1] from being read for an empty number.
    return n > 0 && (modulus[0] & 1) != 0 && (modulus[n - 1] & 0x80000000u) != 0;
}

// n counts words, so bytes must hold 4 * n bytes, lowest byte first: 01 00 00 00 becomes the word
// 1.
void bnFromBytes(const BYTE* bytes, int n, DWORD* words) {
    for (int i = 0; i < n; ++i)
        words[i] = byteorder::GetLE32(bytes + 4 * i);
}

void bnToBytes(const DWORD* words, int n, BYTE* bytes) {
    for (int i = 0; i < n; ++i)
        byteorder::PutLE32(bytes + 4 * i, words[i]);
}
