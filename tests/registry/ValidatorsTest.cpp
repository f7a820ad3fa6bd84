#include "platform/Clock.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/accessmode/DeviceValidatorHID.h"
#include "source/accessmode/DeviceValidatorSCSI.h"
#include "source/accessmode/DeviceValidatorVolume.h"
#include "source/access/OSPlatform.h"
#include "source/commands/SCSICommands.h"
#include "source/commands/VendorCommands.h"
#include "tests/registry/Fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fakes::PutText;
using fakes::Reply;

constexpr const char* kSerial = "SD00112233445566";

// Standard INQUIRY layout: device type in byte 0, then vendor (8 bytes), product (16) and revision
// (4) from byte 8 on. The text fields are padded with blanks, so the default product is written
// out to its full 16 characters.
std::vector<unsigned char> Inquiry(const std::string& revision, unsigned char type = 0,
                                   const std::string& vendor = "Tervalnk",
                                   const std::string& product = "Stashdrive      ") {
    std::vector<unsigned char> bytes(96, 0);
    bytes[0] = type;
    PutText(bytes, 8, vendor);
    PutText(bytes, 16, product);
    PutText(bytes, 32, revision);
    return bytes;
}

// The serial fills bytes 24 to 39 and the version starts at 41. A 40-byte transfer therefore ends
// right after the serial, and one of 46 bytes adds five version characters, enough for "3.52B".
std::vector<unsigned char> Identifier(const std::string& vendor, const std::string& product,
                                      const std::string& version) {
    std::vector<unsigned char> bytes(47, 0);
    PutText(bytes, 4, vendor);
    PutText(bytes, 14, product);
    PutText(bytes, 24, kSerial);
    PutText(bytes, 41, version);
    return bytes;
}

std::vector<unsigned char> DeviceInfo() {
    std::vector<unsigned char> bytes(40, 0);
    // The 16 characters end exactly at byte 40, so no terminator follows the serial in this reply.
    PutText(bytes, 24, kSerial);
    return bytes;
}

std::vector<unsigned char> Sense(unsigned char key) {
    // Fixed-format sense data: 0x70 in byte 0 marks a current error, and the sense key sits in
    // byte 2, with 0 for no sense.
    std::vector<unsigned char> bytes(18, 0);
    bytes[0] = 0x70;
    bytes[2] = key;
    return bytes;
}

// INQUIRY's text field without its trailing blanks.
std::string Trimmed(const std::vector<unsigned char>& bytes, std::size_t offset, std::size_t size) {
    std::string text(bytes.begin() + offset, bytes.begin() + offset + size);
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One row of the identification table. The fields up to systemType set up the fakes and the
// validator; the rest is what must come out. An empty identifier or a false deviceInfo leaves that
// reply out, which makes the command fail.
struct ScsiCase {
    const char* name;
    std::vector<unsigned char> inquiry;
    bool inquiryOk;
    std::vector<unsigned char> identifier; // empty: no reply
    bool deviceInfo;
    int kind;
    int systemType;
    int expected;
    const char* firmware;           // expected in the descriptor when valid
    std::uint32_t identifierLength; // expected transfer length of MAINTENANCE IN, 0: not sent
};

class ScsiValidator : public ::testing::TestWithParam<ScsiCase> {};

TEST_P(ScsiValidator, IdentifiesByRevision) {
    const ScsiCase& c = GetParam();
    fakes::Executor executor;
    executor.replies[CInquiryCmd::kOpcode] = {Reply{c.inquiry, c.inquiryOk}};
    if (!c.identifier.empty())
        executor.replies[CReportDeviceIdentifierCmd::kOpcode] = {Reply{c.identifier, true}};
    fakes::Transport transport;
    if (c.deviceInfo)
        transport.replies[CDeviceInfoCmd::kCode] = Reply{DeviceInfo(), true};
    CDeviceValidatorSCSI validator(&executor, &transport, c.systemType);
    fakes::OpenableDevice device;
    CDeviceDescriptor& descriptor = device.descriptor;
    // Blanks the version first, so that a match further down comes from Check and not from the
    // firmware the fake device was made with.
    descriptor.SetFirmwareVersion(CFirmwareVersion());
    descriptor.SetKind(c.kind);
    CDeviceHandle handle(descriptor);
    EXPECT_EQ(validator.Check(handle, &descriptor), c.expected);
    // Stays 0 if MAINTENANCE IN was never sent, which is what the 2.65 rows expect.
    std::uint32_t sentLength = 0;
    for (std::size_t i = 0; i < executor.opcodes.size(); ++i) {
        if (executor.opcodes[i] == CReportDeviceIdentifierCmd::kOpcode)
            sentLength = executor.lengths[i];
    }
    EXPECT_EQ(sentLength, c.identifierLength);
    if (c.expected == CDeviceValidator::kValid) {
        EXPECT_STREQ(descriptor.GetSerial(), kSerial);
        EXPECT_EQ(descriptor.GetVendor(), Trimmed(c.inquiry, 8, 8));
        EXPECT_EQ(descriptor.GetProduct(), Trimmed(c.inquiry, 16, 16));
        EXPECT_EQ(descriptor.GetFirmwareVersion(), CFirmwareVersion(c.firmware));
        EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusConnected);
    }
}

