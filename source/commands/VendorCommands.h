#pragma once

#include "source/commands/DeviceCommand.h"
#include "source/commands/FirmwareVersion.h"

#include <cstdint>

// The vendor command set. Each class fills in its code, direction, size and data layout;
// its accessors read the reply. Values in data and parameters are little-endian.

// Passwords travel as 16-byte blocks, zero-padded by the callers.
inline constexpr std::uint32_t kVendorPasswordSize = 16;

// 7: the four characters of the firmware version text.
class CFirmwareVersionCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 7;
    static constexpr std::uint32_t kSize = 4;
    CFirmwareVersionCmd();
    CFirmwareVersion version() const;
};

// 0x40: sizes of the medium and the secure area, and whether the secure area is open.
class CDepositStatusCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x40;
    static constexpr std::uint32_t kSize = 20;
    CDepositStatusCmd();
    std::uint32_t totalSectors() const { return word(1); }
    // 0 when there is no secure area.
    std::uint32_t secureSectors() const { return word(2); }
    bool loggedIn() const { return word(3) != 0; }
    std::uint32_t unitSectors() const { return word(4); }
};

// 0x41: the size of the secure area in allocation units and its password.
class CConfigureDepositCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x41;
    static constexpr std::uint32_t kSize = 32;
    static constexpr std::uint32_t kShortSize = 20; // below firmware 4.3
    // password: 16 bytes, or null for none.
    CConfigureDepositCmd(std::uint32_t units, const unsigned char* password);
    void adjustForVersion(const CFirmwareVersion& version);
};

// 0x42: the password opens the secure area; no password returns to the public area.
class CSwitchSideCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x42;
    static constexpr std::uint32_t kSize = 16;
    // password: 16 bytes, or null for 16 zero bytes.
    explicit CSwitchSideCmd(const unsigned char* password);
};

// 0x43: the device refreshes its file-system view.
class CRefreshCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x43;
    CRefreshCmd();
};

// 0x48: the device leaves the bus and attaches again; it sends no status.
class CDetachAttachCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x48;
    static constexpr std::uint32_t kSize = 12;
    CDetachAttachCmd(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2);
};

// 0x4A: whether the configuration is locked.
class CLockStatusCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x4A;
    static constexpr std::uint32_t kSize = 16;
    CLockStatusCmd();
    // Bit 1 of word index + 2; only index 0 is in use.
    bool isLocked(std::uint32_t index = 0) const;
};

// 0x4B: changes the password.
class CChangePasswordCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x4B;
    static constexpr std::uint32_t kSize = 48;
    static constexpr std::uint32_t kShortSize = 40; // below firmware 4.3
    // Copies at most 16 bytes of each password; a longer length is cut to 16.
    CChangePasswordCmd(std::uint32_t oldLength, const unsigned char* oldPassword,
                       std::uint32_t newLength, const unsigned char* newPassword);
    void adjustForVersion(const CFirmwareVersion& version);
};

// 0x100: identification of older devices.
class CDeviceInfoCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x100;
    static constexpr std::uint32_t kSize = 40;
    static constexpr std::uint32_t kIdentityOffset = 24;
    static constexpr std::uint32_t kIdentityLength = 16; // not NUL-terminated
    CDeviceInfoCmd();
    // The 16-character serial number.
    const char* identity() const;
};

// The secure-session commands 0x101 to 0x109 and their 64-byte values.
class CSessionCommand : public CDeviceCommand {
public:
    static constexpr std::uint32_t kSize = 64;
    unsigned char* data() { return getData(); }
    const unsigned char* data() const { return getData(); }

protected:
    CSessionCommand(std::uint32_t size, std::uint16_t code, unsigned char direction);
};

// 0x101: the device's public value.
class CGetDeviceKeyCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x101;
    CGetDeviceKeyCmd();
};

// 0x102: the host's public value, 64 bytes.
class CPutHostKeyCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x102;
    explicit CPutHostKeyCmd(const unsigned char* value);
};

// 0x103: the host's challenge; only bytes 0 to 62 of the record are sent, byte 63 is 0.
class CPutHostChallengeCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x103;
    static constexpr std::uint32_t kUsed = 63;
    explicit CPutHostChallengeCmd(const unsigned char* record);
};

// 0x104: the device's answer to the host challenge.
class CGetChallengeAnswerCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x104;
    CGetChallengeAnswerCmd();
};

// 0x105: the device's challenge.
class CGetDeviceChallengeCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x105;
    CGetDeviceChallengeCmd();
};

// 0x106: the host's answer to the device challenge, 64 bytes.
class CPutChallengeAnswerCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x106;
    explicit CPutChallengeAnswerCmd(const unsigned char* answer);
};

// 0x107: the host's encrypted session secret, 64 bytes.
class CPutKeyShareCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x107;
    explicit CPutKeyShareCmd(const unsigned char* share);
};

// 0x108: the device's share of the session key.
class CGetKeyShareCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x108;
    CGetKeyShareCmd();
};

// 0x109: ends the secure session.
class CEndSessionCmd : public CSessionCommand {
public:
    static constexpr std::uint16_t kCode = 0x109;
    CEndSessionCmd();
};

// 0x305: reads one 512-byte sector into the caller's buffer.
class CReadSectorCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x305;
    static constexpr std::uint32_t kSize = 512;
    CReadSectorCmd(std::uint32_t sector, unsigned char* buffer);
    // Aims the command at another sector and buffer.
    void setTarget(std::uint32_t sector, unsigned char* buffer);

private:
    void setSector(std::uint32_t sector);
};

// 0x306: the device re-attaches as a removable disk; it sends no status.
class CSwapToDiskCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x306;
    static constexpr std::uint32_t kSize = 8;
    CSwapToDiskCmd(std::uint32_t word0, std::uint32_t word1);
};

// 0x352: sent right after the secure session opens, before the protected command.
class CSecureModeCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x352;
    CSecureModeCmd();
};

// 0x360: the device's capabilities and its wrong-password counts.
class CCapabilitiesCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x360;
    static constexpr std::uint32_t kSize = 32;
    CCapabilitiesCmd();
    // 1: the commands that carry a password go inside a secure session.
    std::uint32_t sessionMode() const { return word(0); }
    unsigned char flagByte4() const { return byteAt(4); }
    unsigned char flagByte5() const { return byteAt(5); }
    std::uint32_t attemptLimit() const { return word(5); }
    std::uint32_t failedAttempts() const { return word(6); }
};
