/*
 * Pins the code, direction, parameters and data bytes of the vendor commands, and the way their
 * replies are read. One large table covers the layouts as constructed; later tests change a
 * command by firmware version, fill in replies with Put, or exercise the CDeviceCommand base
 * directly. The base holds seven parameter bytes and a data buffer that it owns or borrows, with a
 * current length that cannot exceed the buffer's capacity. Numbers in both directions are
 * little-endian.
 */
#include "source/commands/VendorCommands.h"

#include "tests/commands/Bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace testbytes;

// Passwords fill a 16-byte field, and this one and the next are exactly that long.
const Bytes kPassword = Text("Vault-Pass-0042!");
const Bytes kOldPassword = Text("old-secret-16byt");
// The first 16 characters equal kOldPassword, so cutting this to the field size must give the same
// bytes on the wire. kLongNew is built from kPassword in the same way.
const Bytes kLongOld = Text("old-secret-16bytXXXX"); // 20 bytes
const Bytes kLongNew = Text("Vault-Pass-0042!YYYY");
const Bytes kShortOld = Text("abcde");
const Bytes kShortNew = Text("xyz");
const Bytes kSessionValue = Sequence(0x10, 64); // byte 63 is 0x4F
// Static storage starts zeroed, which the read sector row relies on when it expects 512 zero
// bytes.
unsigned char g_sector[512];

struct LayoutCase {
    const char* name;
    std::function<std::unique_ptr<CDeviceCommand>()> make;
    // Next to the expected code stand the direction, 1 where data is read from the device and 0
    // otherwise, and the flag for commands that send no status reply.
    std::uint16_t code;
    unsigned char direction;
    unsigned char noStatusReply;
    Bytes params;
    Bytes data; // every byte of the data phase; its size is the transfer length
};

// Arguments are captured by value under the types the caller passed, so a missing password has to
// be written as a cast null pointer; a plain nullptr would not be deduced as a pointer to bytes.
// Captured pointers still refer to the constants above.
template <class T, class... Args>
std::function<std::unique_ptr<CDeviceCommand>()> Make(Args... args) {
    return [=] { return std::unique_ptr<CDeviceCommand>(new T(args...)); };
}