const int kXP = COSPlatform::kWindowsXP;
const int k98SE = COSPlatform::kWindows98SE;

INSTANTIATE_TEST_SUITE_P(
    Cases, ScsiValidator,
    ::testing::Values(
        ScsiCase{"Rev270ShortIdentifier", Inquiry("2.70"), true,
                 Identifier("TRVLK", "STASHDRV1", "9.99"), false, 0, kXP, 0, "2.70", 40},
        ScsiCase{"Rev350VersionAt41", Inquiry("3.50"), true,
                 Identifier("TERVALINK", "STASHDRV1", "3.52B"), false, 0, kXP, 0, "3.52B", 46},
        ScsiCase{"Rev470FullIdentifier", Inquiry("4.70"), true,
                 Identifier("TRVLK", "STASHDRV1", ""), false, 0, kXP, 0, "4.70", 47},
        ScsiCase{"WrongFamily", Inquiry("4.70"), true, Identifier("TRVLK", "STASHDRV2", ""), false,
                 0, kXP, 1, "", 47},
        ScsiCase{"FamilyMustBeExact", Inquiry("4.70"), true, Identifier("TRVLK", "STASHDRV", ""),
                 false, 0, kXP, 1, "", 47},
        ScsiCase{"OtherMaker", Inquiry("4.70"), true, Identifier("ACME", "STASHDRV1", ""), false, 0,
                 kXP, 1, "", 47},
        ScsiCase{"IdentifierFails", Inquiry("4.70"), true, {}, false, 0, kXP, 1, "", 47},
        ScsiCase{"Rev265MakerRow",
                 Inquiry("2.65", 0, "TRVLK   ", "STASHDRV1 Stick "),
                 true,
                 {},
                 true,
                 0,
                 kXP,
                 0,
                 "2.65",
                 0},
        ScsiCase{"Rev265BrandRow",
                 Inquiry("2.65", 0, "Tervalnk", "Stashdrive 1GB  "),
                 true,
                 {},
                 true,
                 0,
                 kXP,
                 0,
                 "2.65",
                 0},
        ScsiCase{"Rev265SecondBrandRow",
                 Inquiry("2.65", 0, "KEMO    ", "VAULTSTICK-2G   "),
                 true,
                 {},
                 true,
                 0,
                 kXP,
                 0,
                 "2.65",
                 0},
        ScsiCase{"Rev265NoRow", Inquiry("2.65", 0, "ACME    ", "USB DISK        "), true, {},
                 true, 0, kXP, 1, "", 0},
        ScsiCase{"Rev265RowProductCutShort", Inquiry("2.65", 0, "Tervalnk", "Stashdriv       "),
                 true, {}, true, 0, kXP, 1, "", 0},
        ScsiCase{"Rev265InfoFails",
                 Inquiry("2.65", 0, "TRVLK   ", "STASHDRV1       "),
                 true,
                 {},
                 false,
                 0,
                 kXP,
                 1,
                 "",
                 0},
        ScsiCase{"DiskVolumeThatIsACdrom", Inquiry("4.70", 5), true,
                 Identifier("TRVLK", "STASHDRV1", ""), false, 6, kXP, 1, "", 47},
        ScsiCase{"DiskVolumeThatIsACdromOn98SE", Inquiry("4.70", 5), true,
                 Identifier("TRVLK", "STASHDRV1", ""), false, 6, k98SE, 0, "4.70", 47},
        ScsiCase{"CdromVolume", Inquiry("4.70", 5), true, Identifier("TRVLK", "STASHDRV1", ""),
                 false, 2, kXP, 0, "4.70", 47},
        ScsiCase{"CdromVolumeThatIsADisk", Inquiry("4.70", 0), true,
                 Identifier("TRVLK", "STASHDRV1", ""), false, 2, kXP, 1, "", 47},
        ScsiCase{"DeviceKindAnyType", Inquiry("4.70", 5), true,
                 Identifier("TRVLK", "STASHDRV1", ""), false, 0, kXP, 0, "4.70", 47}),
    [](const auto& info) { return std::string(info.param.name); });

