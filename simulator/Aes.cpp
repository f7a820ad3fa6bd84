/*
 * Runs AES-128 in place over the whole blocks of a buffer through one routine for both directions,
 * which opens a CNG provider, sets ECB mode, makes a key handle and releases both handles again.
 */
#include "simulator/Aes.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace simulator {
namespace {

constexpr ULONG kBlock = 16;

bool Run(const uint8_t* key, uint8_t* data, size_t length, bool encrypt) {
    // Rounds down: 40 bytes give 32, and the last 8 stay untouched. Less than one block succeeds
    // without opening the provider.
    const ULONG whole = ULONG(length / kBlock * kBlock);
    if (whole == 0)
        return true;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)))
        return false;
    bool ok = false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    // The cipher reads from this copy and writes into data. The copy can hold plaintext, so it is
    // wiped below before its memory is freed.
    std::vector<uint8_t> input(data, data + whole);
    if (BCRYPT_SUCCESS(::BCryptSetProperty(
            algorithm, BCRYPT_CHAINING_MODE,
            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
            sizeof(BCRYPT_CHAIN_MODE_ECB), 0)) &&
        BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(algorithm, &handle, nullptr, 0,
                                                    const_cast<PUCHAR>(key), kBlock, 0))) {
        ULONG done = 0;
        NTSTATUS status = encrypt ? ::BCryptEncrypt(handle, input.data(), whole, nullptr, nullptr,
                                                    0, data, whole, &done, 0)
                                  : ::BCryptDecrypt(handle, input.data(), whole, nullptr, nullptr,
                                                    0, data, whole, &done, 0);
        ok = BCRYPT_SUCCESS(status) && done == whole;
        ::BCryptDestroyKey(handle);
    }
    ::SecureZeroMemory(input.data(), input.size());
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return ok;
}

} // namespace

bool AesEcbDecrypt(const uint8_t* key, uint8_t* data, size_t length) {
    return Run(key, data, length, false);
}

bool AesEcbEncrypt(const uint8_t* key, uint8_t* data, size_t length) {
    return Run(key, data, length, true);
}

} // namespace simulator