TEST(VendorCommandsTest, EveryCommandHasItsCodeDirectionParametersAndDataBytes) {
    const unsigned char* pw = kPassword.data();
    const unsigned char* value = kSessionValue.data();
    // Worked rows: 1000 is 0x3E8 and goes out as E8 03 00 00, 40000 is 0x9C40 and goes out as 40
    // 9C 00 00. A changed password takes 4 + 16 + 4 + 16 + 8 = 48 bytes. Its two length words say
    // 16 even for "abcde", which is padded with zeros to the full field. The host challenge is
    // sent with its last byte, 0x4F in the source, replaced by 0.
    const LayoutCase cases[] = {
        {"firmware version", Make<CFirmwareVersionCmd>(), 7, 1, 0, Zeros(7), Zeros(4)},
        {"deposit status", Make<CDepositStatusCmd>(), 0x40, 1, 0, Zeros(7), Zeros(20)},
        {"configure deposit", Make<CConfigureDepositCmd>(0x00030201u, pw), 0x41, 0, 0, Zeros(7),
         Join({{0x01, 0x02, 0x03, 0x00}, kPassword, Zeros(12)})},
        {"configure deposit without password",
         Make<CConfigureDepositCmd>(5u, static_cast<const unsigned char*>(nullptr)), 0x41, 0, 0,
         Zeros(7), Join({{0x05, 0, 0, 0}, Zeros(28)})},
        {"switch side", Make<CSwitchSideCmd>(pw), 0x42, 0, 0, Zeros(7), kPassword},
        {"switch to public side", Make<CSwitchSideCmd>(static_cast<const unsigned char*>(nullptr)),
         0x42, 0, 0, Zeros(7), Zeros(16)},
        {"refresh", Make<CRefreshCmd>(), 0x43, 0, 0, Zeros(7), {}},
        {"detach attach",
         Make<CDetachAttachCmd>(1000u, 40000u, 1u),
         0x48,
         0,
         1,
         Zeros(7),
         {0xE8, 0x03, 0, 0, 0x40, 0x9C, 0, 0, 0x01, 0, 0, 0}},
        {"lock status", Make<CLockStatusCmd>(), 0x4A, 1, 0, Zeros(7), Zeros(16)},
        {"change password", Make<CChangePasswordCmd>(16u, kOldPassword.data(), 16u, pw), 0x4B, 0, 0,
         Zeros(7), Join({{16, 0, 0, 0}, kOldPassword, {16, 0, 0, 0}, kPassword, Zeros(8)})},
        {"change password, short passwords",
         Make<CChangePasswordCmd>(5u, kShortOld.data(), 3u, kShortNew.data()), 0x4B, 0, 0, Zeros(7),
         Join({{16, 0, 0, 0},
               Text("abcde"),
               Zeros(11),
               {16, 0, 0, 0},
               Text("xyz"),
               Zeros(13),
               Zeros(8)})},
        {"change password, lengths above 16 are cut",
         Make<CChangePasswordCmd>(20u, kLongOld.data(), 20u, kLongNew.data()), 0x4B, 0, 0, Zeros(7),
         Join({{16, 0, 0, 0}, kOldPassword, {16, 0, 0, 0}, kPassword, Zeros(8)})},
        {"device info", Make<CDeviceInfoCmd>(), 0x100, 1, 0, Zeros(7), Zeros(40)},
        {"get device key", Make<CGetDeviceKeyCmd>(), 0x101, 1, 0, Zeros(7), Zeros(64)},
        {"put host key", Make<CPutHostKeyCmd>(value), 0x102, 0, 0, Zeros(7), kSessionValue},
        {"put host challenge", Make<CPutHostChallengeCmd>(value), 0x103, 0, 0, Zeros(7),
         Join({Sequence(0x10, 63), {0}})},
        {"get challenge answer", Make<CGetChallengeAnswerCmd>(), 0x104, 1, 0, Zeros(7), Zeros(64)},
        {"get device challenge", Make<CGetDeviceChallengeCmd>(), 0x105, 1, 0, Zeros(7), Zeros(64)},
        {"put challenge answer", Make<CPutChallengeAnswerCmd>(value), 0x106, 0, 0, Zeros(7),
         kSessionValue},
        {"put key share", Make<CPutKeyShareCmd>(value), 0x107, 0, 0, Zeros(7), kSessionValue},
        {"get key share", Make<CGetKeyShareCmd>(), 0x108, 1, 0, Zeros(7), Zeros(64)},
        {"end session", Make<CEndSessionCmd>(), 0x109, 0, 0, Zeros(7), {}},
        {"read sector",
         Make<CReadSectorCmd>(0x00012345u, g_sector),
         0x305,
         1,
         0,
         {0x45, 0x23, 0x01, 0x00, 0, 0, 0},
         Zeros(512)},
        {"swap to disk",
         Make<CSwapToDiskCmd>(40u, 4000u),
         0x306,
         0,
         1,
         Zeros(7),
         {0x28, 0, 0, 0, 0xA0, 0x0F, 0, 0}},
        {"secure mode", Make<CSecureModeCmd>(), 0x352, 0, 0, Zeros(7), {}},
        {"capabilities", Make<CCapabilitiesCmd>(), 0x360, 1, 0, Zeros(7), Zeros(32)},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDeviceCommand> command = c.make();
        EXPECT_EQ(command->getCode(), c.code);
        EXPECT_EQ(command->getDirection(), c.direction);
        EXPECT_EQ(command->noStatusReply(), c.noStatusReply);
        EXPECT_EQ(command->getLun(), 255);
        EXPECT_EQ(Of(command->getParams(), 7), c.params);
        EXPECT_EQ(command->getDataLength(), c.data.size());
        // Before any adjustment the transfer uses the whole buffer, so length and capacity agree.
        EXPECT_EQ(command->getCapacity(), c.data.size());
        // A command without a data phase must have no buffer at all, and one with data must have
        // one.
        EXPECT_EQ(command->getData() == nullptr, c.data.empty());
        EXPECT_EQ(Of(command->getData(), command->getDataLength()), c.data);
    }
}

