/*
 * Checks the device descriptor as a plain value holder and as a cache of resolved device paths.
 * Each test builds its own descriptor, so no state passes between tests. The path tests hand
 * GetPath a resolver that counts its calls, which shows whether an answer came from the cache or
 * was resolved anew. The others cover starting values, fixed-width texts, copying and limits.
 */
#include "source/access/DeviceDescriptor.h"
#include "source/access/PathResolvers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes "path-<kind>-<index>" and counts its calls.
class CountingResolver : public CDevicePathResolver {
public:
    // A result other than 0 stands for a failed resolution; the default lets Resolve succeed.
    explicit CountingResolver(int kind, int result = 0)
        : CDevicePathResolver(kind), m_result(result) {}
    int Resolve(const CDeviceDescriptor&, char* out, unsigned size, int wantedIndex) override {
        ++calls;
        lastIndex = wantedIndex;
        // The text is written even when m_result reports failure, so a caller that ignored the
        // result would be caught with a path.
        std::snprintf(out, size, "path-%d-%d", Kind(), wantedIndex);
        return m_result;
    }
    int calls = 0;
    int lastIndex = -2;

private:
    int m_result;
};

TEST(DeviceDescriptor, StartsEmptyAndDisconnected) {
    CDeviceDescriptor descriptor;
    EXPECT_EQ(descriptor.GetCapacityBytes(), -1);
    EXPECT_EQ(descriptor.GetUsbVendorId(), -1);
    EXPECT_EQ(descriptor.GetUsbProductId(), -1);
    EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusDisconnected);
    EXPECT_EQ(descriptor.GetKind(), DeviceKind::kDevice);
    EXPECT_EQ(descriptor.GetDriveLetters(), 0u);
    EXPECT_STREQ(descriptor.GetSerial(), "");
    // A new descriptor starts with drive index 0, whereas ClearPaths sets it to -1.
    EXPECT_EQ(descriptor.GetPathCache().wantedIndex, 0);
    // Both start at -1 so that the zeros expected below must have been written by GetCapacity.
    int total = -1, unit = -1;
    descriptor.GetCapacity(total, unit);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(unit, 0);
}

// One text setter call: the field to set, the text given and the text expected back. A field other
// than "vendor" or "product" means the serial.
struct TextCase {
    const char* field;
    const char* input;
    const char* stored;
};

class DescriptorTexts : public testing::TestWithParam<TextCase> {};

// The cut comes before the trimming. "Stash drive 2G  X" has 17 characters; cut to 16 it loses the
// X, and then the two spaces that now end it.
TEST_P(DescriptorTexts, AreCutToTheirWidthAndLoseTheSpacesEndingIt) {
    const TextCase& c = GetParam();
    CDeviceDescriptor descriptor;
    std::string field = c.field;
    if (field == "vendor") {
        descriptor.SetVendor(c.input);
        EXPECT_STREQ(descriptor.GetVendor(), c.stored);
    } else if (field == "product") {
        descriptor.SetProduct(c.input);
        EXPECT_STREQ(descriptor.GetProduct(), c.stored);
    } else {
        descriptor.SetSerial(c.input);
        EXPECT_STREQ(descriptor.GetSerial(), c.stored);
    }
}

// The vendor holds 8 characters, the serial and the product 16. "ABCDE   " fills the vendor field
// exactly, so its three spaces are at the very end and go.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorTexts,
    testing::Values(TextCase{"vendor", "ABCDE   ", "ABCDE"},
                    // The zeros after a short text stop the trimming: its space stays.
                    TextCase{"vendor", "ABCDE ", "ABCDE "},
                    TextCase{"vendor", "LONGVENDORNAME", "LONGVEND"},
                    TextCase{"serial", "                ", ""},
                    TextCase{"serial", "0123456789ABCDEFGHIJ", "0123456789ABCDEF"},
                    TextCase{"product", "Stashdrive      ", "Stashdrive"},
                    TextCase{"product", "Stash drive 2G  X", "Stash drive 2G"}));

TEST(DeviceDescriptor, NullTextLeavesTheFieldAsItWas) {
    CDeviceDescriptor descriptor;
    descriptor.SetVendor("VENDOR");
    descriptor.SetVendor(nullptr);
    EXPECT_STREQ(descriptor.GetVendor(), "VENDOR");
}

