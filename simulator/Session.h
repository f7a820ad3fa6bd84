#pragma once
// The device's side of the secure session. The host and the device prove to each other that
// they hold their RSA private keys, agree on a 64-byte key K, and the host then arms the
// session so that the next protected command (0x41, 0x42, 0x4B) arrives enciphered with
// AES-128-ECB under K's first 16 bytes.
//
// The state file keeps only the phase and the process that owns the session; the values
// (the host's modulus, the challenges, the key shares and K) live in that process's memory
// alone, and any other process finds the session idle. A session command out of order
// fails and leaves the session idle; 0x109 ends it and wipes the values.
#include <cstdint>
#include <functional>
#include <string>

#include "simulator/BigNumber.h"
#include "simulator/Bytes.h"
#include "simulator/DeviceConfig.h"

namespace simulator {

enum SessionPhase : uint32_t {
    kSessionIdle = 0,
    kSessionKeyed,       // 0x102: the host's modulus is known
    kSessionChallenged,  // 0x103: the host's challenge is stored
    kSessionAnswered,    // 0x104: the device has proved itself
    kSessionAsked,       // 0x105: the device's challenge is out
    kSessionProven,      // 0x106: the host has proved itself
    kSessionShared,      // 0x107: the host's secret is known
    kSessionEstablished, // 0x108: K is agreed
    kSessionArmed,       // 0x352: the next protected command is enciphered
};

// The device's RSA key: N, e (3 from firmware 4.3, else 65537) and d. The sizes are the
// device's protocol (512 bits, no padding); a configured key may be any hex value, so that
// tests can hand the host a key it must refuse.
struct DeviceKey {
    BigNumber modulus;
    BigNumber privateExponent;
    uint32_t publicExponent = 0;
};
DeviceKey KeyOf(const DeviceConfig& config);

class Session {
public:
    static constexpr size_t kValueSize = 64;

    // The session as this process sees it; the caller holds the device's lock and stores
    // the state afterwards.
    Session(const DeviceConfig& config, DeviceState& state);

    static bool IsSessionCommand(uint16_t code);
    // Runs one of 0x101 to 0x109 or 0x352. data: the host's data, at least 64 bytes; reply:
    // the 64 bytes of an "in" command. False when the command fails.
    bool Run(uint16_t code, const Bytes& data, Bytes& reply);

    bool Armed() const { return phase_ == kSessionArmed; }
    // An armed session deciphers the protected command's data in place and returns to
    // established. False when the cipher failed.
    bool Unwrap(uint8_t* data, size_t length);

private:
    void Enter(SessionPhase phase);
    void GoIdle();

    const DeviceConfig& config_;
    DeviceState& state_;
    SessionPhase phase_;
};

// An injected fault: the device's answer to the host challenge (0x104) turned into the
// signature of the challenge plus 2^(8 * byte), so that the host's check sees byte "byte"
// of the challenge changed (byte 63 alone: the part the host does not compare).
void ForgeChallengeAnswer(const DeviceConfig& config, Bytes& answer, uint32_t byte);

// Tests: the device's random bytes come from the source instead of the system's generator
// (an empty source restores it); whether this process holds session values for the serial.
using SessionRandomSource = std::function<bool(uint8_t* bytes, size_t count)>;
void SetSessionRandomForTests(SessionRandomSource source);
bool HoldsSessionValues(const std::string& serial);

} // namespace simulator
