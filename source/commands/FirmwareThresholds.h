#pragma once
#include "source/commands/FirmwareVersion.h"

// The firmware versions from which a device behaves differently.

// The capability command (session mode and flags), secure sessions with RSA exponent 3,
// the long layout of the password commands and the full device-identifier reply.
inline constexpr CFirmwareVersion kSecureSessionFirmware{4.3};

// The deposit status reports the total sectors; before, the capacity comes from READ CAPACITY.
inline constexpr CFirmwareVersion kStatusCapacityFirmware{2.5};

// The configuration lock status can be read.
inline constexpr CFirmwareVersion kLockStatusFirmware{3.0};

// The device-identifier command is answered: 40 bytes up to kIdentifier40BytesEnd and for
// kIdentifier40BytesAlso, 46 bytes from kIdentifier46BytesFirmware to kSecureSessionFirmware.
inline constexpr CFirmwareVersion kDeviceIdentifierFirmware{2.7};
inline constexpr CFirmwareVersion kIdentifier40BytesEnd{2.8};
inline constexpr CFirmwareVersion kIdentifier40BytesAlso{4.01};
inline constexpr CFirmwareVersion kIdentifier46BytesFirmware{3.0};
