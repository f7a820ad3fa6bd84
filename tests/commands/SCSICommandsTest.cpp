/*
 * Checks the SCSI command blocks byte by byte, and the readers that take values out of their
 * replies. No device is involved: a test constructs a command, compares its CDB, or writes a
 * made-up reply into the command's data buffer with Put and then calls the accessors. Vendor
 * commands are wrapped in a CVendorSCSICommand, which carries their code and parameters in a
 * 14-byte block and shares their data buffer. Buffers either belong to the command or to the
 * caller, and the tests tell the two apart by comparing pointers.
 */
#include "source/commands/SCSICommands.h"
#include "source/commands/VendorCommands.h"

#include "tests/commands/Bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace testbytes;

// Large enough for the longest transfer in the table, 255 sectors of 512 bytes or 130560 bytes.
unsigned char g_sectors[255 * 512];
// These three live at file scope because the wrappers built by Vendor refer to them, and the table
// compares against their buffer addresses.
CCapabilitiesCmd g_capabilities;
CReadSectorCmd g_readSector(0x00012345u, g_sectors);
CDetachAttachCmd g_detach(1000, 40000, 0);

struct CdbCase {
    const char* name;
    // A factory, not an object, so that the table can be copied from an initializer list and each
    // case gets a fresh command.
    std::function<std::unique_ptr<CSCSICommand>()> make;
    Bytes cdb;
    std::uint32_t length;
    bool dataIn;
    const unsigned char* data; // the caller's buffer, or null for an owned one
};

// The arguments are captured by value with the types the caller passed. That is why the table
// casts its sector counts to unsigned char. A captured pointer still refers to the caller's
// buffer, which has to outlive the command.
template <class T, class... Args>
std::function<std::unique_ptr<CSCSICommand>()> Make(Args... args) {
    return [=] { return std::unique_ptr<CSCSICommand>(new T(args...)); };
}

// Captures the command by reference, so it must outlive both the factory and the wrapper made from
// it.
std::function<std::unique_ptr<CSCSICommand>()> Vendor(CDeviceCommand& command) {
    return [&command] { return std::make_unique<CVendorSCSICommand>(command); };
}

