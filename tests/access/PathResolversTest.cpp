/*
 * Checks how the path resolvers turn a descriptor's drive letters into a device path, and which
 * codes they return: here 0 for success, 1 when no drive fits and 38 when the buffer is too small.
 * The NT resolver builds the path from the letter itself. The Windows 98 resolver follows the
 * registry from the letter to a symbolic name, so its fixture writes an enumeration under a
 * scratch key and points the resolver there. The null resolver reports success without writing.
 */
#include "source/access/DeviceDescriptor.h"
#include "source/access/PathResolvers.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Bit 0 stands for A, so 'E' gives 1 << 4, or 0x10. Only capital letters give a valid shift.
constexpr std::uint32_t Drive(char letter) {
    return 1u << (letter - 'A');
}

CDeviceDescriptor WithDrives(std::uint32_t drives) {
    CDeviceDescriptor descriptor;
    descriptor.SetDriveLetters(drives);
    return descriptor;
}

struct ChoiceCase {
    // Counted from A as 0, so 5 means F; -1 states no preference.
    int wantedIndex;
    int result;
    const char* path;
};

class NTDeviceResolver : public testing::TestWithParam<ChoiceCase> {};

TEST_P(NTDeviceResolver, TakesTheWantedDriveOrTheLowest) {
    const ChoiceCase& c = GetParam();
    CNTPathResolver resolver(DeviceKind::kDevice);
    CDeviceDescriptor descriptor = WithDrives(Drive('E') | Drive('F'));
    // Zeroed, so that a refused case, which writes nothing, compares equal to the empty path.
    char out[256] = {};
    EXPECT_EQ(resolver.Resolve(descriptor, out, sizeof(out), c.wantedIndex), c.result);
    EXPECT_STREQ(out, c.path);
}

INSTANTIATE_TEST_SUITE_P(Cases, NTDeviceResolver,
                         testing::Values(ChoiceCase{-1, 0, "\\\\.\\E:"},
                                         ChoiceCase{5, 0, "\\\\.\\F:"},
                                         ChoiceCase{4, 0, "\\\\.\\E:"},
                                         // C is not a drive of the device.
                                         ChoiceCase{2, 1, ""}));

TEST(PathResolvers, OutSizeBelowTheMinimumWritesNothing) {
    CDeviceDescriptor descriptor = WithDrives(Drive('E'));
    char out[256];
    std::memset(out, '#', sizeof(out));
    CNTPathResolver nt(DeviceKind::kDevice);
    // The path has 6 characters and needs a seventh byte for its terminator: 6 is refused, 7 is
    // just enough.
    EXPECT_EQ(nt.Resolve(descriptor, out, 6, -1), 38);
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(nt.Resolve(descriptor, out, 7, -1), 0);
    EXPECT_STREQ(out, "\\\\.\\E:");
    std::memset(out, '#', sizeof(out));
    CWin98PathResolver win98(DeviceKind::kDevice);
    // The answer is 38 and not the 1 of a failed search, so the size is judged before the drive is
    // looked up.
    EXPECT_EQ(win98.Resolve(descriptor, out, 127, -1), 38);
    EXPECT_EQ(out[0], '#');
}

TEST(PathResolvers, NoDriveLetterIsNoPathWhateverTheSize) {
    CDeviceDescriptor descriptor;
    char out[8] = {};
    // A size of 0 would be too small for a path, yet the result is 1: the missing drive letter is
    // noticed before the size.
    EXPECT_EQ(CNTPathResolver(DeviceKind::kDevice).Resolve(descriptor, out, 0, -1), 1);
    EXPECT_EQ(CWin98PathResolver(DeviceKind::kDevice).Resolve(descriptor, out, 0, -1), 1);
}

TEST(PathResolvers, VolumeKindsTakeOnlyDrivesOfTheirType) {
    // Under Wine C: and Z: are fixed disks: neither a removable disk nor a CD-ROM.
    CDeviceDescriptor descriptor = WithDrives(Drive('C') | Drive('Z'));
    char out[256] = {};
    // Index 2 asks for C, which the descriptor does have, so only the type of the drive can be the
    // reason for the refusal. The -1 below lets the resolver consider both drives.
    EXPECT_EQ(CNTPathResolver(DeviceKind::kDisk).Resolve(descriptor, out, sizeof(out), 2), 1);
    EXPECT_EQ(CNTPathResolver(DeviceKind::kCdrom).Resolve(descriptor, out, sizeof(out), -1), 1);
    EXPECT_EQ(CNTPathResolver(DeviceKind::kHid).Resolve(descriptor, out, sizeof(out), -1), 1);
    EXPECT_STREQ(out, "");
}

TEST(PathResolvers, DriveKindOfTexts) {
    EXPECT_EQ(CDevicePathResolver::pathKindOfDrive(nullptr), 0);
    EXPECT_EQ(CDevicePathResolver::pathKindOfDrive(""), 0);
    // The colon is missing here, and the next text has a backslash too many; neither is a plain
    // letter and colon.
    EXPECT_EQ(CDevicePathResolver::pathKindOfDrive("C"), 0);
    EXPECT_EQ(CDevicePathResolver::pathKindOfDrive("C:\\"), 0);
}

TEST(PathResolvers, NullResolverWritesNothing) {
    CDeviceDescriptor descriptor = WithDrives(Drive('E'));
    char out[16] = "untouched";
    // The result is 0 although the buffer is untouched, so with this resolver 0 does not prove
    // that a path was written.
    EXPECT_EQ(CNullPathResolver(DeviceKind::kDevice).Resolve(descriptor, out, sizeof(out), -1), 0);
    EXPECT_STREQ(out, "untouched");
}