// A revision of 1.11 or a failed INQUIRY leaves only the sense key to go by. A nonzero key such as
// 2 or 6 means a device that cannot be reached now, hence kNoAccess; key 0 means kNotOurs. In the
// third row the sense command itself fails, so its key 2 does not count.
TEST(ScsiValidatorSense, RevisionOneOrFailedInquiryAsksRequestSense) {
    struct Case {
        std::vector<unsigned char> inquiry;
        bool inquiryOk;
        bool senseOk;
        unsigned char key;
        int expected;
    } cases[] = {
        {Inquiry("1.11"), true, true, 2, CDeviceValidator::kNoAccess},
        {Inquiry("1.11"), true, true, 0, CDeviceValidator::kNotOurs},
        {Inquiry("1.11"), true, false, 2, CDeviceValidator::kNotOurs},
        {Inquiry("4.70"), false, true, 6, CDeviceValidator::kNoAccess},
        {Inquiry("4.70"), false, true, 0, CDeviceValidator::kNotOurs},
    };
    for (const Case& c : cases) {
        fakes::Executor executor;
        executor.replies[CInquiryCmd::kOpcode] = {Reply{c.inquiry, c.inquiryOk}};
        executor.replies[CRequestSenseCmd::kOpcode] = {Reply{Sense(c.key), c.senseOk}};
        fakes::Transport transport;
        CDeviceValidatorSCSI validator(&executor, &transport, kXP);
        CDeviceDescriptor descriptor;
        CDeviceHandle handle(descriptor);
        EXPECT_EQ(validator.Check(handle, &descriptor), c.expected);
        // Must be an ASSERT: with fewer than two commands the next line would read past the end of
        // opcodes.
        ASSERT_EQ(executor.opcodes.size(), 2u);
        EXPECT_EQ(executor.opcodes[1], CRequestSenseCmd::kOpcode);
        EXPECT_TRUE(transport.codes.empty());
        EXPECT_STREQ(descriptor.GetSerial(), "");
    }
}

TEST(ScsiValidatorSense, ClosedHandleIsNoAccessWithoutCommands) {
    fakes::Executor executor;
    fakes::Transport transport;
    CDeviceValidatorSCSI validator(&executor, &transport, kXP);
    CDeviceDescriptor descriptor;
    CDeviceHandle handle(descriptor);
    // Validate stops at the unopened handle. Check, given the same kind of handle in the test
    // above, does send its commands.
    EXPECT_EQ(validator.Validate(handle, &descriptor), CDeviceValidator::kNoAccess);
    EXPECT_TRUE(executor.opcodes.empty());
    EXPECT_TRUE(transport.codes.empty());
}

// Drive E: only.
CDeviceDescriptor OnDriveE() {
    CDeviceDescriptor descriptor;
    // Bit 0 is A:, so bit 4 is E:.
    descriptor.SetDriveLetters(1u << 4);
    return descriptor;
}

