/*
 * Keeps a base key folded from the device data and a working key made from it, and runs whole
 * buffers through AES under the working key.
 */
#include "source/crypto/AESBufferCipher.h"

#include "source/crypto/AES128.h"

#include <cstring>

CAESBufferCipher::CAESBufferCipher(const BYTE* data) {
    for (int i = 0; i < 16; ++i) {
        m_baseKey[i] = data[i] ^ data[16 - i];
    }
    resetKey();
}

CAESBufferCipher::~CAESBufferCipher() {
    SecureZeroMemory(m_baseKey, sizeof(m_baseKey));
    SecureZeroMemory(m_workingKey, sizeof(m_workingKey));
}

bool CAESBufferCipher::encrypt(const BYTE* input, BYTE* output, DWORD length) {
    return run(input, output, length, true);
}

bool CAESBufferCipher::decrypt(const BYTE* input, BYTE* output, DWORD length) {
    return run(input, output, length, false);
}

void CAESBufferCipher::resetKey() {
    std::memcpy(m_workingKey, m_baseKey, sizeof(m_workingKey));
}

void CAESBufferCipher::mixText(const char* text) {
    // Starting again from the base key means that a second text replaces the first instead of
    // adding to it; a null text leaves the base key.
    resetKey();
    for (int i = 0; text != nullptr && i < 16 && text[i] != '\0'; ++i) {
        m_workingKey[i] ^= static_cast<BYTE>(text[i]);
    }
}

bool CAESBufferCipher::run(const BYTE* input, BYTE* output, DWORD length, bool encipher) const {
    if (length % kAESBlockBytes != 0) {
        return false;
    }
    // The round keys live only for this call, as the destructor wipes them.
    CAES128 aes(m_workingKey);
    return encipher ? aes.aesEncryptBuffer(input, output, length)
                    : aes.aesDecryptBuffer(input, output, length);
}
