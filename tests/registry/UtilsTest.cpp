#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/accessmode/DeviceValidatorHID.h"
#include "source/accessmode/DeviceValidatorSCSI.h"
#include "source/accessmode/DeviceValidatorVolume.h"
#include "source/access/OSPlatform.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/base/Runnable.h"
#include "source/commands/SCSICommands.h"
#include "source/commands/VendorCommands.h"
#include "tests/registry/Fakes.h"
#include "tests/support/FastClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using fakes::PutWord;
using fakes::Reply;

// A device of the firmware that the utilities reach through fake sectors and a fake transport.
struct FakedDevice {
    // The environment keeps the addresses of sibling members, so a copy would still point into the
    // first object. The device must also stay declared above the handle, which is built from its
    // descriptor.
    explicit FakedDevice(const char* firmware) : device(firmware), handle(device.descriptor) {
        environment.sectors = &sectors;
        environment.transport = &transport;
    }

    fakes::SectorAccess sectors;
    fakes::Transport transport;
    CSDKUtils::Environment environment;
    fakes::OpenableDevice device;
    CDeviceHandle handle;
};

TEST(DirectAccess, DecidedBySystem) {
    // The two older systems count as having direct access without a probe. Elsewhere the answer
    // depends on this user's rights, so the test holds for an administrator and for a plain user.
    int type = COSPlatform::Instance()->GetType();
    bool expected;
    if (type == COSPlatform::kWindowsMe || type == COSPlatform::kWindows98SE) {
        expected = true;
    } else {
        // Raw Win32, not the library: whether drive C: opens as a volume for this user. The
        // access server is not registered here.
        HANDLE volume =
            ::CreateFileA("\\\\.\\C:", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        expected = volume != INVALID_HANDLE_VALUE;
        if (expected)
            ::CloseHandle(volume);
    }
    EXPECT_EQ(CSDKUtils::IsDirectAccessAvailable(), expected);
    EXPECT_EQ(CSDKUtils::IsDirectAccessAvailable(), expected); // decided once
}

TEST(ConfigFlags, FromTheCapabilitiesReply) {
    // Byte 0 selects the low two bits: 1 gives 3, 2 gives 2, and 0 or 5 gives none. Byte 4 adds 4
    // and byte 5 adds 8 when set; the 9 shows that byte 5 is not used as a number. The last row is
    // 3 + 4 + 8 = 15.
    struct Case {
        std::uint32_t mode;
        unsigned char byte4, byte5;
        std::uint32_t flags;
    } cases[] = {{1, 0, 0, 3}, {2, 0, 0, 2}, {0, 0, 0, 0}, {5, 0, 0, 0},
                 {0, 1, 0, 4}, {0, 0, 9, 8}, {1, 1, 1, 15}};
    for (const Case& c : cases) {
        FakedDevice faked("4.30");
        std::vector<unsigned char> reply(32, 0);
        reply[0] = static_cast<unsigned char>(c.mode);
        reply[4] = c.byte4;
        reply[5] = c.byte5;
        faked.transport.replies[CCapabilitiesCmd::kCode] = Reply{reply, true};
        std::uint32_t flags = 99;
        EXPECT_TRUE(CSDKUtils::GetConfigFlags(faked.handle, flags, &faked.environment));
        EXPECT_EQ(flags, c.flags) << c.mode << " " << int(c.byte4) << " " << int(c.byte5);
    }
}

// Firmware 4.20 is too old for the query and succeeds with no flags. For 4.70 the command goes
// out, but the transport holds no reply, so the call fails and still clears flags to 0.
TEST(ConfigFlags, OldFirmwareSendsNothingAndFailureIsReported) {
    fakes::Transport transport;
    CSDKUtils::Environment environment;
    environment.transport = &transport;
    fakes::OpenableDevice old("4.20");
    CDeviceHandle oldHandle(old.descriptor);
    std::uint32_t flags = 99;
    EXPECT_TRUE(CSDKUtils::GetConfigFlags(oldHandle, flags, &environment));
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(transport.codes.empty());

    fakes::OpenableDevice current("4.70");
    CDeviceHandle handle(current.descriptor);
    flags = 99;
    EXPECT_FALSE(CSDKUtils::GetConfigFlags(handle, flags, &environment));
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(transport.codes, std::vector<std::uint16_t>{CCapabilitiesCmd::kCode});
}

TEST(Capacity, OldFirmwareReadsKilobytesInSixtyFourBits) {
    FakedDevice faked("2.01");
    std::uint64_t bytes = 7;
    // No size is set in the sector fake yet, so the read fails and bytes keeps its 7.
    EXPECT_FALSE(CSDKUtils::GetCapacity(faked.handle, bytes, &faked.environment));
    EXPECT_EQ(bytes, 7u);
    // 4,194,304 KB times 1024 is 2^32, one more than 32 bits can hold, so a 32-bit product would
    // be 0.
    faked.sectors.kilobytes = 4u * 1024 * 1024; // 4 GiB
    EXPECT_TRUE(CSDKUtils::GetCapacity(faked.handle, bytes, &faked.environment));
    EXPECT_EQ(bytes, 4ull << 30);
    EXPECT_TRUE(faked.transport.codes.empty());
}

TEST(Capacity, NewerFirmwareReadsTheStatusCommandInSixtyFourBits) {
    FakedDevice faked("2.50");
    std::vector<unsigned char> reply(20, 0);
    // 8,388,608 sectors of 512 bytes are 2^32 bytes, again just past 32 bits.
    PutWord(reply, 4, 0x00800000); // 8 Mi sectors: 4 GiB
    faked.transport.replies[CDepositStatusCmd::kCode] = Reply{reply, true};
    std::uint64_t bytes = 0;
    EXPECT_TRUE(CSDKUtils::GetCapacity(faked.handle, bytes, &faked.environment));
    EXPECT_EQ(bytes, 4ull << 30);
    EXPECT_EQ(faked.sectors.calls, 0);
    faked.transport.replies[CDepositStatusCmd::kCode].ok = false;
    EXPECT_FALSE(CSDKUtils::GetCapacity(faked.handle, bytes, &faked.environment));
}

std::vector<unsigned char> Sense(unsigned char key) {
    std::vector<unsigned char> bytes(18, 0);
    bytes[0] = 0x70;
    bytes[2] = key;
    return bytes;
}

TEST(WaitForReady, WithoutDirectAccessNothingIsSent) {
    fakes::Executor executor;
    CSDKUtils::Environment environment;
    environment.directAccess = false;
    environment.systemType = COSPlatform::kWindowsXP;
    environment.executor = &executor;
    CDeviceDescriptor descriptor;
    CDeviceHandle handle(descriptor);
    fakes::LogCapture log;
    EXPECT_TRUE(CSDKUtils::WaitForReady(handle, &environment));
    EXPECT_TRUE(executor.opcodes.empty());
    EXPECT_EQ(log.Count("CSDKUtils::WaitForReady - WaitForReady ok"), 1);
}

TEST(WaitForReady, AsksUntilNoSenseAndGivesUpOnFailureOrTime) {
    FastClock clock(20); // "never ready" asks ten times within 1.5 s, also on a loaded machine
    // In the failing row the second reply carries key 0, so the success flag has to be looked at
    // before the key, or the wait would end as ready. The last row has one reply for ten or more
    // asks and relies on the fake repeating it.
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        bool expected;
        std::size_t minimumAsks;
    } cases[] = {
        {"no sense at once", {Reply{Sense(0), true}}, true, 1},
        {"two attentions",
         {Reply{Sense(6), true}, Reply{Sense(6), true}, Reply{Sense(0), true}},
         true,
         3},
        {"command fails", {Reply{Sense(6), true}, Reply{Sense(0), false}}, false, 2},
        {"never ready", {Reply{Sense(2), true}}, false, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::Executor executor;
        executor.replies[CRequestSenseCmd::kOpcode] = c.replies;
        CSDKUtils::Environment environment;
        environment.directAccess = true;
        environment.systemType = COSPlatform::kWindowsXP;
        environment.executor = &executor;
        fakes::OpenableDevice device;
        CDeviceHandle handle(device.descriptor);
        fakes::LogCapture log;
        EXPECT_EQ(CSDKUtils::WaitForReady(handle, &environment), c.expected);
        EXPECT_GE(executor.opcodes.size(), c.minimumAsks);
        // On success the count is exact: one more ask would mean going on after no sense. The
        // timed case has only a minimum, because its count depends on the machine.
        if (c.expected) {
            EXPECT_EQ(executor.opcodes.size(), c.replies.size());
        }
        EXPECT_EQ(log.Count(c.expected ? "WaitForReady ok" : "WaitForReady failed"), 1);
    }
}

TEST(WaitForAccess, NoRemovableDriveFailsAfterTwentyTries) {
    FastClock clock(200);
    CDeviceDescriptor descriptor; // no drive letter
    CDeviceHandle handle(descriptor);
    fakes::LogCapture log;
    EXPECT_FALSE(CSDKUtils::WaitForAccess(handle));
    EXPECT_EQ(log.Count("CSDKUtils::WaitForAccess - Path not found, no device is mounted at "), 20);
}

TEST(DriveRoots, EntriesLengthsAndAnswers) {
    // A root takes four bytes with its terminator and one more zero ends the list, so A: and C:
    // need 4 + 4 + 1 = 9. Given 8, the call answers 38 and raises length to 9, the size to retry
    // with. Without a usable drive it answers 40 and leaves length alone.
    struct Case {
        std::uint32_t mask;
        unsigned length;
        int answer;
        unsigned lengthAfter;
        std::string content; // the buffer up to lengthAfter when 0
    } cases[] = {
        {(1u << 0) | (1u << 2), 9, 0, 9, std::string("A:\\\0C:\\\0\0", 9)},
        {(1u << 0) | (1u << 2), 8, 38, 9, ""},
        {0, 16, 40, 16, ""},
        {1u << 25, 5, 0, 5, std::string("Z:\\\0\0", 5)},
        {1u << 26, 16, 40, 16, ""}, // past Z: no drive
    };
    for (const Case& c : cases) {
        char buffer[32];
        // The x filling makes a stray write visible in the byte just past the given length.
        std::memset(buffer, 'x', sizeof buffer);
        unsigned length = c.length;
        EXPECT_EQ(CSDKUtils::DriveRootsOfMask(c.mask, buffer, length), c.answer) << c.mask;
        EXPECT_EQ(length, c.lengthAfter) << c.mask;
        if (c.answer == 0) {
            EXPECT_EQ(std::string(buffer, length), c.content);
        }
        EXPECT_EQ(buffer[c.length], 'x') << "written past the length";
    }
}

TEST(DriveLetters, OnlyAToZBecomeABit) {
    // The bit is the letter's distance from A, so F gives 1 << 5 = 32. The refused rows test the
    // edges: @ and [ are the neighbours of A and Z, lower case is not converted, and the byte 0xC4
    // is negative where char is signed.
    struct Case {
        const char* root;
        std::uint32_t mask;
    } cases[] = {{"A:\\", 1},  {"F:\\", 32}, {"Z:\\", 1u << 25},
                 {nullptr, 0}, {"a:\\", 0},  {"[:\\", 0},
                 {"@:\\", 0},  {"", 0},      {"\xC4:\\", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CSDKUtils::DriveLetterToMask(c.root), c.mask) << (c.root ? c.root : "none");
}

class SignallingRunnable : public CRunnable {
public:
    SignallingRunnable(HANDLE ran, HANDLE deleted) : m_ran(ran), m_deleted(deleted) {}
    ~SignallingRunnable() override { SetEvent(m_deleted); }
    void run() override { SetEvent(m_ran); }

private:
    HANDLE m_ran;
    HANDLE m_deleted;
};

TEST(StartThread, RunsAndDeletesTheRunnable) {
    HANDLE ran = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE deleted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // StartThread takes over the runnable, so the test waits for the destructor's event instead of
    // deleting it. Both waits come before CloseHandle, or the thread could signal a closed handle.
    EXPECT_TRUE(StartThread(new SignallingRunnable(ran, deleted)));
    EXPECT_EQ(platform::WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(platform::WaitForSingleObject(deleted, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(RunnableThreadProc(nullptr), 0u);
    CloseHandle(ran);
    CloseHandle(deleted);
}

} // namespace

namespace {

// The validator the access mode gives for each kind of device.
TEST(Validators, PickedByKindAndAccessMode) {
    // With direct access, every kind but HID gets the SCSI validator. Without it, a CD-ROM is told
    // apart from a device or disk, while HID stays the same.
    struct Case {
        int mode;
        int kind;
        const char* expected;
    } cases[] = {
        {CAccessModeFactory::kDirectAccess, DeviceKind::kDevice, "SCSI"},
        {CAccessModeFactory::kDirectAccess, DeviceKind::kCdrom, "SCSI"},
        {CAccessModeFactory::kDirectAccess, DeviceKind::kDisk, "SCSI"},
        {CAccessModeFactory::kDirectAccess, DeviceKind::kHid, "HID"},
        {CAccessModeFactory::kNoDirectAccess, DeviceKind::kDevice, "volume"},
        {CAccessModeFactory::kNoDirectAccess, DeviceKind::kCdrom, "CD"},
        {CAccessModeFactory::kNoDirectAccess, DeviceKind::kDisk, "volume"},
        {CAccessModeFactory::kNoDirectAccess, DeviceKind::kHid, "HID"},
    };
    for (const Case& c : cases) {
        CAccessModeFactory factory(c.mode);
        CDeviceDescriptor descriptor;
        descriptor.SetKind(c.kind);
        CDeviceValidator* validator = factory.GetValidator(descriptor);
        // The first cast that succeeds gives the name, so a class derived from another one in this
        // chain has to be asked before its base.
        const char* name = dynamic_cast<CDeviceValidatorSCSI*>(validator)     ? "SCSI"
                           : dynamic_cast<CDeviceValidatorHID*>(validator)    ? "HID"
                           : dynamic_cast<CDeviceValidatorCD*>(validator)     ? "CD"
                           : dynamic_cast<CDeviceValidatorVolume*>(validator) ? "volume"
                                                                              : "none";
        EXPECT_STREQ(name, c.expected) << c.mode << " " << c.kind;
        EXPECT_EQ(factory.GetValidator(descriptor), validator);
    }
}

} // namespace
