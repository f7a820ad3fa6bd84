#pragma once
// Fixed-size multi-precision unsigned integers: arrays of 32-bit words, least significant
// word first, with the length in words passed beside them. A 64-byte value of the device
// protocol is a 16-word number with byte 0 least significant.
#include <windows.h>

// The largest number the prime search, the primality test and the Montgomery routines take.
constexpr int kBnMaxWords = 16;

// result = a + b over the longer length; returns the carry. result may be a or b.
DWORD bnAdd(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result);
// result = a - b over the longer length; returns the borrow. result may be a or b.
DWORD bnSub(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result);
// 1 when a > b, 2 when equal, 3 when a < b, -1 when either length is 0; leading zero words
// do not count.
int bnCompare(const DWORD* a, int lengthA, const DWORD* b, int lengthB);
// result (lengthA + lengthB words, cleared first, apart from a and b) = a * b.
void bnMul(const DWORD* a, int lengthA, const DWORD* b, int lengthB, DWORD* result);

// result = b + w * a + carry over n words; returns the carry out of the top.
DWORD bnMulAddWord(DWORD w, const DWORD* a, int n, const DWORD* b, DWORD carry, DWORD* result);
// result = b - w * a over n words; returns the borrow out of the top.
DWORD bnMulSubWord(DWORD w, const DWORD* a, int n, const DWORD* b, DWORD* result);

// Shifts by fewer than 32 bits. bnShiftLeft stores the bits shifted out of the top word in
// word n, which must exist. A shift by 0 changes nothing.
void bnShiftLeft(DWORD* a, int n, int bits);
void bnShiftRight(DWORD* a, int n, int bits);

// quotient (n words, may be a) = a / divisor; returns the remainder. A divisor of 0 gives a
// zero quotient and remainder.
DWORD bnDivWord(const DWORD* a, int n, DWORD divisor, DWORD* quotient);
DWORD bnModWord(const DWORD* a, int n, DWORD divisor);
// remainder (lengthM words) = a mod m by long division; false, with a zero remainder, when
// m is zero.
bool bnMod(const DWORD* a, int lengthA, const DWORD* m, int lengthM, DWORD* remainder);

// base^exponent mod modulus in 32-bit words with 64-bit intermediates; 0 for modulus 0.
DWORD bnPowModWord(DWORD base, DWORD exponent, DWORD modulus);

// Montgomery arithmetic over an odd modulus of n words (n at most kBnMaxWords), R = 2^(32n).
// -n0^-1 mod 2^32 for the lowest modulus word n0.
DWORD bnMontInverse(DWORD lowestModulusWord);
// result = R^2 mod modulus.
void bnMontR2(int n, const DWORD* modulus, DWORD* result);
// result = a * b * R^-1 mod modulus, for a below R and b below the modulus; result may be
// a or b.
void bnMontMul(const DWORD* a, const DWORD* b, const DWORD* modulus, int n, DWORD* result,
               DWORD constant);
// result = base^exponent mod modulus, base below R; an exponent of zero gives 1 mod modulus.
void bnModExp(const DWORD* base, const DWORD* modulus, const DWORD* r2, int n,
              const DWORD* exponent, int exponentLength, DWORD* result, DWORD constant);

// Fermat test with the first rounds primes as bases: 1 probable prime, 0 composite, 2 when
// n is not 1 to kBnMaxWords.
int bnIsProbablePrime(const DWORD* candidate, int n, int rounds);
// The first probable prime from start (made odd) on whose table residues are all non-zero
// and which is not 1 modulo publicExponent (0: no such condition). 1 when result holds it, 2
// when n is not 1 to kBnMaxWords or publicExponent is 1 or even (no candidate could pass).
int bnFindPrime(const DWORD* start, int n, int rounds, DWORD publicExponent, DWORD* result);

// 4 * n random bytes from the system's secure generator; false (array zeroed) when it failed.
[[nodiscard]] bool bnRandomFill(DWORD* a, int n);

// True for a modulus that uses all n words: top bit of the top word set, and odd. Device keys
// are checked with it before any arithmetic uses them.
bool bnIsFullOddModulus(const DWORD* modulus, int n);

// 4 * n bytes, least significant first, to and from n words.
void bnFromBytes(const BYTE* bytes, int n, DWORD* words);
void bnToBytes(const DWORD* words, int n, BYTE* bytes);
