/*
 * Computes AES-128 with substitution and mixing tables that are generated at compile time from
 * GF(2^8) arithmetic. aesSetKey derives the schedules for both directions, and each block then
 * goes through RunRounds, which serves encryption and decryption alike because only the tables,
 * the row-shift step and the key array differ. The buffer methods refuse to work without a key and
 * then handle the blocks one by one. The single-block methods use the round keys as they stand, so
 * the key has to be set before they are called.
 */
#include "source/crypto/AES128.h"

#include <array>

namespace {

using Table = std::array<DWORD, 256>;
using ByteTable = std::array<BYTE, 256>;

constexpr BYTE Times2(BYTE x) {
    // Doubling in GF(2^8): when bit 7 is shifted out, the cast drops it and 0x1B reduces the
    // result. 0x57 gives 0xAE, and 0xAE gives 0x47.
    return static_cast<BYTE>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// Shift-and-add multiplication with XOR as the addition. For 0x57 times 0x13 the set bits 0, 1 and
// 4 select 0x57, 0xAE and 0x07, whose XOR is 0xFE.
constexpr BYTE Multiply(BYTE a, BYTE b) {
    BYTE product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) {
            product ^= a;
        }
        a = Times2(a);
    }
    return product;
}

constexpr BYTE RotateByte(BYTE x, int bits) {
    return static_cast<BYTE>((x << bits) | (x >> (8 - bits)));
}