TEST(SCSICommandsTest, EveryCommandHasItsExactCdbAndTransferLength) {
    unsigned char* buffer = g_sectors;
    const unsigned char* constBuffer = g_sectors;
    // Standard commands put numbers big-endian: sector 0x01020304 becomes 01 02 03 04, and 3
    // sectors give a length of 3 * 512 = 1536. The vendor block is little-endian instead: code
    // 0x305 is stored as 05 03 and sector 0x00012345 as 45 23 01 00. Its last four bytes are the
    // ASCII text "VODO".
    const CdbCase cases[] = {
        {"inquiry", Make<CInquiryCmd>(), {0x12, 0, 0, 0, 96, 0}, 96, true, nullptr},
        {"report device identifier",
         Make<CReportDeviceIdentifierCmd>(),
         {0xA3, 0x05, 0, 0, 0, 0, 0, 0, 0, 47, 0, 0},
         47,
         true,
         nullptr},
        {"request sense", Make<CRequestSenseCmd>(), {0x03, 0, 0, 0, 18, 0}, 18, true, nullptr},
        {"write 10",
         Make<CWrite10Cmd>(constBuffer, 0x01020304u, static_cast<unsigned char>(3)),
         {0x2A, 0, 0x01, 0x02, 0x03, 0x04, 0, 0, 3, 0},
         1536,
         false,
         g_sectors},
        {"read 10 of 255 sectors",
         Make<CRead10Cmd>(buffer, 0xA0B0C0D0u, static_cast<unsigned char>(255)),
         {0x28, 0, 0xA0, 0xB0, 0xC0, 0xD0, 0, 0, 0xFF, 0},
         130560,
         true,
         g_sectors},
        {"read 10 of no sector",
         Make<CRead10Cmd>(buffer, 7u, static_cast<unsigned char>(0)),
         {0x28, 0, 0, 0, 0, 7, 0, 0, 0, 0},
         0,
         true,
         g_sectors},
        {"read capacity",
         Make<CReadCapacityCmd>(),
         {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         8,
         true,
         nullptr},
        {"mode sense geometry",
         Make<CModeSenseGeometryCmd>(),
         {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 38, 0},
         38,
         true,
         nullptr},
        {"vendor block of 0x360",
         Vendor(g_capabilities),
         {0xFF, 0x60, 0x03, 0, 0, 0, 0, 0, 0, 0, 0x56, 0x4F, 0x44, 0x4F},
         32,
         true,
         g_capabilities.getData()},
        {"vendor block of 0x305",
         Vendor(g_readSector),
         {0xFF, 0x05, 0x03, 0x45, 0x23, 0x01, 0x00, 0, 0, 0, 0x56, 0x4F, 0x44, 0x4F},
         512,
         true,
         g_sectors},
        {"vendor block of 0x48",
         Vendor(g_detach),
         {0xFF, 0x48, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x56, 0x4F, 0x44, 0x4F},
         12,
         false,
         g_detach.getData()},
    };
    for (const CdbCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CSCSICommand> command = c.make();
        EXPECT_EQ(command->getCdbLength(), c.cdb.size());
        EXPECT_EQ(Of(command->getCdb(), command->getCdbLength()), c.cdb);
        EXPECT_EQ(command->getDataLength(), c.length);
        EXPECT_EQ(command->isDataIn(), c.dataIn);
        EXPECT_EQ(command->getLun(), 255);
        // A null entry in the table means the command owns its buffer, which must start out
        // zeroed. Otherwise the command must hand back the caller's own pointer, not a copy.
        if (c.data != nullptr)
            EXPECT_EQ(command->getData(), c.data);
        else
            EXPECT_EQ(Of(command->getData(), c.length), Zeros(c.length));
        EXPECT_TRUE(command->check());
    }
}

// Parameters occupy bytes 3 to 9 of the block and the signature bytes 10 to 13. Seven parameters
// fill the gap exactly; an eighth would land on byte 10. Refused calls must leave the block as it
// was.
TEST(SCSICommandsTest, VendorBlockCarriesTheCommandsParametersAndRefusesMoreThanSeven) {
    CReadSectorCmd read(0x0A0B0C0Du, g_sectors);
    CVendorSCSICommand block(read);
    const Bytes expected = {0xFF, 0x05, 0x03, 0x0D, 0x0C, 0x0B, 0x0A,
                            0,    0,    0,    0x56, 0x4F, 0x44, 0x4F};
    EXPECT_EQ(Of(block.getCdb(), 14), expected);

    const Bytes eight = Sequence(0x71, 8);
    EXPECT_FALSE(block.setParams(eight.data(), 8)); // would overwrite the signature
    EXPECT_FALSE(block.setParams(nullptr, 7));
    EXPECT_EQ(Of(block.getCdb(), 14), expected);
    EXPECT_TRUE(block.setParams(eight.data(), 7));
    // Eleven bytes from offset 3 cover the seven parameters and the four signature bytes behind
    // them.
    EXPECT_EQ(Of(block.getCdb() + 3, 11), Join({Sequence(0x71, 7), Text("VODO")}));

    // The code goes in low byte first: 0x1234 gives 34 in byte 1 and 12 in byte 2.
    block.setVendorCode(0x1234);
    EXPECT_EQ(block.getCdb()[1], 0x34);
    EXPECT_EQ(block.getCdb()[2], 0x12);
}

// The length does not grow steadily with the version. The 2.7 versions give 40, those from 3.0 up
// to below 4.3 give 46, and the others here give 47. The exception is 4.01, where the letter
// decides: 40 without one, 46 for "4.01E".
TEST(SCSICommandsTest, DeviceIdentifierLengthFollowsTheFirmwareVersion) {
    const struct {
        const char* version;
        std::uint32_t length;
    } cases[] = {
        {"2.6", 47},  {"2.69", 47}, {"2.7", 40},  {"2.75", 40},  {"2.70E", 40}, {"2.8", 47},
        {"2.99", 47}, {"3.0", 46},  {"3.50", 46}, {"4.0", 46},   {"4.01", 40},  {"4.01E", 46},
        {"4.29", 46}, {"4.2Z", 46}, {"4.3", 47},  {"4.30E", 47}, {"4.70E", 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        CReportDeviceIdentifierCmd identify;
        // Shortens the reply to 40 first, so a row that expects 46 or 47 proves that the second
        // call sets the length anew and can raise it again.
        identify.adjustForVersion(CFirmwareVersion("2.7"));
        identify.adjustForVersion(CFirmwareVersion(c.version));
        EXPECT_EQ(identify.getDataLength(), c.length);
        EXPECT_EQ(identify.getCdb()[9], 47); // the CDB keeps asking for 47
    }
}

TEST(SCSICommandsTest, InquiryReplyGivesTypeTextsAndTheWholeRevision) {
    CInquiryCmd inquiry;
    EXPECT_EQ(Of(inquiry.getData(), 96), Zeros(96));
    // The type is in the low five bits: 0x85 & 0x1F is 5, and the set top bit must not show.
    Put(inquiry.getData(), 0, {0x85});
    // One text fills three adjoining fields without separators: vendor at 8 to 15, product at 16
    // to 31 and revision from 32. Each accessor has to stop at its field's end.
    Put(inquiry.getData(), 8, Text("TERVALNKStash Vault Plus4.70E"));
    EXPECT_EQ(inquiry.deviceType(), 5);
    EXPECT_EQ(inquiry.vendor(), "TERVALNK");
    EXPECT_EQ(inquiry.product(), "Stash Vault Plus");
    EXPECT_EQ(inquiry.revision(), "4.70E");

    Put(inquiry.getData(), 16, Text("Short"));
    // A NUL inside the field ends the text early, although the rest of the earlier product name
    // still follows it.
    Put(inquiry.getData(), 21, {0});
    EXPECT_EQ(inquiry.product(), "Short");

    // Without a NUL the revision runs to the end of the reply.
    Put(inquiry.getData(), 32, Bytes(64, 'r'));
    // 64 characters from offset 32 end at byte 95, the last of the 96-byte reply.
    EXPECT_EQ(inquiry.revision(), std::string(64, 'r'));
}

// check() writes a NUL over the last byte of the vendor, product and serial fields, at 13, 23 and
// 40. Each field is filled to its end here, so one character is lost: "STASHDRIVE" comes back as
// "STASHDRIV".
TEST(SCSICommandsTest, DeviceIdentifierReplyIsCutIntoItsTextsByCheck) {
    CReportDeviceIdentifierCmd identify;
    unsigned char* reply = identify.getData();
    // Nonzero filler everywhere, so that a NUL found later must come from a Put below or from
    // check().
    Put(reply, 0, Sequence(0xA0, 47));
    Put(reply, 4, Text("TERVALINKX"));
    Put(reply, 14, Text("STASHDRIVE"));
    Put(reply, 24, Text("0123456789ABCDEFG"));
    Put(reply, 41, Text("4.70E"));
    Put(reply, 46, {0});
    EXPECT_TRUE(identify.check());
    EXPECT_EQ(reply[13], 0);
    EXPECT_EQ(reply[23], 0);
    EXPECT_EQ(reply[40], 0);
    EXPECT_EQ(identify.vendor(), "TERVALINK");
    EXPECT_EQ(identify.product(), "STASHDRIV");
    EXPECT_EQ(identify.serial(), "0123456789ABCDEF");
    EXPECT_EQ(identify.firmwareVersion(), "4.70E");

    // The version ends with the reply: byte 46 is not part of a 46-byte reply.
    Put(reply, 41, Text("4.10EZ"));
    identify.adjustForVersion(CFirmwareVersion("4.10"));
    // 4.10 sets a 46-byte reply, so the version field is bytes 41 to 45 and the Z at 46 is left
    // out.
    EXPECT_EQ(identify.firmwareVersion(), "4.10E");

    Put(reply, 41, {0});
    EXPECT_EQ(identify.firmwareVersion(), "");
    identify.adjustForVersion(CFirmwareVersion("2.70"));
    Put(reply, 41, Text("4.70"));
    EXPECT_EQ(identify.firmwareVersion(), ""); // beyond a 40-byte reply
}

TEST(SCSICommandsTest, SenseCapacityAndGeometryRepliesAreReadBigEndian) {
    CRequestSenseCmd sense;
    // A fresh command has a zeroed reply, which reads as no sense.
    EXPECT_TRUE(sense.isNoSense());
    Put(sense.getData(), 2, {0x06});
    EXPECT_FALSE(sense.isNoSense());

    // The capacity counts sectors from 0, so a last LBA of 2047 means 2048 sectors of 512 bytes,
    // or 1024 KB. The last two rows pin the 32-bit arithmetic: 0x7FFFFFFF + 1 taken as signed is
    // -2147483648, halved to -1073741824, and 0xFFFFFFFF + 1 wraps to 0.
    const struct {
        Bytes reply;
        std::uint32_t lastLba;
        std::int32_t capacityKB;
    } capacities[] = {
        {{0x00, 0x00, 0x07, 0xFF}, 2047, 1024},
        {{0x00, 0x1E, 0x84, 0x7F}, 0x001E847F, 1000000},
        {{0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, -1073741824},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0},
    };
    for (const auto& c : capacities) {
        CReadCapacityCmd capacity;
        Put(capacity.getData(), 0, c.reply);
        Put(capacity.getData(), 4, {0x00, 0x00, 0x02, 0x00});
        EXPECT_EQ(capacity.lastLba(), c.lastLba);
        EXPECT_EQ(capacity.capacityKB(), c.capacityKB);
    }

    CModeSenseGeometryCmd geometry;
    // The distinct filler values expose a wrong offset. Heads are read from byte 12, sectors per
    // track from byte 13, and cylinders from bytes 16 and 17 with the high byte first.
    Put(geometry.getData(), 8, {0x11, 0x22, 0x33, 0x44, 0x40, 0x20, 0x55, 0x66, 0x03, 0xD1});
    EXPECT_EQ(geometry.heads(), 0x40);
    EXPECT_EQ(geometry.sectorsPerTrack(), 0x20);
    EXPECT_EQ(geometry.cylinders(), 0x03D1);
}

TEST(SCSICommandTest, OwnedAndCallerDataAndTheLengthLimit) {
    // With no data there is no buffer, so even a length of 1 is refused.
    CSCSICommand owned(0, 6, 0x00, 0, 255);
    EXPECT_EQ(owned.getData(), nullptr);
    EXPECT_EQ(owned.getDataLength(), 0u);
    EXPECT_FALSE(owned.setDataLength(1));

    unsigned char caller[16] = {};
    {
        CSCSICommand command(caller, 16, 10, 0x28, 1, 255);
        EXPECT_EQ(command.getData(), caller);
        EXPECT_TRUE(command.setDataLength(16));
        // The length may not pass the size given at construction, and a refused call keeps the
        // earlier 16.
        EXPECT_FALSE(command.setDataLength(17));
        EXPECT_EQ(command.getDataLength(), 16u);
        command.setOpcode(0x2A);
        // Replacing the opcode touches byte 0 and leaves the other nine at zero.
        EXPECT_EQ(Of(command.getCdb(), 10), Join({{0x2A}, Zeros(9)}));
    } // never frees the caller's buffer
}

} // namespace
