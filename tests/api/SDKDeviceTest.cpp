#include "source/access/DeviceDescriptor.h"
#include "source/devices/SDKDevice.h"
#include "source/devices/DeviceImpl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

CDeviceDescriptor Device() {
    CDeviceDescriptor descriptor;
    descriptor.SetSerial("SERIAL0000000001");
    descriptor.SetFirmwareVersion(CFirmwareVersion("4.70E"));
    // Vendor and product are padded with blanks to 8 and 16 characters, as in SCSI inquiry data.
    // The queries drop the padding: with the terminator they need 6 and 12 bytes.
    descriptor.SetVendor("TRVLK   ");
    descriptor.SetProduct("Stash Drive     ");
    descriptor.SetUsbVendorId(0x1234);
    descriptor.SetUsbProductId(0x5678);
    // Bit 0 stands for A, so bits 4 and 6 give E and G.
    descriptor.SetDriveLetters((1u << 4) | (1u << 6));
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    return descriptor;
}

TEST(SDKDevice, EmptyHandleAnswersNineToEveryQuery) {
    CSDKDevice empty;
    char buffer[32];
    unsigned length = sizeof buffer;
    std::uint64_t capacity = 0;
    std::uint32_t flags = 0;
    int id = 0;
    EXPECT_EQ(empty.getCapacity(capacity), 9);
    EXPECT_EQ(empty.getRevision(buffer, length), 9);
    EXPECT_EQ(empty.getDriveList(buffer, length), 9);
    EXPECT_EQ(empty.getCapabilities(flags), 9);
    EXPECT_EQ(empty.getProduct(buffer, length, id), 9);
    EXPECT_EQ(empty.getVendor(buffer, length, id), 9);
    EXPECT_STREQ(getLibraryVersion(), "4.0.0.44");
}

// One call of a text query: its result, the length written back and the text.
struct TextCall {
    int result;
    unsigned length;
    std::string text;
};

enum class Query { kRevision, kDriveList, kProduct, kVendor };

TextCall Call(Query query, unsigned length, bool nullBuffer = false) {
    static CDeviceImpl device(Device());
    CSDKDevice handle;
    handle.assign(&device);
    char buffer[64];
    // The filler makes bytes that a query did not write visible in the returned text.
    std::memset(buffer, '#', sizeof buffer);
    char* target = nullBuffer ? nullptr : buffer;
    const unsigned passed = length;
    int id = 0;
    int result = 0;
    switch (query) {
    case Query::kRevision:
        result = handle.getRevision(target, length);
        break;
    case Query::kDriveList:
        result = handle.getDriveList(target, length);
        break;
    case Query::kProduct:
        result = handle.getProduct(target, length, id);
        break;
    case Query::kVendor:
        result = handle.getVendor(target, length, id);
        break;
    }
    // The length passed in is used because the query may have overwritten its argument. A failed
    // call yields an empty text.
    std::size_t shown = result == 0 ? std::min<std::size_t>(passed, sizeof buffer) : 0;
    return {result, length, std::string(buffer, shown)};
}

struct TextCase {
    Query query;
    unsigned length;
    bool nullBuffer;
    int result;
    unsigned lengthBack;
    std::string text;
};

TEST(SDKDevice, TextBuffersFollowTheirProtocol) {
    // Each root has its own terminator and one more zero ends the list: 4 + 4 + 1 = 9 bytes. The
    // explicit length is needed, as the string would otherwise stop at the first zero.
    const std::string roots("E:\\\0G:\\\0\0", 9);
    // The written length differs by query on success: the revision leaves the 20 passed in and
    // does not touch the byte after its terminator, while the drive list reports 9 of 12 and
    // zeroes the rest. A length of 0 or a null buffer gives 39 and no needed length.
    const TextCase cases[] = {
        {Query::kRevision, 0, false, 39, 0, ""},
        {Query::kRevision, 6, true, 39, 6, ""},
        {Query::kRevision, 5, false, 38, 6, ""},
        {Query::kRevision, 6, false, 0, 6, std::string("4.70E\0", 6)},
        {Query::kRevision, 20, false, 0, 20, std::string("4.70E\0#", 7)},
        {Query::kDriveList, 0, false, 39, 0, ""},
        {Query::kDriveList, 4, false, 38, 9, ""},
        {Query::kDriveList, 9, false, 0, 9, roots},
        {Query::kDriveList, 12, false, 0, 9, std::string("E:\\\0G:\\\0\0\0\0\0", 12)},
        {Query::kProduct, 0, false, 39, 0, ""},
        {Query::kProduct, 11, false, 38, 12, ""},
        {Query::kProduct, 40, false, 0, 12, std::string("Stash Drive\0", 12)},
        {Query::kVendor, 5, false, 38, 6, ""},
        {Query::kVendor, 40, false, 0, 6, std::string("TRVLK\0", 6)},
    };
    for (const TextCase& c : cases) {
        TextCall call = Call(c.query, c.length, c.nullBuffer);
        SCOPED_TRACE(static_cast<int>(c.query) * 100 + static_cast<int>(c.length));
        EXPECT_EQ(call.result, c.result);
        EXPECT_EQ(call.length, c.lengthBack);
        // Just the expected beginning is compared, so a row says nothing about bytes beyond its
        // text.
        EXPECT_EQ(call.text.substr(0, c.text.size()), c.text);
    }
}

TEST(SDKDevice, IdentifiersAreWrittenEvenWhenTheBufferIsShort) {
    CDeviceImpl device(Device());
    CSDKDevice handle;
    handle.assign(&device);
    char buffer[2];
    unsigned length = sizeof buffer;
    int id = 0;
    EXPECT_EQ(handle.getProduct(buffer, length, id), 38);
    EXPECT_EQ(id, 0x5678);
    // The first call left 12 here. Without the reset the second would be told that the 2-byte
    // buffer has room for the 6 bytes of the vendor text.
    length = sizeof buffer;
    EXPECT_EQ(handle.getVendor(buffer, length, id), 38);
    EXPECT_EQ(id, 0x1234);
}

// The handle is not empty here, yet a device marked as disconnected gives the same 9 as an empty
// handle.
TEST(SDKDevice, CapabilitiesOfALeftDeviceAnswerItsStatus) {
    CDeviceImpl device(Device());
    device.MarkDisconnected();
    CSDKDevice handle;
    handle.assign(&device);
    std::uint32_t flags = 0;
    EXPECT_EQ(handle.getCapabilities(flags), 9);
}

} // namespace
