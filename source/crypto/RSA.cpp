#include "source/crypto/RSA.h"

#include "source/commands/FirmwareThresholds.h"
#include "source/crypto/BigNumber.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kPrimeRounds = 10;

// Wipes a fixed set of words when it goes out of scope.
template <int N> struct WipedWords {
    DWORD words[N] = {};
    ~WipedWords() { SecureZeroMemory(words, sizeof(words)); }
    operator DWORD*() { return words; }
};

// A prime of 256 bits with its two top bits set, not 1 modulo e.
bool GeneratePrime(DWORD e, DWORD* prime) {
    WipedWords<kRSAPrimeWords> start;
    if (!bnRandomFill(start, kRSAPrimeWords)) {
        return false;
    }
    start.words[kRSAPrimeWords - 1] |= 0xC0000000u;
    return bnFindPrime(start, kRSAPrimeWords, kPrimeRounds, e, prime) == 1;
}

// result = message^exponent mod modulus over 16 words.
void ModExp(const BYTE* message, const DWORD* exponent, int exponentWords, const BYTE* modulus,
            BYTE* out) {
    WipedWords<kRSAWords> base, m, r2, result;
    bnFromBytes(message, kRSAWords, base);
    bnFromBytes(modulus, kRSAWords, m);
    bnMontR2(kRSAWords, m, r2);
    bnModExp(base, m, r2, kRSAWords, exponent, exponentWords, result, bnMontInverse(m.words[0]));
    bnToBytes(result, kRSAWords, out);
}

} // namespace

DWORD CRSAOps::rsaPublicExponent() const {
    return m_firmware >= kSecureSessionFirmware ? kRSAExponentFrom43 : kRSAExponentBefore43;
}

bool CRSAOps::rsaIsValidModulus(const BYTE* modulus) {
    DWORD words[kRSAWords];
    bnFromBytes(modulus, kRSAWords, words);
    return bnIsFullOddModulus(words, kRSAWords);
}

bool CRSAOps::rsaGenerateKeyPair(BYTE* modulus, BYTE* privateExponent) const {
    std::fill(modulus, modulus + kRSABytes, 0);
    std::fill(privateExponent, privateExponent + kRSABytes, 0);
    const DWORD e = rsaPublicExponent();
    WipedWords<kRSAPrimeWords> p, q;
    if (!GeneratePrime(e, p)) {
        return false;
    }
    do {
        if (!GeneratePrime(e, q)) {
            return false;
        }
    } while (bnCompare(p, kRSAPrimeWords, q, kRSAPrimeWords) == 2);

    WipedWords<kRSAWords> n;
    bnMul(p, kRSAPrimeWords, q, kRSAPrimeWords, n);

    // phi(N) = (P - 1)(Q - 1); P and Q are odd, so decrementing the lowest word suffices.
    p.words[0] -= 1;
    q.words[0] -= 1;
    WipedWords<kRSAWords> phi;
    bnMul(p, kRSAPrimeWords, q, kRSAPrimeWords, phi);

    // s = -(phi mod e)^-1 mod e, in 64-bit intermediates: for e = 65537 the residues reach
    // 2^16 and their products overflow 32 bits.
    const std::uint64_t pm = bnModWord(p, kRSAPrimeWords, e);
    const std::uint64_t qm = bnModWord(q, kRSAPrimeWords, e);
    const DWORD t = static_cast<DWORD>(pm * qm % e);
    const DWORD u = bnPowModWord(t, e - 2, e);
    const DWORD s = e - u;

    // D = (phi * s + 1) / e; phi * s + 1 takes 17 words before the exact division.
    WipedWords<kRSAWords + 1> product, d;
    WipedWords<kRSAWords> zero;
    product.words[kRSAWords] = bnMulAddWord(s, phi, kRSAWords, zero, 1, product);
    if (bnDivWord(product, kRSAWords + 1, e, d) != 0 || d.words[kRSAWords] != 0) {
        return false;
    }
    bnToBytes(n, kRSAWords, modulus);
    bnToBytes(d, kRSAWords, privateExponent);
    return true;
}

bool CRSAOps::rsaPublic(const BYTE* message, const BYTE* modulus, BYTE* out) const {
    if (!rsaIsValidModulus(modulus)) {
        std::fill(out, out + kRSABytes, 0);
        return false;
    }
    const DWORD exponent[1] = {rsaPublicExponent()};
    ModExp(message, exponent, 1, modulus, out);
    return true;
}

bool CRSAOps::rsaPrivate(const BYTE* message, const BYTE* privateExponent, const BYTE* modulus,
                         BYTE* out) const {
    if (!rsaIsValidModulus(modulus)) {
        std::fill(out, out + kRSABytes, 0);
        return false;
    }
    WipedWords<kRSAWords> exponent;
    bnFromBytes(privateExponent, kRSAWords, exponent);
    ModExp(message, exponent, kRSAWords, modulus, out);
    return true;
}
