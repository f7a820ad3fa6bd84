#include "simulator/Session.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "simulator/Aes.h"
#include "simulator/TestKey.h"

namespace simulator {
namespace {

constexpr size_t kSize = Session::kValueSize;

// What one process knows of its session with one device.
struct SessionValues {
    Bytes hostModulus, challenge, deviceChallenge, secret, share, key;

    void Wipe() {
        for (Bytes* value : {&hostModulus, &challenge, &deviceChallenge, &secret, &share, &key}) {
            if (!value->empty())
                ::SecureZeroMemory(value->data(), value->size());
            value->clear();
        }
    }
};

std::recursive_mutex g_lock;
std::map<std::string, SessionValues> g_values; // by serial
SessionRandomSource g_random;

// The phase each session command needs and the one it leads to.
struct Step {
    uint16_t code;
    bool anyPhase;
    SessionPhase needs;
    SessionPhase enters;
};

const Step kSteps[] = {
    {0x101, true, kSessionIdle, kSessionIdle},  // answers without a change of phase
    {0x102, true, kSessionIdle, kSessionKeyed}, // restarts the handshake
    {0x103, false, kSessionKeyed, kSessionChallenged},
    {0x104, false, kSessionChallenged, kSessionAnswered},
    {0x105, false, kSessionAnswered, kSessionAsked},
    {0x106, false, kSessionAsked, kSessionProven},
    {0x107, false, kSessionProven, kSessionShared},
    {0x108, false, kSessionShared, kSessionEstablished},
    {0x352, false, kSessionEstablished, kSessionArmed},
    {0x109, true, kSessionIdle, kSessionIdle}};

const Step* StepOf(uint16_t code) {
    for (const Step& step : kSteps) {
        if (step.code == code)
            return &step;
    }
    return nullptr;
}

Bytes ToBytes(const BigNumber& n) {
    Bytes bytes(kSize, 0);
    n.ToLittleEndian(bytes.data(), kSize);
    return bytes;
}

BigNumber FromBytes(const Bytes& bytes) {
    return BigNumber::FromLittleEndian(bytes.data(), std::min(bytes.size(), kSize));
}

BigNumber PublicExponent(const DeviceKey& key) {
    return BigNumber::FromHex(key.publicExponent == 3 ? "3" : "10001");
}

const char* PrivateExponentText(const DeviceConfig& config, bool e3) {
    if (e3)
        return config.privateExponent3.empty() ? kTestPrivateExponent3
                                               : config.privateExponent3.c_str();
    return config.privateExponent65537.empty() ? kTestPrivateExponent65537
                                               : config.privateExponent65537.c_str();
}

// topMask clears the high bits of the last byte: 0 for a value below 2^504, 0x7F for one
// below 2^511.
bool Random(Bytes& value, uint8_t topMask) {
    value.assign(kSize, 0);
    bool ok = g_random ? g_random(value.data(), kSize)
                       : BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, value.data(), ULONG(kSize),
                                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    value[kSize - 1] &= topMask;
    return ok;
}

void Forget(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    auto it = g_values.find(serial);
    if (it != g_values.end()) {
        it->second.Wipe();
        g_values.erase(it);
    }
}

} // namespace

DeviceKey KeyOf(const DeviceConfig& config) {
    const bool e3 = config.Version().AtLeast("4.3");
    DeviceKey key;
    key.modulus = BigNumber::FromHex(config.modulus.empty() ? kTestModulus : config.modulus);
    key.privateExponent = BigNumber::FromHex(PrivateExponentText(config, e3));
    key.publicExponent = e3 ? 3 : 65537;
    return key;
}

Session::Session(const DeviceConfig& config, DeviceState& state)
    : config_(config), state_(state), phase_(kSessionIdle) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    if (state.sessionPid == ::GetCurrentProcessId() && state.sessionPhase != kSessionIdle &&
        g_values.count(config.serial)) {
        phase_ = SessionPhase(state.sessionPhase);
    } else {
        Forget(config.serial); // left from a session that another process or an arrival ended
    }
}