// Below 4.3 the trailing padding is dropped: 48 - 8 = 40 bytes for a password change and 32 - 12 =
// 20 for the deposit. The number alone decides, so "4.2Z" counts as older and "4.3" needs no
// letter to get the long form.
TEST(VendorCommandsTest, PasswordCommandsShortenOnlyBelowFirmware43) {
    const struct {
        const char* version;
        std::uint32_t changeLength;
        std::uint32_t configureLength;
    } cases[] = {
        {"4.2", 40, 20}, {"4.29", 40, 20}, {"4.2Z", 40, 20},  {"2.5", 40, 20},
        {"4.3", 48, 32}, {"4.30", 48, 32}, {"4.30E", 48, 32}, {"4.70E", 48, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        CChangePasswordCmd change(16, kOldPassword.data(), 16, kPassword.data());
        change.adjustForVersion(CFirmwareVersion(c.version));
        EXPECT_EQ(change.getDataLength(), c.changeLength);
        // Shortening changes the length, not the buffer, so the capacity stays at 48.
        EXPECT_EQ(change.getCapacity(), 48u);

        CConfigureDepositCmd configure(7, kPassword.data());
        configure.adjustForVersion(CFirmwareVersion(c.version));
        EXPECT_EQ(configure.getDataLength(), c.configureLength);
        // The shortened form still sends the units and the whole password.
        EXPECT_EQ(Of(configure.getData(), 20), Join({{7, 0, 0, 0}, kPassword}));
    }
}

TEST(VendorCommandsTest, StatusRepliesAreReadWordByWordLittleEndian) {
    CDepositStatusCmd status;
    // Five words of four bytes. Word 0 is filler that must not leak into a result; word 1 is 00 00
    // F0 00, read as 0x00F00000, and word 2 is 00 80 01 00, read as 0x00018000. Word 3 is the
    // login state and word 4 the unit size, 0x40 = 64.
    Put(status.getData(), 0, {0xEE, 0xEE, 0xEE, 0xEE, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x80,
                              0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00});
    EXPECT_EQ(status.totalSectors(), 0x00F00000u);
    EXPECT_EQ(status.secureSectors(), 0x00018000u);
    EXPECT_TRUE(status.loggedIn());
    EXPECT_EQ(status.unitSectors(), 64u);
    EXPECT_FALSE(CDepositStatusCmd().loggedIn());

    CCapabilitiesCmd caps;
    Put(caps.getData(), 0, {0x01, 0, 0, 0, 0x07, 0x00, 0xAA, 0xAA});
    // The attempt limit is the word at 20 and the failed attempts the word at 24: 03 01 00 00 is
    // 0x103. The 0xBB at byte 28 lies just past it and shows up if the read runs too far.
    Put(caps.getData(), 20, {0x0A, 0, 0, 0, 0x03, 0x01, 0, 0, 0xBB});
    EXPECT_EQ(caps.sessionMode(), 1u);
    EXPECT_EQ(caps.flagByte4(), 7);
    EXPECT_EQ(caps.flagByte5(), 0);
    EXPECT_EQ(caps.attemptLimit(), 10u);
    EXPECT_EQ(caps.failedAttempts(), 0x103u);
}

// isLocked(index) tests bit 1 of word 2 + index, with index 0 as the default. The row FD FF FF FF
// has that one bit clear and the rest set, so a test for a nonzero word would fail it.
TEST(VendorCommandsTest, LockStatusIsBitOneOfWordTwo) {
    const struct {
        Bytes word2;
        Bytes word3;
        bool locked;
        bool lockedAtIndex1;
    } cases[] = {
        {{0x02, 0, 0, 0}, {0, 0, 0, 0}, true, false},
        {{0x01, 0, 0, 0}, {0x02, 0, 0, 0}, false, true},
        {{0xFD, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}, false, false},
        {{0x00, 0x02, 0, 0}, {0, 0, 0, 0}, false, false}, // bit 9, not bit 1
    };
    for (const auto& c : cases) {
        CLockStatusCmd lock;
        // Words 0 and 1 have the lock bit set on purpose: an accessor that looks there reports
        // locked where the rows expect false.
        Put(lock.getData(), 0, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02});
        Put(lock.getData(), 8, c.word2);
        Put(lock.getData(), 12, c.word3);
        EXPECT_EQ(lock.isLocked(), c.locked);
        EXPECT_EQ(lock.isLocked(1), c.lockedAtIndex1);
        // The reply has 16 bytes, which is words 0 to 3. Index 2 would be word 4, and 0xFFFFFFFE +
        // 2 wraps to 0 in 32 bits, where the set bit would be found unless the index is checked
        // before adding.
        EXPECT_FALSE(lock.isLocked(2));           // past the reply
        EXPECT_FALSE(lock.isLocked(0xFFFFFFFEu)); // never wraps round to word 0
    }
}

TEST(VendorCommandsTest, IdentityRepliesAreReadFromTheirOffsets) {
    CFirmwareVersionCmd firmware;
    Put(firmware.getData(), 0, Text("4.70"));
    EXPECT_EQ(firmware.version(), CFirmwareVersion("4.70"));
    EXPECT_EQ(firmware.version().Letter(), 0);
    Put(firmware.getData(), 0, Text("4.7E")); // never an exponent
    EXPECT_EQ(firmware.version().Number(), 4.7);
    // The NUL ends the text, so the 9 behind it is not read as a decimal.
    Put(firmware.getData(), 0, {'3', '.', 0, '9'});
    EXPECT_EQ(firmware.version().Number(), 3.0);

    CDeviceInfoCmd info;
    Put(info.getData(), 0, Sequence(0x80, 24));
    Put(info.getData(), 24, Text("SN-0123456789ABC"));
    // The identity fills bytes 24 to 39, the end of the 40-byte reply, and has no terminator.
    // Callers must pass the length explicitly, as here.
    EXPECT_EQ(std::string(info.identity(), CDeviceInfoCmd::kIdentityLength), "SN-0123456789ABC");

    CGetDeviceKeyCmd key;
    Put(key.getData(), 0, kSessionValue);
    EXPECT_EQ(Of(key.data(), 64), kSessionValue);
}

