/*
 * Exercises the helpers that turn a device's vendor, product, serial and kind into a registry
 * marker key, and those that read text values, judge key names and trim strings. Device builds the
 * descriptors, and OwnSerial keeps the markers of parallel processes apart. Tests that succeed in
 * making a marker write to the real hives below TSTVEND\Stashdrive and call RemoveMarkers
 * afterwards, while other registry writes go below a ScratchKey. DeviceKeyExists is asked again
 * after the removal, which ties its answer to the key itself.
 */
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceKeys.h"
#include "source/access/RegistryHelpers.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

CDeviceDescriptor Device(const char* vendor, const char* product, const char* serial,
                         int kind = DeviceKind::kDisk) {
    CDeviceDescriptor descriptor;
    descriptor.SetVendor(vendor);
    descriptor.SetProduct(product);
    descriptor.SetSerial(serial);
    descriptor.SetKind(kind);
    return descriptor;
}

// Removes the markers of a serial. The vendor and product keys above stay: other test
// processes may be writing below them.
void RemoveMarkers(const std::string& serial) {
    testsupport::DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\TSTVEND\\Stashdrive\\" + serial);
    testsupport::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\TSTVEND\\Stashdrive\\" + serial);
}

// A serial of this process, so that parallel runs never share a marker.
std::string OwnSerial(char tag) {
    // Holds sixteen characters and the terminator: a T, the tag and the process id padded with
    // zeros to fourteen digits. Process 4321 with the tag M gives TM00000000004321.
    char text[17];
    std::snprintf(text, sizeof(text), "T%c%014lu", tag, GetCurrentProcessId());
    return text;
}

TEST(RegistryHelpers, DeviceKeyPathJoinsRootVendorProductSerialAndKind) {
    // The kind defaults to kDisk, which appears as the last component, 6. The root has to bring
    // its own final backslash; the result has none.
    EXPECT_EQ(BuildDeviceKeyPath(Device("V", "P", "S"), "SOFTWARE\\"), "SOFTWARE\\V\\P\\S\\6");
    EXPECT_EQ(
        BuildDeviceKeyPath(Device("STASH CO", "Stashdrive", "0123456789ABCDEF", 2), "Software\\"),
        "Software\\STASH CO\\Stashdrive\\0123456789ABCDEF\\2");
}

struct UnsafeCase {
    const char* vendor;
    const char* product;
    const char* serial;
};

class UnsafeDeviceTexts : public testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeDeviceTexts, NeverBecomeKeyNames) {
    const UnsafeCase& c = GetParam();
    CDeviceDescriptor descriptor = Device(c.vendor, c.product, c.serial);
    // An empty path is the builder's sign of refusal.
    EXPECT_EQ(BuildDeviceKeyPath(descriptor, "SOFTWARE\\"), "");
    testsupport::ScratchKey scratch;
    // With the scratch key as root, a key created in spite of the check would land where the
    // destructor of scratch deletes it. EnsureDeviceKey below takes no root from the caller.
    EXPECT_FALSE(CreateDeviceKey(descriptor, HKEY_CURRENT_USER, scratch.Path() + "\\"));
    EXPECT_FALSE(OpenDeviceKey(descriptor, HKEY_CURRENT_USER, scratch.Path() + "\\"));
    EXPECT_FALSE(EnsureDeviceKey(descriptor));
}

// Each case spoils one field and leaves the other two acceptable, so a check left out for one
// field fails a case of its own. The first three hold backslashes, which would split a name into
// further key levels; the last three hold bytes outside printable ASCII.
INSTANTIATE_TEST_SUITE_P(Cases, UnsafeDeviceTexts,
                         testing::Values(UnsafeCase{"A\\B", "P", "0123456789ABCDEF"},
                                         UnsafeCase{"V", "..\\..\\Run", "0123456789ABCDEF"},
                                         UnsafeCase{"V", "P", "SERIAL\\..\\..\\X"},
                                         UnsafeCase{"V", "P", "SERIAL\x01\x02"},
                                         UnsafeCase{"V\x7F", "P", "0123456789ABCDEF"},
                                         UnsafeCase{"V", "P\xE9", "0123456789ABCDEF"}));

