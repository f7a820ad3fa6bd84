// The secure session of the library against the simulated device, through the seam: the
// messages recomputed with the simulator's arithmetic and key, each step failing, the
// device key refused, the random generator failing, and the lock.
#include "simulator/TestKey.h"
#include "source/access/DeviceHandle.h"
#include "source/crypto/SecureSession.h"
#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <vector>

namespace {

using namespace sessiontest;

const std::vector<int> kHandshake = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};

std::vector<int> HandshakeUpTo(int last) {
    std::vector<int> codes;
    for (int code : kHandshake) {
        if (code > last)
            break;
        codes.push_back(code);
    }
    return codes;
}

std::string LockName(const std::string& serial) {
    return "__PKT_SDK_SECURE_SESSION_LOCK__" + serial;
}

struct KeyCase {
    const char* firmware;
    const char* publicExponent;
    const char* privateExponent;
};

class WholeSession : public ::testing::TestWithParam<KeyCase> {};

TEST_P(WholeSession, AgreesOnTheKeyThatTheMessagesGive) {
    PluggedDevice device(SessionDevice(NewSerial("WHOLE"), GetParam().firmware, 0));
    ASSERT_TRUE(device.Ready());
    RandomRecorder hostRandom;
    DeviceRandomRecorder deviceRandom;
    MessageRecorder messages(device.Serial());
    CSecureSession session(device.Object());
    EXPECT_EQ(session.sessionKey(), nullptr);
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    ASSERT_TRUE(session.open(handle));
    EXPECT_FALSE(MutexIsFree(LockName(device.Serial())));

    const BigNumber n = BigNumber::FromHex(simulator::kTestModulus);
    const BigNumber e = BigNumber::FromHex(GetParam().publicExponent);
    const BigNumber d = BigNumber::FromHex(GetParam().privateExponent);
    // 1: the device's key out, a full 512-bit odd host modulus in.
    EXPECT_EQ(Number(messages.Last(0x101).in), n);
    const BigNumber hostModulus = Number(messages.Last(0x102).out);
    EXPECT_EQ(hostModulus.BitLength(), 512u);
    EXPECT_TRUE(hostModulus.Bit(0));
    // 2: the challenge is the fresh 63 random bytes and a zero; the device signed it.
    const Bytes challenge = messages.Last(0x103).out;
    ASSERT_EQ(challenge.size(), 64u);
    EXPECT_EQ(Bytes(challenge.begin(), challenge.begin() + 63), hostRandom.LastDraw(63));
    EXPECT_EQ(challenge[63], 0);
    EXPECT_EQ(PowMod(messages.Last(0x104).in, e, n), Number(challenge));
    // 3: the host signed the device's challenge with the key of its modulus.
    EXPECT_EQ(PowMod(messages.Last(0x106).out, e, hostModulus), Number(messages.Last(0x105).in));
    // 4: the host secret (below 2^511) reached the device under N, the device's share came
    // back under the host modulus, and the key is the one XOR the other.
    Bytes secret = hostRandom.LastDraw(64);
    ASSERT_EQ(secret.size(), 64u);
    secret[63] &= 0x7F;
    EXPECT_EQ(PowMod(messages.Last(0x107).out, d, n), Number(secret));
    Bytes share = deviceRandom.Draw(1);
    ASSERT_EQ(share.size(), 64u);
    share[63] &= 0x7F;
    EXPECT_EQ(Number(messages.Last(0x108).in), PowMod(share, e, hostModulus));
    Bytes key(64);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = share[i] ^ secret[i];
    ASSERT_NE(session.sessionKey(), nullptr);
    EXPECT_EQ(Bytes(session.sessionKey(), session.sessionKey() + 64), key);

    EXPECT_TRUE(session.close());
    EXPECT_EQ(session.sessionKey(), nullptr);
    EXPECT_TRUE(MutexIsFree(LockName(device.Serial())));
    std::vector<int> expected = kHandshake;
    expected.push_back(0x109);
    EXPECT_EQ(device.SentCodes(), expected);
    // Closed: a second close sends nothing.
    EXPECT_FALSE(session.close());
    EXPECT_EQ(device.SentCodes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Exponents, WholeSession,
                         ::testing::Values(KeyCase{"4.70", "3", simulator::kTestPrivateExponent3},
                                           KeyCase{"4.20", "10001",
                                                   simulator::kTestPrivateExponent65537}));

// Opens a session on the device; the handle stays open for the test.
struct Attempt {
    explicit Attempt(PluggedDevice& device) : handle(device.Descriptor()) {
        handle.Open(DeviceKind::kDevice, -1);
    }
    CDeviceHandle handle;
};

class FailingStep : public ::testing::TestWithParam<int> {};

TEST_P(FailingStep, EndsTheAttemptThere) {
    PluggedDevice device(SessionDevice(NewSerial("STEP"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    device.AddFault("kind=fail v=" + std::to_string(GetParam()) + " sense=5/26/00");
    CSecureSession session(device.Object());
    Attempt attempt(device);
    EXPECT_FALSE(session.open(attempt.handle));
    EXPECT_FALSE(session.isEstablished());
    EXPECT_EQ(session.sessionKey(), nullptr);
    EXPECT_TRUE(MutexIsFree(LockName(device.Serial())));
    EXPECT_EQ(device.SentCodes(), HandshakeUpTo(GetParam()));
    EXPECT_FALSE(session.close()); // never established: nothing is sent
    EXPECT_EQ(device.SentCodes(), HandshakeUpTo(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Commands, FailingStep, ::testing::ValuesIn(kHandshake));

struct BadAnswer {
    int byte;
    bool opens;
};

class ChallengeAnswer : public ::testing::TestWithParam<BadAnswer> {};

// The device's answer must give back bytes 0 to 62 of the challenge; byte 63 is not compared.
TEST_P(ChallengeAnswer, IsComparedInBytes0To62) {
    PluggedDevice device(SessionDevice(NewSerial("ANSWER"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    device.AddFault("kind=badanswer v=0x104 byte=" + std::to_string(GetParam().byte));
    CSecureSession session(device.Object());
    Attempt attempt(device);
    EXPECT_EQ(session.open(attempt.handle), GetParam().opens);
    EXPECT_EQ(session.isEstablished(), GetParam().opens);
    if (!GetParam().opens) {
        EXPECT_EQ(device.SentCodes(), HandshakeUpTo(0x104));
    }
}

INSTANTIATE_TEST_SUITE_P(Bytes, ChallengeAnswer,
                         ::testing::Values(BadAnswer{0, false}, BadAnswer{62, false},
                                           BadAnswer{63, true}));

struct KeyShape {
    const char* name;
    const char* modulus;
};

class DeviceKey : public ::testing::TestWithParam<KeyShape> {};

// A key that is not a full 512-bit odd modulus goes no further than 0x101.
TEST_P(DeviceKey, ThatIsNoFullOddModulusIsRefused) {
    simulator::DeviceConfig config = SessionDevice(NewSerial("BADKEY"), "4.70", 0);
    config.modulus = GetParam().modulus;
    PluggedDevice device(config);
    ASSERT_TRUE(device.Ready());
    CSecureSession session(device.Object());
    Attempt attempt(device);
    EXPECT_FALSE(session.open(attempt.handle));
    EXPECT_EQ(session.sessionKey(), nullptr);
    EXPECT_EQ(device.SentCodes(), std::vector<int>{0x101});
    EXPECT_TRUE(MutexIsFree(LockName(device.Serial())));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DeviceKey,
    ::testing::Values(
        // the test key, even
        KeyShape{"Even", "a893c312152410b46cfd77793f6580f71ecb7626f0e72e74c81b978926c52be6"
                         "0c8240e786a8c255e6cf949049953c7717031f49477e9ec46bc0fb40569f7622"},
        // the test key with bit 511 clear
        KeyShape{"TopBitClear", "2893c312152410b46cfd77793f6580f71ecb7626f0e72e74c81b978926c52be6"
                                "0c8240e786a8c255e6cf949049953c7717031f49477e9ec46bc0fb40569f7623"},
        KeyShape{"Zero", "0"}),
    [](const ::testing::TestParamInfo<KeyShape>& info) { return std::string(info.param.name); });

struct RandomFailure {
    const char* name;
    DWORD size;   // the draw that fails; 0: the first draw, the host key's
    int lastSent; // 0: nothing is sent
};

class RandomGenerator : public ::testing::TestWithParam<RandomFailure> {};

// Nothing weaker stands in for a failed random generator: the session is not established.
TEST_P(RandomGenerator, ThatFailsLeavesNoSession) {
    PluggedDevice device(SessionDevice(NewSerial("RANDOM"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    RandomRecorder random;
    if (GetParam().size == 0)
        random.FailFirstDraw();
    else
        random.FailDrawsOf(GetParam().size);
    CSecureSession session(device.Object());
    Attempt attempt(device);
    EXPECT_FALSE(session.open(attempt.handle));
    EXPECT_EQ(session.sessionKey(), nullptr);
    EXPECT_GT(random.Draws(), 0u);
    EXPECT_EQ(device.SentCodes(), HandshakeUpTo(GetParam().lastSent));
    EXPECT_TRUE(MutexIsFree(LockName(device.Serial())));
}

INSTANTIATE_TEST_SUITE_P(Draws, RandomGenerator,
                         ::testing::Values(RandomFailure{"HostKey", 0, 0},
                                           RandomFailure{"Challenge", 63, 0x102},
                                           RandomFailure{"Secret", 64, 0x106}),
                         [](const ::testing::TestParamInfo<RandomFailure>& info) {
                             return std::string(info.param.name);
                         });

// A lock that cannot be taken (its name is held by an object of another kind) ends the open
// before anything is sent.
TEST(SecureSession, WithoutItsLockSendsNothing) {
    PluggedDevice device(SessionDevice(NewSerial("NOLOCK"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    HANDLE squatter = ::CreateEventA(nullptr, TRUE, FALSE, LockName(device.Serial()).c_str());
    ASSERT_NE(squatter, nullptr);
    {
        CSecureSession session(device.Object());
        Attempt attempt(device);
        EXPECT_FALSE(session.open(attempt.handle));
        EXPECT_EQ(session.sessionKey(), nullptr);
    }
    ::CloseHandle(squatter);
    EXPECT_TRUE(device.SentCodes().empty());
}

bool Contains(const BYTE* storage, size_t size, const Bytes& secret) {
    return std::search(storage, storage + size, secret.begin(), secret.end()) != storage + size;
}

// The session key leaves the object's memory when the session ends.
TEST(SecureSession, CloseWipesTheSessionKey) {
    PluggedDevice device(SessionDevice(NewSerial("WIPE"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    alignas(CSecureSession) BYTE storage[sizeof(CSecureSession)] = {};
    auto* session = new (storage) CSecureSession(device.Object());
    Attempt attempt(device);
    ASSERT_TRUE(session->open(attempt.handle));
    const Bytes key(session->sessionKey(), session->sessionKey() + 64);
    ASSERT_TRUE(Contains(storage, sizeof storage, key));
    EXPECT_TRUE(session->close());
    EXPECT_FALSE(Contains(storage, sizeof storage, Bytes(key.begin(), key.begin() + 16)));
    session->~CSecureSession();
}

// When the device refuses to end the session, it stays established with its lock; the
// object's end releases the lock and wipes the key all the same.
TEST(SecureSession, ThatTheDeviceWillNotEndReleasesItsLockWhenDestroyed) {
    PluggedDevice device(SessionDevice(NewSerial("NOEND"), "4.70", 0));
    ASSERT_TRUE(device.Ready());
    alignas(CSecureSession) BYTE storage[sizeof(CSecureSession)] = {};
    auto* session = new (storage) CSecureSession(device.Object());
    Bytes key;
    {
        Attempt attempt(device);
        ASSERT_TRUE(session->open(attempt.handle));
        key.assign(session->sessionKey(), session->sessionKey() + 16);
        device.AddFault("kind=fail v=0x109 when=always sense=5/26/00");
        EXPECT_FALSE(session->close());
        EXPECT_TRUE(session->isEstablished());
        EXPECT_NE(session->sessionKey(), nullptr);
        EXPECT_FALSE(MutexIsFree(LockName(device.Serial())));
    }
    session->~CSecureSession();
    EXPECT_TRUE(MutexIsFree(LockName(device.Serial())));
    EXPECT_FALSE(Contains(storage, sizeof storage, key));
    std::vector<int> expected = kHandshake;
    expected.insert(expected.end(), {0x109, 0x109}); // close, and once more at the end
    EXPECT_EQ(device.SentCodes(), expected);
}

} // namespace
