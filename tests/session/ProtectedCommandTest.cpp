// Password-carrying commands in session mode 1: the payload enciphered with the session key
// (recomputed from the messages and the simulator's own AES), the device's verdict on right
// and wrong passwords, and the cases in which nothing protected is sent.
#include "simulator/Aes.h"
#include "source/base/ResultCodes.h"
#include "simulator/Session.h"
#include "source/access/DeviceHandle.h"
#include "source/crypto/ProtectedCommand.h"
#include "source/commands/VendorCommands.h"
#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace sessiontest;

const std::vector<int> kHandshake = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108};

// Builds the full list of codes expected when a session is opened: 0x360, the eight handshake
// codes, then the given ones. InSession({0x352, 0x109}) has eleven entries.
std::vector<int> InSession(std::vector<int> codes) {
    std::vector<int> all = {0x360};
    all.insert(all.end(), kHandshake.begin(), kHandshake.end());
    all.insert(all.end(), codes.begin(), codes.end());
    return all;
}

// The session key as the test recomputes it: the device's share XOR the host secret, both
// from the random streams.
Bytes SessionKey(const RandomRecorder& host, const DeviceRandomRecorder& device) {
    Bytes secret = host.LastDraw(64), share = device.Draw(1);
    // An empty result means that a recorder did not see the expected 64-byte draw; the callers
    // stop on it by asserting a size of 64.
    if (secret.size() != 64 || share.size() != 64)
        return {};
    // Only the low seven bits of byte 63 count in either value, so a drawn 0xFF enters the XOR as
    // 0x7F. Without this the recomputed key would be wrong whenever just one of the two draws has
    // the top bit set.
    secret[63] &= 0x7F;
    share[63] &= 0x7F;
    Bytes key(64);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = share[i] ^ secret[i];
    return key;
}

// Takes plain by value, so the caller's block stays readable for later comparisons.
Bytes Enciphered(const Bytes& key, Bytes plain) {
    EXPECT_TRUE(simulator::AesEcbEncrypt(key.data(), plain.data(), plain.size()));
    return plain;
}

// An empty range counts as all zero too.
bool AllZero(const unsigned char* data, std::uint32_t length) {
    return std::all_of(data, data + length, [](unsigned char b) { return b == 0; });
}

struct SwitchCase {
    const char* name;
    const char* password;
    // Whether the secure area is expected to be visible afterwards; it also decides the expected
    // count of wrong attempts, 0 or 1.
    bool opens;
};

class ProtectedSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(ProtectedSwitch, TravelsEncipheredWithTheSessionKey) {
    // Firmware 4.70 with session mode 1 is a pair for which the command travels in a session;
    // PlainCommand covers pairs for which it does not.
    PluggedDevice device(SessionDevice(NewSerial("SWITCH"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("hushvault-key");
    // The recorders must exist before the command runs, because the session key is recomputed from
    // what they saw.
    RandomRecorder hostRandom;
    DeviceRandomRecorder deviceRandom;
    MessageRecorder messages(device.Serial());
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);

    const Bytes block = PasswordBlock(GetParam().password);
    CSwitchSideCmd command(block.data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, command), result::kOk);
    EXPECT_TRUE(AllZero(command.getData(), command.getDataLength())); // no password left

    EXPECT_EQ(device.SentCodes(), InSession({0x352, 0x42, 0x109}));
    const Bytes key = SessionKey(hostRandom, deviceRandom);
    ASSERT_EQ(key.size(), 64u);
    const Bytes sent = messages.Last(0x42).out;
    // Of the 64 bytes agreed on, the first 16 are the AES key. The block is compared after the
    // command's own buffer has been cleared, so the two must be separate memory.
    EXPECT_EQ(sent, Enciphered(Bytes(key.begin(), key.begin() + 16), block));
    EXPECT_NE(sent, block);
    // The wrong password is acknowledged too; the device keeps the area closed and counts it.
    simulator::DeviceState state = device.State();
    EXPECT_EQ(state.secureVisible, GetParam().opens);
    EXPECT_EQ(state.wrongAttempts, GetParam().opens ? 0u : 1u);
    EXPECT_FALSE(simulator::HoldsSessionValues(device.Serial())); // ended and wiped
}

// The wrong password differs from the right one in its last letter alone, so a comparison that
// ignored the end would show up here.
INSTANTIATE_TEST_SUITE_P(Passwords, ProtectedSwitch,
                         ::testing::Values(SwitchCase{"Right", "hushvault-key", true},
                                           SwitchCase{"Wrong", "hushvault-kez", false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.name);
                         });

// Three blocks, each enciphered by itself: a chained mode would not open with the new one.
TEST(ProtectedCommand, ChangesThePasswordInThreeBlocks) {
    PluggedDevice device(SessionDevice(NewSerial("CHANGE"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("old-password");
    RandomRecorder hostRandom;
    DeviceRandomRecorder deviceRandom;
    MessageRecorder messages(device.Serial());
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    const Bytes oldBlock = PasswordBlock("old-password"), newBlock = PasswordBlock("new-password");
    // The two 16-byte passwords make a payload of 48 bytes, which is three AES blocks.
    CChangePasswordCmd change(16, oldBlock.data(), 16, newBlock.data());
    ASSERT_EQ(change.getDataLength(), 48u);
    // Copied before the run, since the command's buffer does not keep the plain bytes:
    // ProtectedSwitch finds it zeroed afterwards.
    const Bytes plain(change.getData(), change.getData() + 48);
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, change), result::kOk);
    const Bytes key = SessionKey(hostRandom, deviceRandom);
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(messages.Last(0x4B).out, Enciphered(Bytes(key.begin(), key.begin() + 16), plain));

    // Opening with the new password shows that the device deciphered the change correctly. This
    // run has a session of its own with new random values, so it comes after the first key has
    // been recomputed and used.
    CSwitchSideCmd open(newBlock.data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, open), result::kOk);
    EXPECT_TRUE(device.State().secureVisible);
}

// A failed secure-mode command means no session: the protected command is not sent.
TEST(ProtectedCommand, IsNotSentWhenSecureModeFails) {
    PluggedDevice device(SessionDevice(NewSerial("NOARM"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("hushvault-key");
    // The handshake itself succeeds and only 0x352 is refused, which puts the failure between the
    // opened session and the protected command.
    device.AddFault("kind=fail v=0x352 sense=5/26/00");
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    const Bytes block = PasswordBlock("hushvault-key");
    CSwitchSideCmd command(block.data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, command), result::kNoSecureSession);
    // The password is cleared from the buffer on this path as well, although it was never sent.
    EXPECT_TRUE(AllZero(command.getData(), command.getDataLength()));
    // The session that opened is ended all the same.
    EXPECT_EQ(device.SentCodes(), InSession({0x352, 0x109}));
    EXPECT_FALSE(device.State().secureVisible);
}

TEST(ProtectedCommand, IsNotSentWithoutASession) {
    simulator::DeviceConfig config = SessionDevice(NewSerial("NOKEY"), "4.70", 1);
    // With this modulus configured in the device, the host gives up the handshake right after
    // 0x101.
    config.modulus = "2893c312152410b46cfd77793f6580f71ecb7626f0e72e74c81b978926c52be6"
                     "0c8240e786a8c255e6cf949049953c7717031f49477e9ec46bc0fb40569f7623";
    PluggedDevice device(config);
    ASSERT_TRUE(device.Ready());
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    // The temporary block is gone at the end of this statement, so the constructor has to take the
    // bytes it needs.
    CSwitchSideCmd command(PasswordBlock("anything").data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, command), result::kNoSecureSession);
    // Neither 0x42 nor 0x109 appears: the password stays unsent, and there is no opened session to
    // end.
    EXPECT_EQ(device.SentCodes(), (std::vector<int>{0x360, 0x101}));
}

struct PlainCase {
    const char* name;
    const char* firmware;
    uint32_t sessionMode;
    // The complete list of codes the device should see, so a stray handshake command fails the
    // test as well.
    std::vector<int> codes;
};

class PlainCommand : public ::testing::TestWithParam<PlainCase> {};

// Below firmware 4.3, or in a session mode other than 1, the command goes as it is.
TEST_P(PlainCommand, GoesWithoutASession) {
    PluggedDevice device(
        SessionDevice(NewSerial("PLAIN"), GetParam().firmware, GetParam().sessionMode));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("hushvault-key");
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    CSwitchSideCmd command(PasswordBlock("hushvault-key").data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, command), result::kOk);
    EXPECT_EQ(device.SentCodes(), GetParam().codes);
    EXPECT_TRUE(device.State().secureVisible);
}

INSTANTIATE_TEST_SUITE_P(Devices, PlainCommand,
                         ::testing::Values(PlainCase{"Mode0", "4.70", 0, {0x360, 0x42}},
                                           PlainCase{"Mode2", "4.70", 2, {0x360, 0x42}},
                                           PlainCase{"Firmware42", "4.20", 1, {0x42}}),
                         [](const ::testing::TestParamInfo<PlainCase>& info) {
                             return std::string(info.param.name);
                         });

// Unread capabilities give kFailed rather than kNoSecureSession. The command must not fall back to
// the plain form either, which is why 0x360 is the only code expected.
TEST(ProtectedCommand, FailsWhenTheCapabilitiesCannotBeRead) {
    PluggedDevice device(SessionDevice(NewSerial("NOCAPS"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.AddFault("kind=fail v=0x360");
    CDeviceHandle handle(device.Descriptor());
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    CSwitchSideCmd command(PasswordBlock("anything").data());
    EXPECT_EQ(RunProtectedCommand(device.Object(), handle, command), result::kFailed);
    EXPECT_EQ(device.SentCodes(), std::vector<int>{0x360});
}

} // namespace
