/*
 * Tests the AES-128 block cipher and the buffer cipher that derives its key from a serial field
 * and an optional text. CAES128 needs a key, given to the constructor or to aesBegin, before its
 * buffer calls do anything, and aesEnd takes it away again. CAESBufferCipher keeps a base key from
 * the serial field: mixText replaces the working key and resetKey returns to the base. The two
 * differ on lengths that are not whole blocks, where the first processes what it can and the
 * second refuses. Keys, plain texts and expected results are written as hexadecimal and decoded by
 * Bytes.
 */
#include "source/crypto/AES128.h"
#include "source/crypto/AESBufferCipher.h"

#include "tests/crypto/CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using crypto_test::Bytes;

namespace {

// The fields are hexadecimal text. Plain and cipher may span several blocks but must have equal
// lengths.
struct BlockVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// FIPS-197 appendices B and C.1, and the ECB-AES128 example of SP 800-38A (four blocks).
const BlockVector kStandardVectors[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
};

TEST(AES128, StandardVectorsEncipherAndDecipherBack) {
    for (const BlockVector& vector : kStandardVectors) {
        SCOPED_TRACE(vector.plain);
        std::vector<BYTE> key = Bytes(vector.key);
        std::vector<BYTE> plain = Bytes(vector.plain);
        std::vector<BYTE> out(plain.size());
        CAES128 aes(key.data());
        ASSERT_TRUE(aes.aesEncryptBuffer(plain.data(), out.data(), DWORD(out.size())));
        EXPECT_EQ(out, Bytes(vector.cipher));
        // Deciphers in place, with the same buffer as source and target, so this also checks that
        // a block is read before it is overwritten.
        ASSERT_TRUE(aes.aesDecryptBuffer(out.data(), out.data(), DWORD(out.size())));
        EXPECT_EQ(out, plain);
    }
}

// The data has 36 bytes: two blocks of 16 are enciphered and the last 4 stay as 01 02 03 04. The
// call still reports success, so a caller has to pad the data beforehand if the tail matters.
TEST(AES128, BufferEnciphersInPlaceAndOnlyWholeBlocks) {
    std::vector<BYTE> key = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
    std::vector<BYTE> data =
        Bytes("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
              "01020304");
    CAES128 aes;
    aes.aesBegin(key.data());
    ASSERT_TRUE(aes.aesEncryptBuffer(data.data(), data.data(), DWORD(data.size())));
    aes.aesEnd();
    EXPECT_EQ(data, Bytes("3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
                          "01020304"));
}

TEST(AES128, MultiBlockBuffersRoundTrip) {
    std::vector<BYTE> key = Bytes("000102030405060708090a0b0c0d0e0f");
    // From a single block up to 4096 blocks, which is 65536 bytes.
    for (DWORD blocks : {1u, 7u, 64u, 4096u}) {
        std::vector<BYTE> plain(blocks * kAESBlockBytes);
        for (size_t i = 0; i < plain.size(); ++i) {
            // i * 31 alone repeats every 256 bytes when cut to a byte. Adding i / 256 shifts each
            // such stretch by one, so neighbouring stretches differ and a misplaced block is
            // noticed.
            plain[i] = BYTE(i * 31 + i / 256);
        }
        std::vector<BYTE> data = plain;
        CAES128 aes(key.data());
        ASSERT_TRUE(aes.aesEncryptBuffer(data.data(), data.data(), DWORD(data.size())));
        EXPECT_NE(data, plain);
        // ECB: each cipher block is its plain block enciphered alone.
        std::vector<BYTE> last(kAESBlockBytes);
        // The last block is enciphered separately and must match the end of the buffer result.
        // With chaining, it would depend on the blocks before it.
        aes.aesEncryptBlock(plain.data() + plain.size() - kAESBlockBytes, last.data());
        EXPECT_TRUE(std::equal(last.begin(), last.end(), data.end() - kAESBlockBytes));
        ASSERT_TRUE(aes.aesDecryptBuffer(data.data(), data.data(), DWORD(data.size())));
        EXPECT_EQ(data, plain);
    }
}

// Both objects are set up before either is used. If they shared one key schedule, the second
// constructor would overwrite the first key and the result for a would be wrong.
TEST(AES128, EachObjectKeepsItsOwnSchedule) {
    std::vector<BYTE> keyA = Bytes("2b7e151628aed2a6abf7158809cf4f3c");
    std::vector<BYTE> keyB = Bytes("000102030405060708090a0b0c0d0e0f");
    CAES128 a(keyA.data());
    CAES128 b(keyB.data());
    std::vector<BYTE> plain = Bytes("3243f6a8885a308d313198a2e0370734");
    std::vector<BYTE> out(16);
    a.aesEncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, Bytes("3925841d02dc09fbdc118597196a0b32"));
    plain = Bytes("00112233445566778899aabbccddeeff");
    b.aesEncryptBlock(plain.data(), out.data());
    EXPECT_EQ(out, Bytes("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(AES128, NoKeyMeansNothingIsEnciphered) {
    std::vector<BYTE> key = Bytes("000102030405060708090a0b0c0d0e0f");
    std::vector<BYTE> data(32, 0x5A);
    CAES128 aes;
    EXPECT_FALSE(aes.aesEncryptBuffer(data.data(), data.data(), DWORD(data.size())));
    aes.aesBegin(key.data());
    EXPECT_TRUE(aes.hasKey());
    aes.aesEnd();
    EXPECT_FALSE(aes.hasKey());
    // After aesEnd the object behaves as if it never had a key: the call fails and the data keeps
    // its bytes.
    EXPECT_FALSE(aes.aesEncryptBuffer(data.data(), data.data(), DWORD(data.size())));
    EXPECT_EQ(data, std::vector<BYTE>(32, 0x5A));
}

// A serial field of 16 characters and its zero; the expected blocks were computed with
// "openssl enc -aes-128-ecb -nopad" under key byte i = field[i] XOR field[16 - i], mixed with
// the text's first 16 bytes where a text is given.
const BYTE kSerialField[17] = "0123456789ABCDEF";
// Two blocks, so the expected cipher texts show the key applied to more than the first.
const char* const kPlain = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

struct MixVector {
    const char* text;
    const char* cipher;
};

// The order matters, because a later test picks row 0 as the base key's result and row 2 as that
// of "abc". Rows 0 and 1 agree: mixing an empty text leaves the key unchanged.
const MixVector kMixVectors[] = {
    {nullptr, "3ba7d714eaa8f6a3d1402c7dbe5dd5a972ffdfbb9c6982e18acda9d345e46b11"},
    {"", "3ba7d714eaa8f6a3d1402c7dbe5dd5a972ffdfbb9c6982e18acda9d345e46b11"},
    {"abc", "2082cd549db9769dc9b40b3177cd2ea1bfe56905bf7efc0e85db4d103dc63eaf"},
    {"hint text longer than sixteen",
     "fe12b22ac4d7868b7ef2d05ffacfaa67d65fde33b950c144e073955a9571c81f"},
};

// In the base key, byte 0 is '0' XOR the closing zero, 0x30, and byte 1 is '1' XOR 'F', 0x31 ^
// 0x46 = 0x77. The terminator is therefore part of the input, and the field must be 17 bytes long.
// The long text is there because just its first 16 bytes are mixed in.
TEST(AESBufferCipher, KeyComesFromTheSerialFieldAndTheMixedText) {
    for (const MixVector& vector : kMixVectors) {
        SCOPED_TRACE(vector.text ? vector.text : "(no text)");
        CAESBufferCipher cipher(kSerialField);
        if (vector.text != nullptr) {
            cipher.mixText(vector.text);
        }
        std::vector<BYTE> plain = Bytes(kPlain);
        std::vector<BYTE> out(plain.size());
        ASSERT_TRUE(cipher.encrypt(plain.data(), out.data(), DWORD(out.size())));
        EXPECT_EQ(out, Bytes(vector.cipher));
        std::vector<BYTE> back(out.size());
        ASSERT_TRUE(cipher.decrypt(out.data(), back.data(), DWORD(back.size())));
        EXPECT_EQ(back, plain);
    }
}

// Mixing replaces the earlier text and does not add to it. Were the second call to build on the
// first, the result would differ from the row for "abc" alone.
TEST(AESBufferCipher, MixingAlwaysStartsFromTheBaseKey) {
    CAESBufferCipher twice(kSerialField);
    twice.mixText("first text");
    twice.mixText("abc");
    std::vector<BYTE> plain = Bytes(kPlain);
    std::vector<BYTE> out(plain.size());
    ASSERT_TRUE(twice.encrypt(plain.data(), out.data(), DWORD(out.size())));
    EXPECT_EQ(out, Bytes(kMixVectors[2].cipher)); // "abc" alone

    twice.resetKey();
    ASSERT_TRUE(twice.encrypt(plain.data(), out.data(), DWORD(out.size())));
    EXPECT_EQ(out, Bytes(kMixVectors[0].cipher)); // the base key
}

// 20 is one block and 4 bytes over, so both directions fail and not even the whole first block is
// written. A length of 0 counts as whole blocks: it succeeds and writes nothing.
TEST(AESBufferCipher, RefusesPartialBlocksWithoutWriting) {
    CAESBufferCipher cipher(kSerialField);
    std::vector<BYTE> in(20, 1);
    std::vector<BYTE> out(20, 0xEE);
    EXPECT_FALSE(cipher.encrypt(in.data(), out.data(), 20));
    EXPECT_FALSE(cipher.decrypt(in.data(), out.data(), 20));
    EXPECT_EQ(out, std::vector<BYTE>(20, 0xEE));
    EXPECT_TRUE(cipher.encrypt(in.data(), out.data(), 0));
    EXPECT_EQ(out, std::vector<BYTE>(20, 0xEE));
}

} // namespace
