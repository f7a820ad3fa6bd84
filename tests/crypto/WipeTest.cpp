/*
 * Checks that destroyed objects leave no key or password in their memory. StorageAfterDestruction
 * builds the object inside an array it owns, so the bytes can still be read once the destructor
 * has run, and Contains searches them. Tests look for the first 8 bytes of a secret, so a partial
 * remnant is found too.
 */
#include "source/crypto/AES128.h"
#include "source/crypto/AESBufferCipher.h"
#include "source/storage/PartitionDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Builds a T in zeroed storage of its own, lets make put a secret into it, destroys it and
// returns what the storage then holds.
template <typename T, typename Make> std::vector<BYTE> StorageAfterDestruction(Make make) {
    // Zeroed first, so a secret found later can only have come from the object.
    alignas(T) BYTE storage[sizeof(T)] = {};
    T* object = make(storage);
    object->~T();
    return std::vector<BYTE>(storage, storage + sizeof(T));
}

bool Contains(const std::vector<BYTE>& storage, const BYTE* secret, size_t size) {
    return std::search(storage.begin(), storage.end(), secret, secret + size) != storage.end();
}

const BYTE kKey[17] = "K3y!m4teri4l-16b";

TEST(Wipe, AesScheduleIsGoneAfterDestruction) {
    std::vector<BYTE> storage =
        StorageAfterDestruction<CAES128>([](BYTE* at) { return new (at) CAES128(kKey); });
    // Both schedules hold the key itself as round key 0, in 32-bit words.
    BYTE keyWords[16];
    for (int i = 0; i < 16; ++i) {
        // Reverses the bytes within each group of four, as a big-endian word lies in little-endian
        // memory: i = 0 takes kKey[3], i = 5 takes kKey[6].
        keyWords[i] = kKey[(i & ~3) + 3 - (i & 3)];
    }
    EXPECT_FALSE(Contains(storage, keyWords, 8));
    EXPECT_FALSE(Contains(storage, kKey, 8));
}

TEST(Wipe, BufferCipherKeysAreGoneAfterDestruction) {
    std::vector<BYTE> storage = StorageAfterDestruction<CAESBufferCipher>([](BYTE* at) {
        auto* cipher = new (at) CAESBufferCipher(kKey);
        cipher->mixText("mixed in");
        return cipher;
    });
    BYTE base[16];
    for (int i = 0; i < 16; ++i) {
        // The second index runs from 16 down to 1, so kKey needs its terminating zero: base[0] is
        // kKey[0] unchanged, base[1] is kKey[1] ^ kKey[15].
        base[i] = kKey[i] ^ kKey[16 - i];
    }
    EXPECT_FALSE(Contains(storage, base, 8));
}

TEST(Wipe, DescriptorPasswordIsGoneAfterDestruction) {
    const char password[] = "hushvault-secret";
    std::vector<BYTE> storage =
        StorageAfterDestruction<CRemovablePartitionDescriptor>([&](BYTE* at) {
            auto* descriptor = new (at) CRemovablePartitionDescriptor();
            descriptor->setPassword(password);
            return descriptor;
        });
    EXPECT_FALSE(Contains(storage, reinterpret_cast<const BYTE*>(password), 8));
}

} // namespace