// The identity file is serial, vendor and product without separators: 16 + 8 + 16 = 40 characters.
// Cutting the text to a shorter length gives the broken files.
std::string SerialFile(std::size_t length) {
    std::string text = std::string(kSerial) + "Tervalnk" + "Stashdrive      ";
    return text.substr(0, length);
}

TEST(CdValidator, ReadsTheIdentityFileOfTheFirstRoot) {
    fakes::VolumeQueries queries;
    queries.serial = 0x1234;
    queries.files["E:\\serial"] = SerialFile(40);
    CDeviceValidatorCD validator(&queries);
    CDeviceDescriptor descriptor = OnDriveE();
    CDeviceHandle closed(descriptor);
    fakes::LogCapture log;
    // The identity comes from the file, not from the volume's own serial 0x1234, yet the volume is
    // still queried, once. The product loses its padding, and the firmware is set to 1.11, which
    // the file does not contain.
    EXPECT_EQ(validator.Validate(closed, &descriptor), CDeviceValidator::kValid);
    EXPECT_STREQ(descriptor.GetSerial(), kSerial);
    EXPECT_STREQ(descriptor.GetVendor(), "Tervalnk");
    EXPECT_STREQ(descriptor.GetProduct(), "Stashdrive");
    EXPECT_EQ(descriptor.GetFirmwareVersion(), CFirmwareVersion("1.11"));
    EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusConnected);
    EXPECT_EQ(queries.volumeRoots, std::vector<std::string>{"E:\\"});
    EXPECT_EQ(log.Count(std::string("CDeviceValidatorCD - device ") + kSerial + " validation ok"),
              1);
}

TEST(CdValidator, RefusesShortFilesMissingFilesAndSilentVolumes) {
    // The file has to be complete, so 39 of 40 characters are refused. The silent volume has a
    // good file but fails three queries, which shows that the file alone is not enough. Without a
    // drive letter there is no root to look at, which gives kNoAccess instead.
    struct Case {
        const char* name;
        int files; // 0 none, else the length of "serial"
        int volumeFailures;
        std::uint32_t letters;
        int expected;
    } cases[] = {
        {"39 characters", 39, 0, 1u << 4, CDeviceValidator::kNotOurs},
        {"no file", 0, 0, 1u << 4, CDeviceValidator::kNotOurs},
        {"volume silent", 40, 3, 1u << 4, CDeviceValidator::kNotOurs},
        {"no drive letter", 40, 0, 0, CDeviceValidator::kNoAccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::VolumeQueries queries;
        queries.failuresBeforeSerial = c.volumeFailures;
        if (c.files)
            queries.files["E:\\serial"] = SerialFile(c.files);
        CDeviceValidatorCD validator(&queries);
        CDeviceDescriptor descriptor;
        descriptor.SetDriveLetters(c.letters);
        CDeviceHandle handle(descriptor);
        EXPECT_EQ(validator.Validate(handle, &descriptor), c.expected);
        EXPECT_STREQ(descriptor.GetSerial(), "");
    }
}

TEST(VolumeValidator, SerialNumberInDecimal) {
    // The serial is printed as an unsigned decimal: a signed conversion would turn 0xFFFFFFFF into
    // -1. The status marks that only the volume serial is known, and the vendor set beforehand is
    // left alone.
    struct Case {
        DWORD serial;
        const char* text;
    } cases[] = {{0x1234ABCD, "305441741"}, {0xFFFFFFFF, "4294967295"}, {7, "7"}};
    for (const Case& c : cases) {
        fakes::VolumeQueries queries;
        queries.serial = c.serial;
        CDeviceValidatorVolume validator(&queries);
        CDeviceDescriptor descriptor = OnDriveE();
        descriptor.SetVendor("Keep");
        CDeviceHandle handle(descriptor);
        EXPECT_EQ(validator.Validate(handle, &descriptor), CDeviceValidator::kValid);
        EXPECT_STREQ(descriptor.GetSerial(), c.text);
        EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusVolumeSerialOnly);
        EXPECT_STREQ(descriptor.GetVendor(), "Keep");
    }
}

