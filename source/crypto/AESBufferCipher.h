#pragma once
// AES-128 over whole buffers of 16-byte blocks under a key built from a device's 17-byte
// serial field, optionally mixed with a text. The hidden area deciphers its entries with it.
#include <windows.h>

class CAESBufferCipher {
public:
    // Base key byte i = data[i] XOR data[16 - i]: data is the 16-character serial and its
    // terminating zero. The working key starts equal to the base key.
    explicit CAESBufferCipher(const BYTE* data);
    virtual ~CAESBufferCipher();
    CAESBufferCipher(const CAESBufferCipher&) = delete;
    CAESBufferCipher& operator=(const CAESBufferCipher&) = delete;

    // False, with nothing written, when length is not a whole number of blocks; block k of
    // the input goes to block k of the output.
    virtual bool encrypt(const BYTE* input, BYTE* output, DWORD length);
    virtual bool decrypt(const BYTE* input, BYTE* output, DWORD length);
    // Working key = base key.
    virtual void resetKey();
    // Working key = base key XOR the text's first 16 bytes, zero-padded.
    virtual void mixText(const char* text);

private:
    bool run(const BYTE* input, BYTE* output, DWORD length, bool encipher) const;

    BYTE m_baseKey[16];
    BYTE m_workingKey[16];
};