// The S-box: the multiplicative inverse in GF(2^8) followed by the affine map.
constexpr ByteTable MakeSBox() {
    ByteTable box{};
    for (int x = 0; x < 256; ++x) {
        BYTE inverse = 0;
        // Tries each y until the product is 1. Zero has no inverse and keeps 0, so its entry
        // becomes 0x63. For 0x53 the search finds 0xCA, which the rotations and 0x63 turn into
        // 0xED.
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (Multiply(static_cast<BYTE>(x), static_cast<BYTE>(y)) == 1) {
                inverse = static_cast<BYTE>(y);
                break;
            }
        }
        box[x] = static_cast<BYTE>(inverse ^ RotateByte(inverse, 1) ^ RotateByte(inverse, 2) ^
                                   RotateByte(inverse, 3) ^ RotateByte(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr ByteTable MakeInverse(const ByteTable& box) {
    ByteTable inverse{};
    for (int x = 0; x < 256; ++x) {
        // The S-box is a permutation, so this fills each entry exactly once.
        inverse[box[x]] = static_cast<BYTE>(x);
    }
    return inverse;
}

constexpr DWORD Word(BYTE b0, BYTE b1, BYTE b2, BYTE b3) {
    return (DWORD(b0) << 24) | (DWORD(b1) << 16) | (DWORD(b2) << 8) | DWORD(b3);
}

constexpr DWORD RotateRight(DWORD x, int bits) {
    // Row 0 asks for a rotation by 0, where the left shift by 32 would be undefined.
    return bits == 0 ? x : (x >> bits) | (x << (32 - bits));
}

// Combined SubBytes and MixColumns column for each byte value, rotated for the four rows.
constexpr Table MakeEncryptTable(const ByteTable& box, int row) {
    Table table{};
    for (int x = 0; x < 256; ++x) {
        BYTE s = box[x];
        // For x = 0 the S-box gives 0x63, so row 0 holds 0xC66363A5 and row 1 the same word
        // rotated to 0xA5C66363.
        table[x] = RotateRight(Word(Multiply(s, 2), s, s, Multiply(s, 3)), 8 * row);
    }
    return table;
}

// Combined InvSubBytes and InvMixColumns column.
constexpr Table MakeDecryptTable(const ByteTable& inverse, int row) {
    Table table{};
    for (int x = 0; x < 256; ++x) {
        BYTE s = inverse[x];
        table[x] = RotateRight(
            Word(Multiply(s, 0x0E), Multiply(s, 0x09), Multiply(s, 0x0D), Multiply(s, 0x0B)),
            8 * row);
    }
    return table;
}

constexpr ByteTable kSBox = MakeSBox();
constexpr ByteTable kInvSBox = MakeInverse(kSBox);
constexpr Table kTe0 = MakeEncryptTable(kSBox, 0);
constexpr Table kTe1 = MakeEncryptTable(kSBox, 1);
constexpr Table kTe2 = MakeEncryptTable(kSBox, 2);
constexpr Table kTe3 = MakeEncryptTable(kSBox, 3);
constexpr Table kTd0 = MakeDecryptTable(kInvSBox, 0);
constexpr Table kTd1 = MakeDecryptTable(kInvSBox, 1);
constexpr Table kTd2 = MakeDecryptTable(kInvSBox, 2);
constexpr Table kTd3 = MakeDecryptTable(kInvSBox, 3);

static_assert(kSBox[0x00] == 0x63 && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);

// Each constant is Times2 of the one before: 0x80 leads to 0x1B and that to 0x36.
constexpr BYTE kRoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
constexpr int kRounds = 10;

// Index 0 is the most significant byte, matching the order in which Word and Load assemble a word.
inline BYTE Byte(DWORD word, int index) {
    return static_cast<BYTE>(word >> (24 - 8 * index));
}

inline DWORD Load(const BYTE* bytes) {
    return Word(bytes[0], bytes[1], bytes[2], bytes[3]);
}

inline void Store(DWORD word, BYTE* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = Byte(word, i);
    }
}

DWORD SubWord(DWORD word) {
    return Word(kSBox[Byte(word, 0)], kSBox[Byte(word, 1)], kSBox[Byte(word, 2)],
                kSBox[Byte(word, 3)]);
}

DWORD InvMixColumn(DWORD word) {
    // The decryption tables apply the inverse S-box first. Passing each byte through kSBox cancels
    // that and leaves InvMixColumns alone.
    return kTd0[kSBox[Byte(word, 0)]] ^ kTd1[kSBox[Byte(word, 1)]] ^ kTd2[kSBox[Byte(word, 2)]] ^
           kTd3[kSBox[Byte(word, 3)]];
}

// The tables of one direction. Byte k of output column i comes from state column
// i + k * step: step 1 shifts the rows to the left (encryption), step 3 to the right.
struct RoundTables {
    const Table* mix[4];
    const ByteTable* substitute;
    int step;
};

constexpr RoundTables kEncryptRounds = {{&kTe0, &kTe1, &kTe2, &kTe3}, &kSBox, 1};
constexpr RoundTables kDecryptRounds = {{&kTd0, &kTd1, &kTd2, &kTd3}, &kInvSBox, 3};

// One block through the ten rounds with the given tables and round keys.
void RunRounds(const RoundTables& tables, const DWORD* rk, const BYTE* input, BYTE* output) {
    DWORD s[4];
    for (int i = 0; i < 4; ++i)
        s[i] = Load(input + 4 * i) ^ rk[i];
    // Masking with 3 wraps the column number. For i = 0 and k = 1, step 1 reads column 1 and step
    // 3 reads column 3.
    auto column = [&](int i, int k) { return s[(i + k * tables.step) & 3]; };
    for (int round = 1; round < kRounds; ++round) {
        rk += 4;
        DWORD t[4];
        // Each new column draws on all four old ones, so the results collect in t and s is
        // replaced only when the round is complete.
        for (int i = 0; i < 4; ++i)
            t[i] = (*tables.mix[0])[column(i, 0) >> 24] ^
                   (*tables.mix[1])[(column(i, 1) >> 16) & 0xFF] ^
                   (*tables.mix[2])[(column(i, 2) >> 8) & 0xFF] ^
                   (*tables.mix[3])[column(i, 3) & 0xFF] ^ rk[i];
        for (int i = 0; i < 4; ++i)
            s[i] = t[i];
    }
    rk += 4;
    const ByteTable& box = *tables.substitute;
    DWORD t[4];
    // The last round has no column mixing, so it takes plain box bytes in place of the combined
    // tables.
    for (int i = 0; i < 4; ++i)
        t[i] = Word(box[column(i, 0) >> 24], box[(column(i, 1) >> 16) & 0xFF],
                    box[(column(i, 2) >> 8) & 0xFF], box[column(i, 3) & 0xFF]) ^
               rk[i];
    // Output is written only after the whole input has been read, which is what allows both to be
    // the same block.
    for (int i = 0; i < 4; ++i)
        Store(t[i], output + 4 * i);
}

} // namespace

void CAES128::aesSetKey(const BYTE* key) {
    DWORD* w = m_encryptKeys;
    for (int i = 0; i < 4; ++i) {
        w[i] = Load(key + 4 * i);
    }
    for (int i = 4; i < kRoundKeyWords; ++i) {
        DWORD temp = w[i - 1];
        if (i % 4 == 0) {
            // Each fourth word is rotated left by one byte, substituted and XORed with a round
            // constant: i = 4 takes the first constant and i = 40 the tenth.
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (DWORD(kRoundConstants[i / 4 - 1]) << 24);
        }
        w[i] = w[i - 4] ^ temp;
    }
    // Equivalent inverse cipher: the round keys in reverse order, InvMixColumns applied to
    // the inner rounds.
    for (int round = 0; round <= kRounds; ++round) {
        for (int column = 0; column < 4; ++column) {
            // Decryption round 0 takes words 40 to 43, the last encryption key. The first and last
            // keys stay unmixed because no InvMixColumns step lies between them and the block's
            // outer ends.
            DWORD word = w[4 * (kRounds - round) + column];
            bool inner = round != 0 && round != kRounds;
            m_decryptKeys[4 * round + column] = inner ? InvMixColumn(word) : word;
        }
    }
    m_hasKey = true;
}

void CAES128::aesFreeKey() {
    // SecureZeroMemory is used because a plain fill could be optimised away, above all when the
    // destructor calls this.
    SecureZeroMemory(m_encryptKeys, sizeof(m_encryptKeys));
    SecureZeroMemory(m_decryptKeys, sizeof(m_decryptKeys));
    m_hasKey = false;
}

void CAES128::aesEncryptBlock(const BYTE* input, BYTE* output) const {
    RunRounds(kEncryptRounds, m_encryptKeys, input, output);
}

void CAES128::aesDecryptBlock(const BYTE* input, BYTE* output) const {
    RunRounds(kDecryptRounds, m_decryptKeys, input, output);
}

bool CAES128::aesEncryptBuffer(const BYTE* input, BYTE* output, DWORD length) const {
    if (!m_hasKey) {
        return false;
    }
    // Only whole blocks are handled: with length 40 the offsets 0 and 16 are processed, output
    // bytes 32 to 39 stay untouched and the result is still true.
    for (DWORD offset = 0; offset + kAESBlockBytes <= length; offset += kAESBlockBytes) {
        aesEncryptBlock(input + offset, output + offset);
    }
    return true;
}

bool CAES128::aesDecryptBuffer(const BYTE* input, BYTE* output, DWORD length) const {
    if (!m_hasKey) {
        return false;
    }
    for (DWORD offset = 0; offset + kAESBlockBytes <= length; offset += kAESBlockBytes) {
        aesDecryptBlock(input + offset, output + offset);
    }
    return true;
}
