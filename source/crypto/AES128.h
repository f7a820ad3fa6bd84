#pragma once
// AES-128 block cipher (FIPS-197) with table-driven rounds, and the buffer helpers that
// encipher whole 16-byte blocks each by itself (ECB, no chaining: what the device speaks).
//
// Every CAES128 owns its own key schedule, so callers on different threads or with
// different keys never share round keys. The schedule is wiped when the key is released
// and when the object is destroyed.
#include <windows.h>

constexpr DWORD kAESBlockBytes = 16;
constexpr DWORD kAESKeyBytes = 16;

class CAES128 {
public:
    CAES128() = default;
    // Sets up the first 16 bytes of key.
    explicit CAES128(const BYTE* key) { aesSetKey(key); }
    ~CAES128() { aesFreeKey(); }
    CAES128(const CAES128&) = delete;
    CAES128& operator=(const CAES128&) = delete;

    // Expands the first 16 bytes of key into the encryption and decryption round keys.
    void aesSetKey(const BYTE* key);
    // Wipes both round-key arrays; the object then has no key.
    void aesFreeKey();
    bool hasKey() const { return m_hasKey; }

    // One block with the key set up; input and output may be the same block.
    void aesEncryptBlock(const BYTE* input, BYTE* output) const;
    void aesDecryptBlock(const BYTE* input, BYTE* output) const;

    // The buffer helpers: aesBegin takes the first 16 bytes of key (the secure session
    // passes its 64-byte session key), aesEncryptBuffer enciphers length / 16 blocks, in
    // place when input and output are the same buffer, aesEnd releases the key (as does the
    // destructor, also when an exception passes). aesEncryptBuffer refuses, writing nothing,
    // when no key is set up, so that nothing leaves unenciphered by mistake.
    void aesBegin(const BYTE* key) { aesSetKey(key); }
    [[nodiscard]] bool aesEncryptBuffer(const BYTE* input, BYTE* output, DWORD length) const;
    [[nodiscard]] bool aesDecryptBuffer(const BYTE* input, BYTE* output, DWORD length) const;
    void aesEnd() { aesFreeKey(); }

private:
    static constexpr int kRoundKeyWords = 44;

    DWORD m_encryptKeys[kRoundKeyWords] = {};
    DWORD m_decryptKeys[kRoundKeyWords] = {};
    bool m_hasKey = false;
};