TEST(DeviceCommandTest, WithoutDataThereIsNoBufferAndNoLength) {
    CDeviceCommand command(0, 0x43, 0, 255);
    EXPECT_EQ(command.getData(), nullptr);
    EXPECT_EQ(command.getDataLength(), 0u);
    // Zero is accepted because it matches the empty capacity; the first byte beyond is refused.
    EXPECT_TRUE(command.setDataLength(0));
    EXPECT_FALSE(command.setDataLength(1));
}

TEST(DeviceCommandTest, DataLengthNeverExceedsTheCapacity) {
    CDeviceCommand command(20, 0x40, 1, 255);
    EXPECT_TRUE(command.setDataLength(12));
    EXPECT_EQ(command.getDataLength(), 12u);
    // Going back from 12 to 20 works because the limit is the capacity, not the last length set.
    EXPECT_TRUE(command.setDataLength(20));
    EXPECT_FALSE(command.setDataLength(21));
    EXPECT_EQ(command.getDataLength(), 20u);
    EXPECT_EQ(Of(command.getData(), 20), Zeros(20));
}

TEST(DeviceCommandTest, SetParamsClearsThenCopiesAndRefusesMoreThanSeven) {
    CDeviceCommand command(0, 0x130, 0, 255);
    const Bytes eight = Sequence(1, 8);
    EXPECT_TRUE(command.setParams(eight.data(), 7));
    EXPECT_EQ(Of(command.getParams(), 7), Sequence(1, 7));
    // Two bytes, 5 and 6, replace the seven set before. The other five must be zero, not left over
    // from the first call.
    EXPECT_TRUE(command.setParams(eight.data() + 4, 2));
    EXPECT_EQ(Of(command.getParams(), 7), Bytes({5, 6, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(command.setParams(eight.data(), 8));
    // A null source is refused when bytes are asked for, but accepted with a count of 0, which
    // simply clears the parameters.
    EXPECT_FALSE(command.setParams(nullptr, 3));
    EXPECT_EQ(Of(command.getParams(), 7), Bytes({5, 6, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(command.setParams(nullptr, 0));
    EXPECT_EQ(Of(command.getParams(), 7), Zeros(7));
}

TEST(DeviceCommandTest, ExternalDataReplacesTheOwnedBufferAndIsNeverFreed) {
    unsigned char external[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    {
        // Starts with an owned 512-byte buffer, so the switch to external data has one to replace.
        CDeviceCommand command(512, 0x131, 1, 255);
        command.setExternalData(external, 8);
        EXPECT_EQ(command.getData(), external);
        EXPECT_EQ(command.getDataLength(), 8u);
        // The capacity follows the caller's buffer, so no length can run past it.
        EXPECT_FALSE(command.setDataLength(9));
        // Written through the command and checked in the array after the scope ends, which proves
        // that the buffer is shared and outlives the command.
        command.getData()[0] = 0x55;
    } // a stack buffer freed here would corrupt the heap
    EXPECT_EQ(Of(external, 8), Bytes({0x55, 2, 3, 4, 5, 6, 7, 8}));

    unsigned char caller[4] = {9, 9, 9, 9};
    {
        // This constructor borrows the caller's buffer from the start and must leave its contents
        // alone, both when built and when destroyed.
        CDeviceCommand command(caller, 4, 0x131, 1, 255);
        EXPECT_EQ(command.getData(), caller);
        EXPECT_EQ(command.getDataLength(), 4u);
    }
    EXPECT_EQ(Of(caller, 4), Bytes({9, 9, 9, 9}));
}

TEST(DeviceCommandTest, CodeAndDirectionCanBeReplaced) {
    CDeviceCommand command(4, 0x131, 1, 255);
    command.setCode(0x130);
    command.setDirection(0);
    command.setNoStatusReply(1);
    EXPECT_EQ(command.getCode(), 0x130);
    EXPECT_EQ(command.getDirection(), 0);
    EXPECT_EQ(command.noStatusReply(), 1);
}

TEST(VendorCommandsTest, ReadSectorIsReaimedWithNewParametersAndBuffer) {
    unsigned char first[512] = {};
    unsigned char second[512] = {};
    CReadSectorCmd read(0xFFFFFFFFu, first);
    EXPECT_EQ(read.getData(), first);
    EXPECT_EQ(Of(read.getParams(), 7), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}));
    // The first target set all four sector bytes to 0xFF. With 63 the upper three must return to
    // zero, so one command object can be reused for sector after sector.
    read.setTarget(63, second);
    EXPECT_EQ(read.getData(), second);
    EXPECT_EQ(read.getDataLength(), 512u);
    EXPECT_EQ(Of(read.getParams(), 7), Bytes({63, 0, 0, 0, 0, 0, 0}));
}

} // namespace
