/*
 * Checks platform::GenRandom with the system generator, with a repeatable test source and with a
 * source that fails. A test source serves the draws until its scoped object is destroyed.
 */
#include "platform/Random.h"

#include "tests/crypto/CryptoTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Random, SystemGeneratorFillsEveryCallAnew) {
    std::vector<BYTE> first(64, 0), second(64, 0);
    ASSERT_TRUE(platform::GenRandom(first.data(), DWORD(first.size())));
    ASSERT_TRUE(platform::GenRandom(second.data(), DWORD(second.size())));
    EXPECT_NE(first, std::vector<BYTE>(64, 0));
    EXPECT_NE(first, second);
}

TEST(Random, TestSourceFixesTheStreamUntilRemoved) {
    std::vector<BYTE> a(40), b(40);
    {
        crypto_test::ScopedRandomSource fixed(crypto_test::XorshiftStream(7));
        ASSERT_TRUE(platform::GenRandom(a.data(), DWORD(a.size())));
    }
    {
        crypto_test::ScopedRandomSource fixed(crypto_test::XorshiftStream(7));
        ASSERT_TRUE(platform::GenRandom(b.data(), 16));
        // Drawing 16 and then 24 bytes must continue one stream and so equal the single draw of
        // 40.
        ASSERT_TRUE(platform::GenRandom(b.data() + 16, 24));
    }
    EXPECT_EQ(a, b);
    // Both scopes have ended, so this draw no longer repeats the fixed stream.
    ASSERT_TRUE(platform::GenRandom(b.data(), DWORD(b.size())));
    EXPECT_NE(a, b);
}

TEST(Random, AFailedDrawLeavesNoPartialBytes) {
    crypto_test::ScopedRandomSource failing([](void* buffer, DWORD size) {
        // Half of the buffer, 16 of 32 bytes, is written before the failure; neither these nor the
        // old 0xEE may remain.
        std::fill_n(static_cast<BYTE*>(buffer), size / 2, 0x77);
        return false;
    });
    std::vector<BYTE> buffer(32, 0xEE);
    EXPECT_FALSE(platform::GenRandom(buffer.data(), DWORD(buffer.size())));
    EXPECT_EQ(buffer, std::vector<BYTE>(32, 0));
}

} // namespace