// A field of nothing but spaces takes a backward trim all the way to its first byte, where a
// missing lower bound would show.
TEST(DeviceDescriptor, TrimmingNeverTouchesBytesBeforeTheField) {
    // One guard byte, the 16-byte field and a final zero.
    char bytes[18];
    std::memset(bytes, 'x', sizeof(bytes));
    std::memset(bytes + 1, ' ', 16);
    bytes[17] = 0;
    CDeviceDescriptor::TrimTrailingSpaces(bytes + 1, 16);
    EXPECT_EQ(bytes[0], 'x');
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

// The index -1 accepts whatever drive is cached. A specific index that differs from the cached one
// forces a new resolution: the first path was stored for -1, so asking for 3 calls the resolver
// again.
TEST(DeviceDescriptor, ResolvedPathIsReusedUntilAnotherDriveIsWanted) {
    CDeviceDescriptor descriptor;
    CountingResolver resolver(DeviceKind::kDisk);
    EXPECT_STREQ(descriptor.GetPath(6, -1, &resolver), "path-6--1");
    EXPECT_STREQ(descriptor.GetPath(6, -1, &resolver), "path-6--1");
    EXPECT_EQ(resolver.calls, 1);
    EXPECT_STREQ(descriptor.GetPath(6, 3, &resolver), "path-6-3");
    EXPECT_EQ(resolver.calls, 2);
    EXPECT_EQ(descriptor.GetPathCache().wantedIndex, 3);
    EXPECT_EQ(descriptor.GetPathCache().lastKind, 6);
    // The same drive again, or any drive: the cached path.
    EXPECT_STREQ(descriptor.GetPath(6, 3, &resolver), "path-6-3");
    EXPECT_STREQ(descriptor.GetPath(6, -1, &resolver), "path-6-3");
    EXPECT_EQ(resolver.calls, 2);
}

// A path stored under one of the two kinds answers for the other without a resolver call, and the
// disk slot stays untouched.
TEST(DeviceDescriptor, KindsZeroAndFourShareOneSlot) {
    CDeviceDescriptor descriptor;
    descriptor.SetPath("\\\\?\\hid#device", DeviceKind::kHid, -1);
    CountingResolver resolver(DeviceKind::kDevice);
    EXPECT_STREQ(descriptor.GetPath(0, -1, &resolver), "\\\\?\\hid#device");
    EXPECT_EQ(resolver.calls, 0);
    EXPECT_STREQ(descriptor.GetPathCache().diskPath, "");
}

// Two calls for two requests: a failure is not remembered, so a device that becomes ready later
// can still be resolved.
TEST(DeviceDescriptor, FailedResolutionLeavesTheSlotEmpty) {
    CDeviceDescriptor descriptor;
    CountingResolver resolver(DeviceKind::kCdrom, 1);
    EXPECT_STREQ(descriptor.GetPath(2, -1, &resolver), "");
    EXPECT_STREQ(descriptor.GetPath(2, -1, &resolver), "");
    EXPECT_EQ(resolver.calls, 2);
}

// Kind 3 is turned away before the resolver runs, and the index and kind of the earlier disk path
// must survive the request.
TEST(DeviceDescriptor, KindWithoutSlotGivesNoPathAndKeepsTheCache) {
    CDeviceDescriptor descriptor;
    descriptor.SetPath("\\\\.\\E:", 6, 4);
    CountingResolver resolver(3);
    EXPECT_STREQ(descriptor.GetPath(3, 1, &resolver), "");
    EXPECT_EQ(resolver.calls, 0);
    EXPECT_EQ(descriptor.GetPathCache().wantedIndex, 4);
    EXPECT_EQ(descriptor.GetPathCache().lastKind, 6);
}

// 300 characters go in and the first 255 are kept. The drive index is recorded despite the cut.
TEST(DeviceDescriptor, StoredPathIsCutTo255Characters) {
    CDeviceDescriptor descriptor;
    std::string longPath(300, 'p');
    descriptor.SetPath(longPath.c_str(), 6, 2);
    EXPECT_EQ(std::string(descriptor.GetPathCache().diskPath), longPath.substr(0, 255));
    EXPECT_EQ(descriptor.GetPathCache().wantedIndex, 2);
}

// All three slots are filled first, one each through kinds 0, 6 and 2, so that a slot left
// uncleared would be noticed.
TEST(DeviceDescriptor, ClearPathsForgetsDrivesAndPaths) {
    CDeviceDescriptor descriptor;
    descriptor.SetDriveLetters(0x30);
    descriptor.SetPath("a", 0, 4);
    descriptor.SetPath("b", 6, 4);
    descriptor.SetPath("c", 2, 4);
    descriptor.ClearPaths();
    EXPECT_EQ(descriptor.GetDriveLetters(), 0u);
    EXPECT_STREQ(descriptor.GetPathCache().devicePath, "");
    EXPECT_STREQ(descriptor.GetPathCache().diskPath, "");
    EXPECT_STREQ(descriptor.GetPathCache().cdromPath, "");
    EXPECT_EQ(descriptor.GetPathCache().wantedIndex, -1);
}

// Every setter gets a value unlike its default, so a field left out of the copy has a chance to
// show. The copy constructor and the assignment are checked separately.
TEST(DeviceDescriptor, CopyEqualsItsSourceFieldByField) {
    CDeviceDescriptor source;
    source.SetSerial("0123456789ABCDEF");
    source.SetVendor("VENDOR");
    source.SetProduct("PRODUCT");
    source.SetFirmwareVersion(CFirmwareVersion("4.70E"));
    source.SetUsbVendorId(0x1234);
    source.SetUsbProductId(0x5678);
    source.SetDriveLetters(1u << 4);
    source.SetStatus(CDeviceDescriptor::kStatusConnected);
    source.SetKind(DeviceKind::kDisk);
    source.SetPath("\\\\.\\E:", 6, 4);
    source.SetCapacity(262144, 256);
    // Above what 32 bits hold.
    source.SetCapacityBytes(8LL * 1024 * 1024 * 1024);

    CDeviceDescriptor copy(source);
    EXPECT_TRUE(copy == source);
    CDeviceDescriptor assigned;
    assigned = source;
    EXPECT_TRUE(assigned == source);
    // 8 GiB is 8589934592, so a copy through a 32-bit field would lose it.
    EXPECT_EQ(assigned.GetCapacityBytes(), 8LL * 1024 * 1024 * 1024);
    int total = 0, unit = 0;
    assigned.GetCapacity(total, unit);
    EXPECT_EQ(total, 262144);
    EXPECT_EQ(unit, 256);
    // Assigning an object to itself must not clear or damage it.
    assigned = assigned;
    EXPECT_TRUE(assigned == source);
}

// Of the 32 bits given only the lowest 26 are kept, one for each letter from A to Z: 0x3FFFFFF.
TEST(DeviceDescriptor, DriveLettersStopAtZ) {
    CDeviceDescriptor descriptor;
    descriptor.SetDriveLetters(0xFFFFFFFF);
    EXPECT_EQ(descriptor.GetDriveLetters(), (1u << 26) - 1);
}

} // namespace