// A Windows 98 enumeration under a scratch key: the dynamic enumeration, the hardware keys
// and the USB and maker keys.
class Win98Resolver : public testing::Test {
protected:
    // The resolver reads the id and the serial at fixed offsets. With a prefix of 57 characters
    // and an id of 17, the id starts at 57, the backslash stands at 74 and the serial starts at
    // 75.
    static std::string HardwareKey(const std::string& id, const std::string& serial) {
        std::string prefix = "SCSI\\DISK&VEN_STASHCO_&PROD_STASHDRIVE_____&REV_4.70&000_";
        EXPECT_EQ(prefix.size(), 57u);
        return prefix + id + "\\" + serial;
    }

    // Builds both halves of one entry: the dynamic node only names the hardware key, and the
    // hardware key holds the drive letter.
    void AddDisk(const std::string& node, const std::string& hardwareKey, char letter) {
        m_scratch.SetText("Dyn\\" + node, "HardWareKey", hardwareKey);
        m_scratch.SetText("Machine\\Enum\\" + hardwareKey, "CurrentDriveLetterAssignment",
                          std::string(1, letter));
    }

    CWin98PathResolver Resolver() {
        CWin98EnumKeys keys;
        keys.dynamicHive = HKEY_CURRENT_USER;
        keys.dynamicEnum = m_scratch.Path() + "\\Dyn";
        keys.machineHive = HKEY_CURRENT_USER;
        // The three roots end in a backslash, unlike dynamicEnum.
        keys.hardwareRoot = m_scratch.Path() + "\\Machine\\Enum\\";
        keys.usbRoot = m_scratch.Path() + "\\Machine\\Enum\\USB\\";
        keys.makerRoot = m_scratch.Path() + "\\Machine\\Software\\Tervalink\\";
        return CWin98PathResolver(DeviceKind::kDevice, keys);
    }

    // Leaves the path empty when the resolver writes nothing.
    int Resolve(char letter, std::string& path) {
        CDeviceDescriptor descriptor = WithDrives(Drive(letter));
        char out[256] = {};
        int result = Resolver().Resolve(descriptor, out, sizeof(out), -1);
        path = out;
        return result;
    }

    testsupport::ScratchKey m_scratch;
};

TEST_F(Win98Resolver, FindsTheSymbolicNameUnderTheUsbOrTheMakerKey) {
    const std::string id = "VID_3A5D&PID_0200";
    AddDisk("0001", HardwareKey(id, "SERIAL0000000001"), 'E');
    // The first disk has its symbolic name only under the USB key and the second only under the
    // maker key, so each lookup is proved by itself. The letter G has no node at all.
    m_scratch.SetText("Machine\\Enum\\USB\\" + id + "\\SERIAL0000000001", "SymbolicName",
                      "STASHDRV_1");
    AddDisk("0002", HardwareKey(id, "SERIAL0000000002"), 'F');
    m_scratch.SetText("Machine\\Software\\Tervalink\\" + id + "\\SERIAL0000000002", "SymbolicName",
                      "STASHDRV_2");
    std::string path;
    EXPECT_EQ(Resolve('E', path), 0);
    EXPECT_EQ(path, "\\\\.\\STASHDRV_1");
    EXPECT_EQ(Resolve('F', path), 0);
    EXPECT_EQ(path, "\\\\.\\STASHDRV_2");
    EXPECT_EQ(Resolve('G', path), 1);
}

TEST_F(Win98Resolver, SkipsKeysThatAreNoDiskOrTooShortOrNameNoSafeKey) {
    const std::string id = "VID_3A5D&PID_0200";
    // Not an ESDI or SCSI key, though it carries the letter and a symbolic name.
    std::string usbKey = HardwareKey(id, "SERIAL0000000003");
    // Replaces four characters by four, so the id and the serial stay at their offsets and the
    // prefix alone is to blame for the refusal.
    usbKey.replace(0, 4, "USBS");
    AddDisk("0003", usbKey, 'H');
    m_scratch.SetText("Machine\\Enum\\USB\\" + id + "\\SERIAL0000000003", "SymbolicName", "WRONG");
    // Too short to hold the id and the serial at their offsets.
    AddDisk("0004", "SCSI\\DISK&SHORT", 'I');
    // A serial that would lead the lookup to another key.
    std::string sneaky = "SERIAL\\..\\..\\XYZ";
    // As long as an ordinary serial, so a check of the length would let it pass; it has to be
    // refused for its backslashes and dots.
    ASSERT_EQ(sneaky.size(), 16u);
    AddDisk("0005", HardwareKey(id, sneaky), 'J');
    std::string path;
    EXPECT_EQ(Resolve('H', path), 1);
    EXPECT_EQ(Resolve('I', path), 1);
    EXPECT_EQ(Resolve('J', path), 1);
    EXPECT_EQ(path, "");
}

TEST_F(Win98Resolver, NothingFoundWithoutEnumeration) {
    CWin98EnumKeys keys;
    keys.dynamicHive = HKEY_CURRENT_USER;
    // This key is never created. A missing enumeration has to end the search with false, like a
    // letter that is not found.
    keys.dynamicEnum = m_scratch.Path() + "\\Missing";
    CWin98PathResolver resolver(DeviceKind::kDevice, keys);
    std::string id, serial;
    EXPECT_FALSE(resolver.FindHardwareIdForLetter('E', id, serial));
}

} // namespace