TEST(VolumeValidator, ThirdAttemptCountsAndThreeFailuresRefuse) {
    // The clock speed is global, so it is saved here and put back at the end. The checks in
    // between are EXPECTs, which do not return early; an ASSERT could leave the fast clock on for
    // later tests.
    unsigned previous = platform::ClockSpeed();
    platform::SetClockSpeed(100);
    // Two failures leave the third query to succeed, while three use up the attempts. Either way
    // exactly three queries are made.
    for (int failures : {2, 3}) {
        fakes::VolumeQueries queries;
        queries.failuresBeforeSerial = failures;
        queries.serial = 42;
        CDeviceValidatorVolume validator(&queries);
        CDeviceDescriptor descriptor = OnDriveE();
        CDeviceHandle handle(descriptor);
        int expected = failures < 3 ? CDeviceValidator::kValid : CDeviceValidator::kNotOurs;
        EXPECT_EQ(validator.Validate(handle, &descriptor), expected);
        EXPECT_EQ(queries.volumeRoots.size(), 3u);
    }
    platform::SetClockSpeed(previous);
}

TEST(VolumeValidator, NoDriveLetterIsNoAccess) {
    fakes::VolumeQueries queries;
    CDeviceValidatorVolume validator(&queries);
    CDeviceDescriptor descriptor;
    CDeviceHandle handle(descriptor);
    EXPECT_EQ(validator.Validate(handle, &descriptor), CDeviceValidator::kNoAccess);
    EXPECT_TRUE(queries.volumeRoots.empty());
}

// Answers with fixed HID values.
class FixedCaps : public CDeviceValidatorHIDBase {
public:
    bool ReadCaps(HANDLE, CDeviceDescriptor*, std::uint16_t (&out)[kValueCount]) override {
        ++calls;
        for (int i = 0; i < kValueCount; ++i)
            out[i] = values[i];
        return ok;
    }
    // These defaults are the set the base class accepts; a test changes one of them, or ok, to
    // provoke a refusal.
    std::uint16_t values[kValueCount] = {3, 1, 0xFF00, 0xFF01, 0xFF02};
    bool ok = true;
    int calls = 0;
};

using OpenFile = fakes::OpenableDevice;

TEST(HidValidator, AllFiveValuesMustMatch) {
    OpenFile file;
    CDeviceHandle handle(file.descriptor);
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    FixedCaps validator;
    EXPECT_EQ(validator.Validate(handle, &file.descriptor), CDeviceValidator::kValid);
    // Changes one value at a time with the other four still right, so a comparison that skipped
    // any of them would show up under its index.
    for (int i = 0; i < CDeviceValidatorHIDBase::kValueCount; ++i) {
        FixedCaps other;
        other.values[i] += 1;
        EXPECT_EQ(other.Validate(handle, &file.descriptor), CDeviceValidator::kNotOurs) << i;
    }
    FixedCaps failing;
    // The values still match here, so the refusal comes from the failed read alone.
    failing.ok = false;
    EXPECT_EQ(failing.Validate(handle, &file.descriptor), CDeviceValidator::kNotOurs);
    handle.Close();
    FixedCaps closed;
    EXPECT_EQ(closed.Validate(handle, &file.descriptor), CDeviceValidator::kNoAccess);
    // The closed handle is noticed before ReadCaps is called.
    EXPECT_EQ(closed.calls, 0);
}

TEST(HidValidator, AFileIsNoHidInterface) {
    OpenFile file;
    if (COSPlatform::Instance()->GetType() == COSPlatform::kWindowsMe)
        GTEST_SKIP() << "device handles are adapter numbers on Windows Me";
    CDeviceHandle handle(file.descriptor);
    // An open handle is needed to reach the HID queries; on a closed one the answer would be
    // kNoAccess and the test would prove nothing about them.
    ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
    CDeviceValidatorHID validator;
    EXPECT_EQ(validator.Validate(handle, &file.descriptor), CDeviceValidator::kNotOurs);
}

} // namespace
