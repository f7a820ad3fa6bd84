#include "simulator/Password.h"

#include <windows.h>
#include <wincrypt.h>

#include "simulator/Bytes.h"
#include "simulator/Sha256.h"

namespace simulator {
namespace {

Bytes RandomSalt() {
    Bytes salt(16, 0);
    HCRYPTPROV provider = 0;
    if (::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL,
                               CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        ::CryptGenRandom(provider, DWORD(salt.size()), salt.data());
        ::CryptReleaseContext(provider, 0);
    }
    return salt;
}

std::string Digest(const Bytes& salt, const uint8_t block[16]) {
    Bytes input(salt);
    input.insert(input.end(), block, block + 16);
    auto digest = Sha256(input.data(), input.size());
    for (int round = 0; round < 999; ++round) {
        Bytes next(digest.begin(), digest.end());
        next.insert(next.end(), salt.begin(), salt.end());
        digest = Sha256(next.data(), next.size());
    }
    return Hex(digest.data(), digest.size());
}

} // namespace

PasswordDigest DigestPassword(const uint8_t block[16]) {
    Bytes salt = RandomSalt();
    return {Hex(salt.data(), salt.size()), Digest(salt, block)};
}

bool PasswordMatches(const PasswordDigest& stored, const uint8_t block[16]) {
    Bytes salt;
    if (stored.digest.empty() || !ParseHex(stored.salt, salt))
        return false;
    return Digest(salt, block) == stored.digest;
}

} // namespace simulator
