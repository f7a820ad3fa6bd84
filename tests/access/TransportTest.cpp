/*
 * Follows commands and sector transfers down to the bytes given to Exec, with FakeExecutor
 * standing in for the device. Tests script its reply and result, run a call through the transport,
 * the sector access or the executor itself, and then compare the recorded block, buffer, length
 * and direction. OpenableDevice supplies a path that opens without any hardware. Some tests open
 * the handle first and others leave it closed, because a closed handle is to be opened for the one
 * call and closed again, while an open one stays open.
 */
#include "source/access/CommandTransport.h"
#include "source/commands/DeviceCommand.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExec.h"
#include "source/access/SectorAccess.h"
#include "source/commands/VendorCommands.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::FakeExecutor;

// A descriptor whose kind-0 path opens on this system.
class OpenableDevice {
public:
    OpenableDevice() {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        m_file = std::string(folder) + "tessary-transport-" +
                 std::to_string(GetCurrentProcessId()) + ".bin";
        // Creates an empty file and closes it at once. The share mode of 0 would otherwise keep
        // the handle under test from opening it.
        HANDLE file =
            CreateFileA(m_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        // On Windows Me the descriptor gets a short text in place of the file's path, though the
        // file is still created and deleted.
        bool me = COSPlatform::Instance()->GetType() == COSPlatform::kWindowsMe;
        descriptor.SetPath(me ? "000001" : m_file.c_str(), DeviceKind::kDevice, -1);
    }
    // Tests declare the device before the handle, so the handle is destroyed first, while the
    // descriptor and the file still exist.
    ~OpenableDevice() { DeleteFileA(m_file.c_str()); }
    CDeviceDescriptor descriptor;

private:
    std::string m_file;
};

TEST(SCSITransport, SendsTheVendorBlockOverTheCommandsBuffer) {
    FakeExecutor executor;
    // Shorter than the command's buffer of 32 bytes, so FakeExecutor fills only the first eight.
    // The leading 1 is what sessionMode returns below.
    executor.reply = {1, 0, 0, 0, 2, 0, 0, 0};
    CSCSICommandTransport transport(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    handle.Open(0, -1);
    CCapabilitiesCmd command;
    ASSERT_TRUE(transport.run(handle, command));
    ASSERT_EQ(executor.calls.size(), 1u);
    const FakeExecutor::Call& call = executor.calls[0];
    const std::vector<unsigned char> block = {0xFF, 0x60, 0x03, 0,    0,    0,    0,
                                              0,    0,    0,    0x56, 0x4F, 0x44, 0x4F};
    EXPECT_EQ(call.cdb, block);
    // The very handle that the test opened reaches the executor, so the transport did not open
    // another.
    EXPECT_EQ(call.device, handle.Get());
    // The same pointer, not a copy: the reply lands directly in the command's own buffer, where
    // its accessors read it.
    EXPECT_EQ(call.data, command.getData());
    EXPECT_EQ(call.dataLength, 32u);
    EXPECT_EQ(call.dataIn, 1);
    EXPECT_EQ(call.lun, 255);
    EXPECT_EQ(command.sessionMode(), 1u);
    // An open handle stays open.
    EXPECT_TRUE(handle.IsOpen());
}

TEST(SCSITransport, CarriesTheParameterBytesAndDataOut) {
    FakeExecutor executor;
    CSCSICommandTransport transport(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    unsigned char sector[512] = {};
    CReadSectorCmd command(0x01020304, sector);
    ASSERT_TRUE(transport.run(handle, command));
    // The sector number 0x01020304 stands in bytes 3 to 6 with the least significant byte first:
    // 04 03 02 01.
    const std::vector<unsigned char> block = {0xFF, 0x05, 0x03, 0x04, 0x03, 0x02, 0x01,
                                              0,    0,    0,    0x56, 0x4F, 0x44, 0x4F};
    // Access with at() turns a missing call into an exception, which googletest reports as a
    // failure of this test.
    EXPECT_EQ(executor.calls.at(0).cdb, block);
    CSwapToDiskCmd swap(40, 4000);
    ASSERT_TRUE(transport.run(handle, swap));
    // Data goes to the device here, so FakeExecutor copies no reply over the command's eight
    // bytes.
    EXPECT_EQ(executor.calls.at(1).dataIn, 0);
    EXPECT_EQ(executor.calls.at(1).dataLength, 8u);
    EXPECT_EQ(executor.calls.at(1).cdb[1], 0x06);
    EXPECT_EQ(executor.calls.at(1).cdb[2], 0x03);
}

TEST(SCSITransport, RunOpensAClosedHandleOnlyForTheCall) {
    FakeExecutor executor;
    CSCSICommandTransport transport(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    CRefreshCmd command;
    EXPECT_TRUE(transport.run(handle, command));
    ASSERT_EQ(executor.calls.size(), 1u);
    // Recorded inside Exec, so it shows the handle open during the call, while the next line shows
    // it closed after it.
    EXPECT_TRUE(executor.calls[0].deviceOpen);
    EXPECT_FALSE(handle.IsOpen());
    // The failing path has to close the handle as well, or it would stay open for later calls.
    executor.result = false;
    EXPECT_FALSE(transport.run(handle, command));
    EXPECT_FALSE(handle.IsOpen());
}

TEST(SCSITransport, CommandOnAHandleThatCannotOpenFails) {
    FakeExecutor executor;
    CSCSICommandTransport transport(&executor);
    CDeviceDescriptor nowhere; // no path
    CDeviceHandle handle(nowhere);
    CRefreshCmd command;
    // The handle cannot be opened without a path, so run gives up before it reaches the executor
    // and no call is recorded.
    EXPECT_FALSE(transport.run(handle, command));
    EXPECT_TRUE(executor.calls.empty());
    EXPECT_FALSE(handle.IsOpen());
}

TEST(SectorAccess, CountAndKilobytesFromReadCapacity) {
    FakeExecutor executor;
    // READ CAPACITY answers with the number of the last block and the block size, most significant
    // byte first. Blocks 0 to 2047 make 2048 sectors, and at 0x200 bytes each that is 1024 KB.
    executor.reply = {0x00, 0x00, 0x07, 0xFF, 0x00, 0x00, 0x02, 0x00}; // last block 2047
    CSCSISectorAccess access(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    EXPECT_EQ(access.sectorCount(handle), 2048u);
    EXPECT_EQ(access.capacityKB(handle), 1024u);
    EXPECT_EQ(executor.calls.at(0).cdb.at(0), 0x25);
    executor.result = false;
    // A failed command gives 0, not the count that was read before.
    EXPECT_EQ(access.sectorCount(handle), 0u);
    EXPECT_EQ(access.capacityKB(handle), 0u);
}

TEST(SectorAccess, GeometryFromTheFlexibleDiskPage) {
    FakeExecutor executor;
    // The mode page starts after a header of eight bytes, so heads at byte 4 of the page are byte
    // 12 of the reply, sectors per track byte 13, and cylinders bytes 16 and 17.
    executor.reply.assign(38, 0);
    executor.reply[12] = 64;   // heads
    executor.reply[13] = 32;   // sectors per track
    executor.reply[16] = 0x01; // cylinders, most significant first
    executor.reply[17] = 0x02;
    CSCSISectorAccess access(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    std::uint8_t sectors = 0, heads = 0;
    std::uint16_t cylinders = 0;
    ASSERT_EQ(access.getGeometry(handle, sectors, cylinders, heads), 0);
    EXPECT_EQ(sectors, 32);
    EXPECT_EQ(heads, 64);
    // The two bytes differ, so reading them in the wrong order would give 0x0201 and fail.
    EXPECT_EQ(cylinders, 0x0102);
    EXPECT_EQ(executor.calls.at(0).cdb.at(0), 0x5A);
    executor.result = false;
    // Three different values that the failed call has to leave alone; a partly written result
    // would show up in the checks below.
    sectors = 7;
    heads = 8;
    cylinders = 9;
    EXPECT_EQ(access.getGeometry(handle, sectors, cylinders, heads), 3);
    EXPECT_EQ(sectors, 7);
    EXPECT_EQ(heads, 8);
    EXPECT_EQ(cylinders, 9);
}

TEST(SectorAccess, TransfersRunOnTheRawHandle) {
    FakeExecutor executor;
    CSCSISectorAccess access(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    handle.Open(0, -1);
    std::vector<unsigned char> buffer(3 * 512, 0xAB);
    ASSERT_EQ(access.writeSectors(handle, buffer.data(), 0x00102030, 3), 0);
    // Refers to an element of executor.calls, so it must not be used after the next transfer: a
    // further call can make the vector move its elements.
    const FakeExecutor::Call& write = executor.calls.at(0);
    EXPECT_EQ(write.device, handle.Get());
    // In the standard block the sector number takes bytes 2 to 5 and the count bytes 7 and 8, most
    // significant byte first, the reverse of the order in the vendor block.
    EXPECT_EQ(write.cdb, (std::vector<unsigned char>{0x2A, 0, 0x00, 0x10, 0x20, 0x30, 0, 0, 3, 0}));
    EXPECT_EQ(write.dataLength, 3u * 512);
    EXPECT_EQ(write.dataIn, 0);
    ASSERT_EQ(access.readSectors(handle, buffer.data(), 5, 1), 0);
    EXPECT_EQ(executor.calls.at(1).cdb.at(0), 0x28);
    EXPECT_EQ(executor.calls.at(1).dataIn, 1);
    executor.result = false;
    // A command that fails in the executor comes back as 3, for reading and writing alike.
    EXPECT_EQ(access.readSectors(handle, buffer.data(), 5, 1), 3);
    EXPECT_EQ(access.writeSectors(handle, buffer.data(), 5, 1), 3);
}

TEST(SectorAccess, MoreSectorsThanOneCommandCarriesAreRefused) {
    FakeExecutor executor;
    CSCSISectorAccess access(&executor);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    std::vector<unsigned char> buffer(256 * 512);
    // One command carries at most 255 sectors. A count of 256 gives 39 and, as the empty call list
    // shows, is refused before anything is sent.
    EXPECT_EQ(access.readSectors(handle, buffer.data(), 0, 256), 39);
    EXPECT_EQ(access.writeSectors(handle, buffer.data(), 0, 256), 39);
    EXPECT_TRUE(executor.calls.empty());
    // The largest count goes out as a single command of 255 * 512 = 130560 bytes.
    EXPECT_EQ(access.readSectors(handle, buffer.data(), 0, 255), 0);
    EXPECT_EQ(executor.calls.at(0).dataLength, 255u * 512);
}

TEST(SectorAccess, NullVariantTouchesNothing) {
    CNullSectorAccess access;
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    // A fill other than zero shows that the refused read did not even clear the buffer.
    std::vector<unsigned char> buffer(512, 0x5A);
    EXPECT_EQ(access.readSectors(handle, buffer.data(), 0, 1), 21);
    EXPECT_EQ(buffer, std::vector<unsigned char>(512, 0x5A));
    EXPECT_EQ(access.writeSectors(handle, buffer.data(), 0, 1), 21);
    // Different start values reveal an output that was overwritten or swapped.
    std::uint8_t sectors = 1, heads = 2;
    std::uint16_t cylinders = 3;
    EXPECT_EQ(access.getGeometry(handle, sectors, cylinders, heads), 21);
    EXPECT_EQ(sectors, 1);
    EXPECT_EQ(cylinders, 3);
    EXPECT_EQ(heads, 2);
    EXPECT_EQ(access.capacityKB(handle), 0u);
    EXPECT_EQ(access.sectorCount(handle), 0u);
}

TEST(SCSIExec, ExecOnDeviceOpensAClosedHandleForTheCall) {
    FakeExecutor executor;
    executor.reply.assign(18, 0);
    OpenableDevice device;
    CDeviceHandle handle(device.descriptor);
    CRequestSenseCmd sense;
    // The handle is closed at this point, so execOnDevice opens it and closes it after the call.
    // The second run below finds it open and leaves it so.
    EXPECT_TRUE(executor.execOnDevice(handle, sense));
    EXPECT_TRUE(executor.calls.at(0).deviceOpen);
    EXPECT_FALSE(handle.IsOpen());
    handle.Open(0, -1);
    EXPECT_TRUE(executor.execOnDevice(handle, sense));
    EXPECT_EQ(executor.calls.at(1).device, handle.Get());
    EXPECT_TRUE(handle.IsOpen());
    CDeviceDescriptor nowhere;
    CDeviceHandle closed(nowhere);
    EXPECT_FALSE(executor.execOnDevice(closed, sense));
    // Still two calls: the handle without a path failed before Exec was reached.
    EXPECT_EQ(executor.calls.size(), 2u);
}

TEST(SCSIExec, CommandCheckRunsOnlyAfterSuccess) {
    FakeExecutor executor;
    executor.reply.assign(47, 0);
    executor.reply[41] = '4';
    CReportDeviceIdentifierCmd identify;
    executor.result = false;
    // execCommand passes the handle on as it is and opens nothing, so an invalid one will do for
    // FakeExecutor. With result false no reply is copied either.
    EXPECT_FALSE(executor.execCommand(INVALID_HANDLE_VALUE, identify));
    executor.result = true;
    // Puts a byte other than zero where the check is to write, so the 0 found there afterwards
    // cannot come from the reply.
    executor.reply[13] = 'X';
    EXPECT_TRUE(executor.execCommand(INVALID_HANDLE_VALUE, identify));
    // The command's check ended the vendor text at byte 13.
    EXPECT_EQ(identify.getData()[13], 0);
}

} // namespace
