/*
 * Builds the vendor commands: a constructor hands the base class a data size, a command code and a
 * direction, then places its arguments in the data block as words or raw bytes. Reading commands
 * start without arguments in their block, so their accessors mean something only once the command
 * has run. Two commands have a firmware-dependent length and are built at full size, so
 * adjustForVersion has to be called before they are sent. The sector read differs: its data goes
 * to the caller's buffer and its argument travels as a parameter.
 */
#include "source/commands/VendorCommands.h"

#include "source/commands/ByteOrder.h"
#include "source/commands/FirmwareThresholds.h"

#include <algorithm>
#include <string>

namespace {

constexpr unsigned char kIn = CDeviceCommand::kDataIn;
constexpr unsigned char kOut = CDeviceCommand::kDataOut;
constexpr unsigned char kNoLun = CDeviceCommand::kNoLun;

} // namespace

CFirmwareVersionCmd::CFirmwareVersionCmd() : CDeviceCommand(kSize, kCode, kIn, kNoLun) {}

CFirmwareVersion CFirmwareVersionCmd::version() const {
    const char* text = reinterpret_cast<const char*>(getData());
    // The reply may hold no NUL: the search stops after kSize bytes, so a text of four characters
    // is taken whole and a shorter one ends at its NUL.
    return CFirmwareVersion(std::string_view(text, std::find(text, text + kSize, '\0') - text));
}

CDepositStatusCmd::CDepositStatusCmd() : CDeviceCommand(kSize, kCode, kIn, kNoLun) {}

CConfigureDepositCmd::CConfigureDepositCmd(std::uint32_t units, const unsigned char* password)
    : CDeviceCommand(kSize, kCode, kOut, kNoLun) {
    setWord(0, units);
    copyIn(4, password, kVendorPasswordSize);
}

void CConfigureDepositCmd::adjustForVersion(const CFirmwareVersion& version) {
    // Word 0 and the password at bytes 4 to 19 fill exactly the 20 bytes of kShortSize, so the
    // short form still carries both arguments.
    if (version < kSecureSessionFirmware)
        setDataLength(kShortSize);
}

CSwitchSideCmd::CSwitchSideCmd(const unsigned char* password)
    : CDeviceCommand(kSize, kCode, kOut, kNoLun) {
    copyIn(0, password, kVendorPasswordSize);
}

CRefreshCmd::CRefreshCmd() : CDeviceCommand(0, kCode, kOut, kNoLun) {}

CDetachAttachCmd::CDetachAttachCmd(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2)
    : CDeviceCommand(kSize, kCode, kOut, kNoLun) {
    setWord(0, word0);
    setWord(1, word1);
    setWord(2, word2);
    setNoStatusReply(1);
}

CLockStatusCmd::CLockStatusCmd() : CDeviceCommand(kSize, kCode, kIn, kNoLun) {}

bool CLockStatusCmd::isLocked(std::uint32_t index) const {
    constexpr std::uint32_t kLockedBit = 1u << 1;
    constexpr std::uint32_t kFirstWord = 2;
    // The reply has 16 / 4 = 4 words, so index 0 and 1 (words 2 and 3) pass and 2 is refused.
    // Testing index before adding 2 keeps a huge index from wrapping round to a low word.
    if (index >= kSize / 4 - kFirstWord)
        return false;
    return (word(index + 2) & kLockedBit) != 0;
}

CChangePasswordCmd::CChangePasswordCmd(std::uint32_t oldLength, const unsigned char* oldPassword,
                                       std::uint32_t newLength, const unsigned char* newPassword)
    : CDeviceCommand(kSize, kCode, kOut, kNoLun) {
    // Words 0 and 5 hold the block size 16 whatever lengths are passed; those only limit the
    // copying. The new password ends at byte 24 + 16 = 40, which is kShortSize.
    setWord(0, kVendorPasswordSize);
    copyIn(4, oldPassword, std::min(oldLength, kVendorPasswordSize));
    setWord(5, kVendorPasswordSize);
    copyIn(24, newPassword, std::min(newLength, kVendorPasswordSize));
}

void CChangePasswordCmd::adjustForVersion(const CFirmwareVersion& version) {
    if (version < kSecureSessionFirmware)
        setDataLength(kShortSize);
}

CDeviceInfoCmd::CDeviceInfoCmd() : CDeviceCommand(kSize, kCode, kIn, kNoLun) {}

const char* CDeviceInfoCmd::identity() const {
    // Points into this command's own data, so it must not outlive the command. The field ends with
    // the reply (24 + 16 = 40), so readers have to stop after kIdentityLength characters.
    return reinterpret_cast<const char*>(getData()) + kIdentityOffset;
}

CSessionCommand::CSessionCommand(std::uint32_t size, std::uint16_t code, unsigned char direction)
    : CDeviceCommand(size, code, direction, kNoLun) {}

CGetDeviceKeyCmd::CGetDeviceKeyCmd() : CSessionCommand(kSize, kCode, kIn) {}

CPutHostKeyCmd::CPutHostKeyCmd(const unsigned char* value) : CSessionCommand(kSize, kCode, kOut) {
    copyIn(0, value, kSize);
}

CPutHostChallengeCmd::CPutHostChallengeCmd(const unsigned char* record)
    : CSessionCommand(kSize, kCode, kOut) {
    copyIn(0, record, kUsed);
}

CGetChallengeAnswerCmd::CGetChallengeAnswerCmd() : CSessionCommand(kSize, kCode, kIn) {}

CGetDeviceChallengeCmd::CGetDeviceChallengeCmd() : CSessionCommand(kSize, kCode, kIn) {}

CPutChallengeAnswerCmd::CPutChallengeAnswerCmd(const unsigned char* answer)
    : CSessionCommand(kSize, kCode, kOut) {
    copyIn(0, answer, kSize);
}

CPutKeyShareCmd::CPutKeyShareCmd(const unsigned char* share) : CSessionCommand(kSize, kCode, kOut) {
    copyIn(0, share, kSize);
}

CGetKeyShareCmd::CGetKeyShareCmd() : CSessionCommand(kSize, kCode, kIn) {}

CEndSessionCmd::CEndSessionCmd() : CSessionCommand(0, kCode, kOut) {}

CReadSectorCmd::CReadSectorCmd(std::uint32_t sector, unsigned char* buffer)
    : CDeviceCommand(buffer, kSize, kCode, kIn, kNoLun) {
    setSector(sector);
}

// Lets one command object serve many sectors; the buffer must have room for 512 bytes.
void CReadSectorCmd::setTarget(std::uint32_t sector, unsigned char* buffer) {
    setSector(sector);
    setExternalData(buffer, kSize);
}

void CReadSectorCmd::setSector(std::uint32_t sector) {
    unsigned char params[4];
    // Sector 0x00012345 travels as the bytes 45 23 01 00.
    byteorder::PutLE32(params, sector);
    setParams(params, sizeof params);
}

CSwapToDiskCmd::CSwapToDiskCmd(std::uint32_t word0, std::uint32_t word1)
    : CDeviceCommand(kSize, kCode, kOut, kNoLun) {
    setWord(0, word0);
    setWord(1, word1);
    setNoStatusReply(1);
}

CSecureModeCmd::CSecureModeCmd() : CDeviceCommand(0, kCode, kOut, kNoLun) {}

CCapabilitiesCmd::CCapabilitiesCmd() : CDeviceCommand(kSize, kCode, kIn, kNoLun) {}
