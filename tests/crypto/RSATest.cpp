/*
 * Tests the 512-bit RSA operations: key generation, the public and private operations and the
 * check of a modulus. Keys and messages are 64-byte blocks with the least significant byte first,
 * so byte 63 holds the top bit and byte 0 tells odd from even. Fixed random streams make generated
 * keys repeatable and comparable with constants, while keys from the system generator are judged
 * by whether they work. The refusal tests fill the output with a marker first, to prove that a
 * failing call zeroes it.
 */
#include "source/crypto/RSA.h"

#include "source/crypto/BigNumber.h"
#include "tests/crypto/CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using crypto_test::NumberBytes;
using crypto_test::ScopedRandomSource;
using crypto_test::Words;
using crypto_test::XorshiftStream;

namespace {

using Block = std::vector<BYTE>;

// The firmware version that chooses each public exponent.
CRSAOps OpsFor(DWORD exponent) {
    // Every argument other than 3 selects 65537, so a mistyped exponent would not be noticed here.
    return CRSAOps(CFirmwareVersion(exponent == 3 ? "4.3" : "3.0"));
}

TEST(RSA, PublicExponentFollowsTheFirmwareVersion) {
    struct Case {
        const char* firmware;
        DWORD exponent;
    };
    // "4.3" has to mean 4.30: with a minor number of 3 it would rank below "4.29", which still
    // takes 65537.
    for (Case c : {Case{"4.3", 3}, Case{"4.30", 3}, Case{"4.70E", 3}, Case{"4.2", 65537},
                   Case{"4.29", 65537}, Case{"3.0", 65537}}) {
        EXPECT_EQ(CRSAOps(CFirmwareVersion(c.firmware)).rsaPublicExponent(), c.exponent)
            << c.firmware;
    }
}

// The numbers are hexadecimal with the most significant digit first: 256 bits for p and q, 512 for
// n and d.
struct KeyVector {
    std::uint32_t seed;
    DWORD exponent;
    const char* p;
    const char* q;
    const char* n;
    const char* d;
};

// Key pairs that tests/crypto/vectors.py derives with Python's integers from the xorshift32
// stream of the seed: the same prime search, N = P * Q and D = (phi * s + 1) / e.
const KeyVector kKeys[] = {
    {0x1234567u, 3u, "f4a2d36cf3d2f88d05934b51ec4721468ddbe9f413fe4a2975f3ab44587da791",
     "d0078364bde46760bd7d41c218d23e0b738882877a17edb7ba52f52cb723e735",
     "c6cb79cbe557e5f1463c05f477211f79b0be4d13952394210e830955a74c844eb6faa37487086ca76133ae59400a0"
     "7ec7065f83d1a8195d80dff9ee2440a8805",
     "8487a687ee3a994b842803f84f6b6a51207ede0d0e17b81609acb0e3c4ddad88a18addc1e38b5dd114176b837ca07"
     "066f4abb281084793f9e925fef622f0a62b"},
    {0x2468ACEu, 65537u, "f3436c0390c9b3340f8113409942f867d744cfd8b07db79feb77f2eab0fb4d57",
     "dc926362946a8543c9a150fceeee4cc755e3df241971523fc3a82aa1c6a36ff3",
     "d1990bb76a12d6639912688679e84a4a3688c4ae6bd4226d1985296d7397a5b03737ead8dd7e326cf0e317b262c6e"
     "fd7d278bf654708150644544f0d7d782295",
     "690d9ca1c1b8cf5bfc4d0db6d9436478edfc7f182d53962db8acd5a6d6591be1de4f7e1271ec222c864b3fa74227e"
     "1f1c569ebcf73642a029ca61c69ded4a7c1"},
};

// e * D mod phi(N), computed with the library's own (separately checked) arithmetic.
DWORD ExponentProductModPhi(const KeyVector& key, const Block& privateExponent) {
    // Eight 32-bit words hold a prime and sixteen hold phi or D. The product gets a seventeenth
    // for the carry of multiplying by the exponent.
    std::vector<DWORD> p = Words(key.p), q = Words(key.q), phi(16), d(16), product(17);
    // Both primes are odd, so taking 1 from the lowest word cannot borrow from the next.
    p[0] -= 1;
    q[0] -= 1;
    bnMul(p.data(), 8, q.data(), 8, phi.data());
    bnFromBytes(privateExponent.data(), 16, d.data());
    std::vector<DWORD> zero(16, 0), remainder(16);
    // Adding zeros makes the multiply-add a plain multiplication; the returned carry becomes the
    // top word.
    product[16] = bnMulAddWord(key.exponent, d.data(), 16, zero.data(), 0, product.data());
    bnMod(product.data(), 17, phi.data(), 16, remainder.data());
    // The result fits one word only if all higher words are zero. Returning 0 otherwise cannot be
    // mistaken for the 1 that a matching pair gives. In small numbers, e = 3, D = 27 and phi = 40
    // give 81 mod 40 = 1.
    for (int i = 1; i < 16; ++i) {
        if (remainder[i] != 0) {
            return 0;
        }
    }
    return remainder[0];
}

// Applies the public operation to three messages and undoes it with the private one. A failed
// ASSERT here leaves this helper, not the calling test.
void ExpectRoundTrips(const CRSAOps& ops, const Block& modulus, const Block& privateExponent) {
    for (BYTE seed : {1, 77, 200}) {
        Block message(64), cipher(64), back(64);
        for (int i = 0; i < 64; ++i) {
            // The cast keeps the low eight bits: seed 77 at i = 2 gives 77 * 5 + 4 = 389, stored
            // as 133.
            message[i] = BYTE(seed * (i + 3) + i * i);
        }
        message[63] &= 0x7F; // below 2^511, so below the modulus
        ASSERT_TRUE(ops.rsaPublic(message.data(), modulus.data(), cipher.data()));
        // An operation that merely copied its input would pass the round trip, so the cipher must
        // differ.
        EXPECT_NE(cipher, message);
        ASSERT_TRUE(
            ops.rsaPrivate(cipher.data(), privateExponent.data(), modulus.data(), back.data()));
        // This holds because the message is below the modulus; a larger one would come back
        // reduced.
        EXPECT_EQ(back, message);
    }
}

TEST(RSA, KeyGenerationFromAFixedStreamMatchesPython) {
    for (const KeyVector& key : kKeys) {
        SCOPED_TRACE(key.exponent);
        // The stream must be in place before the key is generated and stays until the end of this
        // pass, so each key starts from its own seed.
        ScopedRandomSource stream(XorshiftStream(key.seed));
        CRSAOps ops = OpsFor(key.exponent);
        Block modulus(64), privateExponent(64);
        ASSERT_TRUE(ops.rsaGenerateKeyPair(modulus.data(), privateExponent.data()));
        EXPECT_EQ(modulus, NumberBytes(key.n));
        EXPECT_EQ(privateExponent, NumberBytes(key.d));
        EXPECT_NE(modulus[63] & 0x80, 0);

        // Two eight-word factors fill at most sixteen words, so the first half of this buffer
        // holds the whole product. The comparison ties the listed p and q to n before they are
        // used to judge D.
        std::vector<DWORD> n(32);
        std::vector<DWORD> p = Words(key.p), q = Words(key.q);
        bnMul(p.data(), 8, q.data(), 8, n.data());
        EXPECT_EQ(std::vector<DWORD>(n.begin(), n.begin() + 16), Words(key.n));
        EXPECT_EQ(ExponentProductModPhi(key, privateExponent), 1u);
        ExpectRoundTrips(ops, modulus, privateExponent);
    }
}

// These keys differ from run to run, so the test checks what must hold for any key: a valid
// modulus and working round trips.
TEST(RSA, KeysFromTheSystemGeneratorWorkForBothExponents) {
    for (DWORD exponent : {3u, 65537u}) {
        SCOPED_TRACE(exponent);
        CRSAOps ops = OpsFor(exponent);
        Block modulus(64), privateExponent(64);
        ASSERT_TRUE(ops.rsaGenerateKeyPair(modulus.data(), privateExponent.data()));
        EXPECT_TRUE(CRSAOps::rsaIsValidModulus(modulus.data()));
        ExpectRoundTrips(ops, modulus, privateExponent);
    }
}

TEST(RSA, NoKeyWhenTheGeneratorFails) {
    // Fails at once, and fails after the first prime's 32 bytes.
    int calls = 0;
    auto failAtOnce = [](void*, DWORD) { return false; };
    // The counter is captured by reference because the source is copied below and the copies must
    // share one count. The first call succeeds and later ones fail, although the buffer is filled
    // each time.
    auto failLater = [&calls](void* buffer, DWORD size) {
        std::fill_n(static_cast<BYTE*>(buffer), size, 0xA5);
        return ++calls == 1;
    };
    for (platform::RandomSource source :
         {platform::RandomSource(failAtOnce), platform::RandomSource(failLater)}) {
        ScopedRandomSource failing(source);
        // The 0xEE marker tells zeroed outputs from untouched ones.
        Block modulus(64, 0xEE), privateExponent(64, 0xEE);
        EXPECT_FALSE(OpsFor(3).rsaGenerateKeyPair(modulus.data(), privateExponent.data()));
        EXPECT_EQ(modulus, Block(64, 0));
        EXPECT_EQ(privateExponent, Block(64, 0));
    }
    // One successful draw and one failed draw: the failure ends the generation with no further
    // attempt.
    EXPECT_EQ(calls, 2);
}

// A fixed 512-bit key (seed 0x13579BD, e = 65537) and one message, from tests/crypto/vectors.py.
const char* const kModulus = "bf09af3dcee11b587c77afa1c6fbf0d92dd7bdd20e38ad0558d9e89e248c5c180de5e"
                             "508dbf36456275978eba58315a6eaf95d1043852eb7acafa54fbe789b75";
const char* const kPrivateExponent =
    "6e67776a5e0c445480225f533c7f4ff3038662426a4ba0daad3dca2cd2ec772fc4037f69c019974a9e673162314610"
    "582d28f8f5b73ab84e6970c831bee091a1";
// Its top byte 1e lies below the modulus's bf, so the private operation can restore it exactly.
const char* const kMessage = "1e2b244bfd533ebd44225f7ee33acfd55f28268177dcfc7ffaed15175a22df9cb5d0b"
                             "11444a88f771f719eb6e05c79b5a2db8c14156ce7b9f4b02f91d90fa9d0";
const char* const kMessageTo65537 =
    "b2639083a6232d1fed81988ed7bf645868749625ebd5282f5803b0847620738ff0e5b12335963065b70f364a2d322a"
    "a7452a2b0d2a90407f00d603b98964532c";
const char* const kMessageToThePrivateExponent =
    "035a524d6bc5ea076ad92ce9a2b1aae327a632fd0a2d139dc7491b43591aaafd6e5bd001a74182b9d813e8918fee97"
    "9d414bd235dbfadce9f2dbd82612c91a6a";
// Uses the same modulus as the other results, although the key was made for 65537: the public
// operation takes just a modulus and an exponent.
const char* const kMessageTo3 = "bc62a8debd5cf167eb7c404127a2f5084820172eb0dead1872504d1f78dc95b4e2"
                                "f2b24f4780c2074d1169b243896e6a6d5ca02209c275e8b3d37572ef0eb3fd";
// The cube of 2^512 - 1, reduced by kModulus.
const char* const kAllOnesCubed =
    "758644eeff8f9f4e68cb2cb5bda702338a33a99d61e35b219d77177a8a52a78ebcf9a01c28c73d7242421b3283c3a1"
    "756a10dae769b5783eba46fe495d1572ec";

TEST(RSA, OperationsMatchPython) {
    Block modulus = NumberBytes(kModulus), d = NumberBytes(kPrivateExponent);
    Block message = NumberBytes(kMessage), out(64);
    ASSERT_TRUE(OpsFor(65537).rsaPublic(message.data(), modulus.data(), out.data()));
    EXPECT_EQ(out, NumberBytes(kMessageTo65537));
    ASSERT_TRUE(OpsFor(3).rsaPublic(message.data(), modulus.data(), out.data()));
    EXPECT_EQ(out, NumberBytes(kMessageTo3));
    // Here the private operation is applied to the plain message, so its result is checked by
    // itself and not merely as the inverse of the public one.
    ASSERT_TRUE(OpsFor(65537).rsaPrivate(message.data(), d.data(), modulus.data(), out.data()));
    EXPECT_EQ(out, NumberBytes(kMessageToThePrivateExponent));

    // The output may be the input.
    Block inPlace = NumberBytes(kMessageTo65537);
    // Writing output before the input has been fully read would spoil this result.
    ASSERT_TRUE(OpsFor(65537).rsaPrivate(inPlace.data(), d.data(), modulus.data(), inPlace.data()));
    EXPECT_EQ(inPlace, message);
}

TEST(RSA, DeviceKeysThatAreNotFullOddModuliAreRefused) {
    Block full = NumberBytes(kModulus);
    Block even = full;
    // The lowest byte goes from 75 to 74, which makes the number even.
    even[0] &= 0xFE;
    Block topClear = full;
    // The top byte goes from bf to 3f, which leaves a 510-bit number.
    topClear[63] &= 0x7F;
    Block zero(64, 0);
    Block message = NumberBytes(kMessage), d = NumberBytes(kPrivateExponent);
    EXPECT_TRUE(CRSAOps::rsaIsValidModulus(full.data()));
    for (const Block& bad : {even, topClear, zero}) {
        EXPECT_FALSE(CRSAOps::rsaIsValidModulus(bad.data()));
        Block out(64, 0xEE);
        EXPECT_FALSE(OpsFor(3).rsaPublic(message.data(), bad.data(), out.data()));
        EXPECT_EQ(out, Block(64, 0));
        // Set the marker again, or the zeros left by the public operation would satisfy the next
        // check.
        out.assign(64, 0xEE);
        EXPECT_FALSE(OpsFor(3).rsaPrivate(message.data(), d.data(), bad.data(), out.data()));
        EXPECT_EQ(out, Block(64, 0));
    }
}

TEST(RSA, ValuesAtOrAboveTheModulusStillReduce) {
    // A hostile answer may be any 64 bytes; all ones lies above every modulus.
    Block modulus = NumberBytes(kModulus), allOnes(64, 0xFF), out(64);
    // With its top bit set the modulus is at least 2^511, so this input is less than twice as
    // large.
    ASSERT_TRUE(OpsFor(3).rsaPublic(allOnes.data(), modulus.data(), out.data()));
    std::vector<DWORD> result(16), m(16);
    bnFromBytes(out.data(), 16, result.data());
    bnFromBytes(modulus.data(), 16, m.data());
    EXPECT_EQ(bnCompare(result.data(), 16, m.data(), 16), 3);
    EXPECT_EQ(out, NumberBytes(kAllOnesCubed));
}

} // namespace
