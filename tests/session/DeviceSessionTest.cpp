// The device's side of the session on its own: its AES against FIPS-197, and its rules
// (order, arming, the end and its wipe, a new arrival, another process), driven with a host
// of the test's own that uses the simulator's test key.
#include "simulator/Aes.h"
#include "simulator/Session.h"
#include "simulator/TestKey.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/session/SessionFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace sessiontest;

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

TEST(DeviceAes, MatchesFips197AndEnciphersEachBlockByItself) {
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    const Bytes cipher = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
    Bytes data = plain;
    data.insert(data.end(), plain.begin(), plain.end());
    data.push_back(0x5A); // a tail outside the whole blocks stays as it is
    ASSERT_TRUE(simulator::AesEcbEncrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), cipher);
    EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 32), cipher);
    EXPECT_EQ(data[32], 0x5A);
    ASSERT_TRUE(simulator::AesEcbDecrypt(key.data(), data.data(), data.size()));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), plain);
    EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 32), plain);
}

// A host of the test's own: the simulator's test key stands in for the host's key pair.
class TestHost {
public:
    explicit TestHost(PluggedDevice& device)
        : m_device(device), m_n(BigNumber::FromHex(simulator::kTestModulus)),
          m_d(BigNumber::FromHex(simulator::kTestPrivateExponent3)), m_e(BigNumber::FromHex("3")) {}

    // Sends the command with the data the handshake wants; true when the device took it.
    bool Step(uint16_t code) {
        simulator::Reply reply;
        switch (code) {
        case 0x101:
        case 0x104:
        case 0x105:
        case 0x108:
            reply = m_device.Execute(code, {}, 64);
            m_in[code] = reply.dataIn;
            break;
        case 0x102:
            reply = m_device.Execute(code, Value(m_n));
            break;
        case 0x103:
            reply = m_device.Execute(code, Challenge());
            break;
        case 0x106:
            reply = m_device.Execute(code, Value(PowMod(m_in[0x105], m_d, m_n)));
            break;
        case 0x107:
            reply = m_device.Execute(code, Value(PowMod(Secret(), m_e, m_n)));
            break;
        default:
            reply = m_device.Execute(code);
        }
        return reply.outcome == simulator::Outcome::Good;
    }
    bool Run(const std::vector<uint16_t>& codes) {
        for (uint16_t code : codes) {
            if (!Step(code))
                return false;
        }
        return true;
    }
    bool Establish() { return Run({0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}); }
    // The agreed key: the device's share, opened with the host key, XOR the secret.
    Bytes Key() {
        Bytes share = Value(PowMod(m_in[0x108], m_d, m_n)), secret = Secret(), key(64);
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = share[i] ^ secret[i];
        return key;
    }
    simulator::Reply Switch(const std::string& password) {
        Bytes data = PasswordBlock(password);
        EXPECT_TRUE(simulator::AesEcbEncrypt(Key().data(), data.data(), data.size()));
        return m_device.Execute(0x42, data);
    }

private:
    static Bytes Challenge() {
        Bytes c(64, 0x3C);
        c[63] = 0;
        return c;
    }
    static Bytes Secret() {
        Bytes s(64, 0xA5);
        s[63] = 0x25;
        return s;
    }

    PluggedDevice& m_device;
    BigNumber m_n, m_d, m_e;
    std::map<uint16_t, Bytes> m_in;
};