TEST(RegistryHelpers, SafeKeyNamesArePrintableBoundedAndWithoutBackslash) {
    // The text has exactly eight characters, so the limit itself is still allowed and a ninth
    // character is refused.
    EXPECT_TRUE(IsSafeKeyName("STASH CO", 8));
    EXPECT_FALSE(IsSafeKeyName("STASH CO!", 8));
    EXPECT_FALSE(IsSafeKeyName("", 8));
    EXPECT_FALSE(IsSafeKeyName(nullptr, 8));
    EXPECT_FALSE(IsSafeKeyName("a\\b", 8));
    // The text fits well within sixteen characters, which leaves the tab as the reason for the
    // refusal.
    EXPECT_FALSE(IsSafeKeyName("tab\there", 16));
}

TEST(RegistryHelpers, MarkerKeyIsCreatedOnceAndFoundAgain) {
    std::string serial = OwnSerial('M');
    CDeviceDescriptor descriptor = Device("TSTVEND", "Stashdrive", serial.c_str());
    std::string path = "SOFTWARE\\TSTVEND\\Stashdrive\\" + serial + "\\6";
    // Process ids are reused, so an earlier run may have left a marker with this serial, and the
    // next check needs a clean start.
    RemoveMarkers(serial);

    EXPECT_FALSE(DeviceKeyExists(descriptor));
    EXPECT_TRUE(EnsureDeviceKey(descriptor));
    EXPECT_TRUE(testsupport::KeyExists(HKEY_LOCAL_MACHINE, path));
    EXPECT_TRUE(DeviceKeyExists(descriptor));
    // Ensuring a marker that is already there counts as success.
    EXPECT_TRUE(EnsureDeviceKey(descriptor));

    // The marker holds no values.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // A start value other than zero keeps a failed query, whose result is not looked at, from
    // passing for a key without values.
    DWORD values = 99;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    RegCloseKey(key);
    EXPECT_EQ(values, 0u);

    // Another kind of the same device has a marker of its own.
    CDeviceDescriptor cdrom = descriptor;
    cdrom.SetKind(DeviceKind::kCdrom);
    EXPECT_FALSE(DeviceKeyExists(cdrom));
    RemoveMarkers(serial);
    EXPECT_FALSE(DeviceKeyExists(descriptor));
}

TEST(RegistryHelpers, MarkerInTheUserKeyCounts) {
    std::string serial = OwnSerial('U');
    CDeviceDescriptor descriptor = Device("TSTVEND", "Stashdrive", serial.c_str());
    // Writes straight to the user hive, so DeviceKeyExists finds this marker only if it looks
    // beyond HKEY_LOCAL_MACHINE.
    EXPECT_TRUE(CreateDeviceKey(descriptor, HKEY_CURRENT_USER, "Software\\"));
    EXPECT_TRUE(DeviceKeyExists(descriptor));
    RemoveMarkers(serial);
    EXPECT_FALSE(DeviceKeyExists(descriptor));
}

TEST(RegistryHelpers, NoMarkerWithoutVendorOrSerial) {
    EXPECT_FALSE(EnsureDeviceKey(Device("TSTVEND", "P", "")));
    EXPECT_FALSE(DeviceKeyExists(Device("TSTVEND", "P", "")));
    EXPECT_FALSE(EnsureDeviceKey(Device("", "P", "0123456789ABCDEF")));
}

TEST(RegistryHelpers, ReadsTextValuesAndRefusesMissingOnes) {
    testsupport::ScratchKey scratch;
    scratch.SetText("Key", "Name", "value text");
    char out[32];
    EXPECT_TRUE(
        ReadRegistryText(HKEY_CURRENT_USER, scratch.Path() + "\\Key", "Name", out, sizeof(out)));
    EXPECT_STREQ(out, "value text");
    EXPECT_FALSE(
        ReadRegistryText(HKEY_CURRENT_USER, scratch.Path() + "\\Key", "Other", out, sizeof(out)));
    // A failed read empties the buffer; otherwise the text of the read before it would still stand
    // there.
    EXPECT_STREQ(out, "");
    // Too long for the buffer: refused rather than cut without its end.
    EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, scratch.Path() + "\\Key", "Name", out, 5));
}

TEST(RegistryHelpers, TrimRightRemovesOnlyTrailingSpaces) {
    // TrimRight shortens the text in place, which is why these are writable arrays and not string
    // literals.
    char text[] = "  two words   ";
    TrimRight(text);
    EXPECT_STREQ(text, "  two words");
    // With nothing but spaces the trimming has to stop at the start of the buffer.
    char spaces[] = "   ";
    TrimRight(spaces);
    EXPECT_STREQ(spaces, "");
}

} // namespace