bool Session::IsSessionCommand(uint16_t code) {
    return StepOf(code) != nullptr;
}

void Session::Enter(SessionPhase phase) {
    phase_ = phase;
    state_.sessionPhase = phase;
    state_.sessionPid = ::GetCurrentProcessId();
}

void Session::GoIdle() {
    Forget(config_.serial);
    phase_ = kSessionIdle;
    state_.sessionPhase = kSessionIdle;
    state_.sessionPid = 0;
}

bool Session::Run(uint16_t code, const Bytes& data, Bytes& reply) {
    const Step* step = StepOf(code);
    if (!step || (!step->anyPhase && step->needs != phase_) || code == 0x109) {
        GoIdle(); // out of order, or the end of the session
        return code == 0x109;
    }
    const DeviceKey key = KeyOf(config_);
    if (code == 0x101) {
        reply = ToBytes(key.modulus);
        return true;
    }
    if (key.modulus.IsZero()) {
        GoIdle(); // a configured key no arithmetic can use
        return false;
    }
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    const Bytes value(data.begin(), data.begin() + std::min(data.size(), kSize));
    SessionValues& v = g_values[config_.serial];
    bool ok = true;
    switch (code) {
    case 0x102: {
        v.Wipe();
        v.hostModulus = value;
        BigNumber n = FromBytes(value);
        ok = n.BitLength() == 512 && n.Bit(0); // a modulus the device can work with
        break;
    }
    case 0x103:
        v.challenge = value;
        break;
    case 0x104:
        reply =
            ToBytes(BigNumber::ModExp(FromBytes(v.challenge), key.privateExponent, key.modulus));
        break;
    case 0x105:
        ok = Random(v.deviceChallenge, 0x00); // byte 63 = 0: below the host's modulus
        reply = v.deviceChallenge;
        break;
    case 0x106:
        ok = BigNumber::ModExp(FromBytes(value), PublicExponent(key), FromBytes(v.hostModulus)) ==
             FromBytes(v.deviceChallenge);
        break;
    case 0x107:
        v.secret = ToBytes(BigNumber::ModExp(FromBytes(value), key.privateExponent, key.modulus));
        break;
    case 0x108:
        ok = Random(v.share, 0x7F); // below 2^511
        v.key.assign(kSize, 0);
        for (size_t i = 0; i < kSize; ++i)
            v.key[i] = v.share[i] ^ v.secret[i];
        reply = ToBytes(
            BigNumber::ModExp(FromBytes(v.share), PublicExponent(key), FromBytes(v.hostModulus)));
        break;
    }
    if (!ok) {
        reply.clear();
        GoIdle();
        return false;
    }
    Enter(step->enters);
    return true;
}

bool Session::Unwrap(uint8_t* data, size_t length) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    SessionValues* v = Armed() ? &g_values[config_.serial] : nullptr;
    if (!v || v->key.size() != kSize)
        return false;
    Enter(kSessionEstablished);
    return AesEcbDecrypt(v->key.data(), data, length);
}

void ForgeChallengeAnswer(const DeviceConfig& config, Bytes& answer, uint32_t byte) {
    const DeviceKey key = KeyOf(config);
    if (answer.size() < kSize || byte >= kSize)
        return;
    Bytes image = ToBytes(BigNumber::ModExp(FromBytes(answer), PublicExponent(key), key.modulus));
    for (size_t i = byte; i < kSize && ++image[i] == 0; ++i) {
    }
    Bytes forged = ToBytes(BigNumber::ModExp(FromBytes(image), key.privateExponent, key.modulus));
    std::copy(forged.begin(), forged.end(), answer.begin());
}

void SetSessionRandomForTests(SessionRandomSource source) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    g_random = std::move(source);
}

bool HoldsSessionValues(const std::string& serial) {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    return g_values.count(serial) != 0;
}

} // namespace simulator
