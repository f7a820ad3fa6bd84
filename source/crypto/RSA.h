#pragma once
// The RSA operations of the secure session and the hidden area, bound to one device.
#include "source/commands/FirmwareVersion.h"

#include <windows.h>

// The device speaks 512-bit RSA without padding, with public exponent 3 from firmware 4.3
// on (65537 before), and AES-128 in ECB for the protected payload. These weak sizes, the
// exponent 3 and the missing padding are the device's protocol: changing them on our side
// would only break the session.
constexpr int kRSAWords = 16;
constexpr int kRSABytes = 64;
constexpr int kRSAPrimeWords = 8;
constexpr DWORD kRSAExponentFrom43 = 3;
constexpr DWORD kRSAExponentBefore43 = 65537;

class CRSAOps {
public:
    // Bound to the device's firmware version, which chooses the public exponent.
    explicit CRSAOps(const CFirmwareVersion& firmware) : m_firmware(firmware) {}

    // 3 from firmware "4.3" on, 65537 before.
    DWORD rsaPublicExponent() const;

    // A device's public key must be a full 512-bit odd modulus (bit 511 and bit 0 set);
    // anything else is refused before it reaches the arithmetic.
    static bool rsaIsValidModulus(const BYTE* modulus);

    // A new key pair: modulus N with bit 511 set and private exponent D with e * D = 1 modulo
    // phi(N), 64 bytes each, least significant byte first. False, with both outputs zeroed,
    // when the system's random generator failed.
    [[nodiscard]] bool rsaGenerateKeyPair(BYTE* modulus, BYTE* privateExponent) const;

    // out = message^e mod modulus. False, with out zeroed, when the modulus is refused.
    [[nodiscard]] bool rsaPublic(const BYTE* message, const BYTE* modulus, BYTE* out) const;
    // out = message^d mod modulus with the full 512-bit exponent. False, with out zeroed,
    // when the modulus is refused.
    [[nodiscard]] bool rsaPrivate(const BYTE* message, const BYTE* privateExponent,
                                  const BYTE* modulus, BYTE* out) const;

private:
    CFirmwareVersion m_firmware;
};