TEST(DeviceSession, ArmedDeciphersTheNextProtectedCommandOnly) {
    PluggedDevice device(SessionDevice(NewSerial("ARMED"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("hushvault-key");
    TestHost host(device);
    ASSERT_TRUE(host.Establish());
    EXPECT_EQ(device.State().sessionPhase, uint32_t(simulator::kSessionEstablished));
    // Established but not armed: in session mode 1 the command is refused.
    EXPECT_EQ(host.Switch("hushvault-key").senseCode, 0x26);
    ASSERT_TRUE(host.Step(0x352));
    EXPECT_EQ(host.Switch("hushvault-key").outcome, simulator::Outcome::Good);
    EXPECT_TRUE(device.State().secureVisible);
    EXPECT_EQ(device.State().sessionPhase, uint32_t(simulator::kSessionEstablished));
    EXPECT_EQ(host.Switch("hushvault-key").senseCode, 0x26); // the arming is spent
    ASSERT_TRUE(host.Step(0x352));                           // and can be renewed
    EXPECT_EQ(host.Switch("").outcome, simulator::Outcome::Good);
    EXPECT_FALSE(device.State().secureVisible);
}

struct OrderCase {
    const char* name;
    std::vector<uint16_t> before; // sent in order first
    uint16_t outOfOrder;
};

class SessionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SessionOrder, ACommandOutOfOrderFailsAndGoesIdle) {
    PluggedDevice device(SessionDevice(NewSerial("ORDER"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    TestHost host(device);
    ASSERT_TRUE(host.Run(GetParam().before));
    EXPECT_FALSE(host.Step(GetParam().outOfOrder));
    EXPECT_EQ(device.State().sessionPhase, uint32_t(simulator::kSessionIdle));
    EXPECT_FALSE(simulator::HoldsSessionValues(device.Serial()));
    // Idle: only a new 0x102 starts again.
    EXPECT_FALSE(host.Step(0x103));
    EXPECT_TRUE(host.Run({0x102, 0x103, 0x104}));
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SessionOrder,
    ::testing::Values(
        OrderCase{"ChallengeFirst", {}, 0x103},
        OrderCase{"AnswerBeforeChallenge", {0x101, 0x102}, 0x104},
        OrderCase{"SkippedDeviceChallenge", {0x101, 0x102, 0x103, 0x104}, 0x106},
        OrderCase{"ArmedBeforeKey", {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}, 0x352},
        OrderCase{"ChallengeWhenEstablished",
                  {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108},
                  0x103}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(DeviceSession, EndWipesTheValues) {
    PluggedDevice device(SessionDevice(NewSerial("WIPE"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    TestHost host(device);
    ASSERT_TRUE(host.Establish());
    ASSERT_TRUE(host.Step(0x352));
    EXPECT_TRUE(simulator::HoldsSessionValues(device.Serial()));
    EXPECT_TRUE(host.Step(0x109));
    EXPECT_FALSE(simulator::HoldsSessionValues(device.Serial()));
    EXPECT_EQ(device.State().sessionPhase, uint32_t(simulator::kSessionIdle));
    EXPECT_FALSE(host.Step(0x352));
    EXPECT_TRUE(host.Step(0x109)); // good even when idle
}

TEST(DeviceSession, DoesNotOutliveAnArrival) {
    PluggedDevice device(SessionDevice(NewSerial("REPLUG"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    TestHost host(device);
    ASSERT_TRUE(host.Establish());
    std::string error;
    simulator::Machine machine(MachineFolder());
    ASSERT_TRUE(machine.Unplug(device.Serial(), error)) << error;
    ASSERT_TRUE(machine.Plug(device.Serial(), error)) << error;
    EXPECT_FALSE(host.Step(0x352));
}

// The child's half: its protected command finds no armed session, and it leaves the
// parent's alone.
TEST(ChildRole, DISABLED_SendsAProtectedSwitch) {
    std::string serial = ChildArgument();
    simulator::DeviceConfig config;
    ASSERT_TRUE(simulator::Device(simulator::Machine(MachineFolder()), serial).ReadConfig(config));
    PluggedDevice device(config, PluggedDevice::Plug::Already);
    simulator::Reply reply = device.Execute(0x42, PasswordBlock("hushvault-key"));
    ASSERT_EQ(reply.outcome, simulator::Outcome::Check);
    ASSERT_EQ(reply.senseCode, 0x26);
    EXPECT_EQ(device.State().sessionPhase, uint32_t(simulator::kSessionArmed));
}

TEST(DeviceSession, AnotherProcessSeesItIdle) {
    PluggedDevice device(SessionDevice(NewSerial("OTHER"), "4.70", 1));
    ASSERT_TRUE(device.Ready());
    device.SetPassword("hushvault-key");
    TestHost host(device);
    ASSERT_TRUE(host.Establish());
    ASSERT_TRUE(host.Step(0x352));
    CChildProcess child("SendsAProtectedSwitch", device.Serial());
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.Wait(), 0u);
    // The child's command was refused before it reached the side switch.
    EXPECT_FALSE(device.State().secureVisible);
    EXPECT_EQ(host.Switch("hushvault-key").outcome, simulator::Outcome::Good);
    EXPECT_TRUE(device.State().secureVisible);
}

} // namespace
