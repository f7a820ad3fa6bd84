/*
 * Checks how a requested size in bytes becomes a number of secure units, depending on firmware
 * version, sector counts and disk geometry. The fixture stores version and counts in a descriptor
 * that points at a temporary file, opens a handle on it and calls computeSecureUnits with a fake
 * transport. The transport supplies the sector counts when the descriptor has none. Result 0 is
 * success, 39 refuses a request outside the limits, and 3 means that counts or a geometry could
 * not be obtained.
 */
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/DeviceCommand.h"
#include "source/storage/PartitionUtils.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// Answers the deposit status command with the given counts, or fails it.
class StatusTransport : public CCommandTransport {
public:
    bool exec(CDeviceHandle&, CDeviceCommand& command) override {
        ++calls;
        if (!ok || command.getCode() != 0x40)
            return false;
        // Clearing first makes the words not set below read as zero. Word 4 ends at byte 19, so
        // the command's data must hold at least 20 bytes.
        std::memset(command.getData(), 0, command.getDataLength());
        PutWord(command, 1, totalSectors);
        PutWord(command, 4, unitSectors);
        return true;
    }
    // Stores the value lowest byte first at byte n * 4. For n = 1 and 6400, which is 0x1900, bytes
    // 4 to 7 become 00 19 00 00.
    static void PutWord(CDeviceCommand& command, int n, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            command.getData()[n * 4 + i] = static_cast<unsigned char>(value >> (8 * i));
    }
    bool ok = true;
    std::uint32_t totalSectors = 0;
    std::uint32_t unitSectors = 0;
    int calls = 0;
};

// A descriptor whose device path is a plain file, so that a handle on it opens.
class Partition : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        // With 0 as the number Windows also creates the file, so there is something for the handle
        // to open; TearDown deletes it.
        char file[MAX_PATH];
        ::GetTempFileNameA(folder, "pu", 0, file);
        m_file = file;
        descriptor.SetPath(m_file.c_str(), 0, -1);
    }
    void TearDown() override { ::DeleteFileA(m_file.c_str()); }

    int Compute(const char* firmware, std::uint32_t units, std::uint32_t perUnit,
                std::uint32_t requestedUnits, std::uint32_t& secure) {
        descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
        descriptor.SetCapacity(static_cast<int>(units * perUnit), static_cast<int>(perUnit));
        CDeviceHandle handle(descriptor);
        std::uint32_t sectors = 0;
        int result =
            computeSecureUnits(handle, requestedUnits * perUnit * 512, secure, sectors, &transport);
        // Checked for refused requests as well, so the sectors per unit must be delivered before
        // the limits are applied.
        EXPECT_EQ(sectors, perUnit);
        return result;
    }

    CDeviceDescriptor descriptor;
    StatusTransport transport;

private:
    std::string m_file;
};

struct RowCase {
    const char* firmware;
    std::uint32_t requested; // of a medium of 100 units
    int result;
    std::uint32_t units;
};

TEST_F(Partition, EachFirmwareRowAtAndAboveItsLimit) {
    // A request is refused with 39 either above L or when the public area would be negative. With
    // D = 100 on 4.70, 99 units leave 100 - 99 - 1 = 0, which is accepted, and 100 leave -1. The
    // versions with L = D + 1 keep no extra unit, so there 100 leave 0.
    const RowCase cases[] = {
        // below 4.30: L = D, one unit kept for the public area
        {"4.2", 99, 0, 99},
        {"4.2", 100, 39, 0}, // L, but the public area would be -1 units
        {"4.2", 101, 39, 0},
        // 4.30 up to 4.40: L = D - 7
        {"4.30", 93, 0, 93},
        {"4.35", 93, 0, 93},
        {"4.30", 94, 39, 0},
        // 4.50x, 4.60x and 4.70E: L = D + 1
        {"4.70E", 100, 0, 100},
        {"4.50A", 100, 0, 100},
        {"4.60", 100, 0, 100},
        {"4.70E", 101, 39, 0}, // L, public area -1 units
        {"4.70E", 102, 39, 0},
        // the other versions from 4.40: L = D
        {"4.70", 99, 0, 99},
        {"4.40", 99, 0, 99},
        {"4.61", 99, 0, 99},
        {"4.70", 100, 39, 0},
        {"4.70", 101, 39, 0},
    };
    for (const RowCase& c : cases) {
        std::uint32_t secure = 0;
        EXPECT_EQ(Compute(c.firmware, 100, 64, c.requested, secure), c.result)
            << c.firmware << " " << c.requested;
        if (c.result == 0) {
            EXPECT_EQ(secure, c.units) << c.firmware << " " << c.requested;
        }
    }
    // The descriptor had both counts each time, so the device was not asked.
    EXPECT_EQ(transport.calls, 0);
}

TEST_F(Partition, GeometryFoundOnlyOnTheTwentiethTrial) {
    // With 8 sectors per unit, areas of 32111 to 32129 units have no geometry; 32130 has
    // 63 heads of 1020 cylinders.
    std::uint32_t secure = 0;
    // The area tried is one unit larger than the secure count, and the count grows by one per
    // trial. From 32110 the twentieth trial is 32129, whose area of 32130 fits. From 32109 the
    // twentieth is 32128, one short, hence 3.
    EXPECT_EQ(Compute("4.70", 32211, 8, 32110, secure), 0);
    EXPECT_EQ(secure, 32129u);
    EXPECT_EQ(Compute("4.70", 32210, 8, 32109, secure), 3);
}

TEST_F(Partition, RequestsBelowOneUnitAreRefused) {
    descriptor.SetFirmwareVersion(CFirmwareVersion("4.2"));
    descriptor.SetCapacity(6400, 64);
    CDeviceHandle handle(descriptor);
    std::uint32_t secure = 7;
    std::uint32_t sectors = 0;
    // One byte less than a unit of 32768 bytes makes no whole unit and is refused like 0. The 7
    // shows that a refusal leaves the output alone.
    EXPECT_EQ(computeSecureUnits(handle, 64 * 512 - 1, secure, sectors, &transport), 39);
    EXPECT_EQ(computeSecureUnits(handle, 0, secure, sectors, &transport), 39);
    EXPECT_EQ(secure, 7u);
}

TEST_F(Partition, UnknownCountsAreRefreshedFromTheDevice) {
    descriptor.SetFirmwareVersion(CFirmwareVersion("4.70"));
    transport.totalSectors = 6400;
    transport.unitSectors = 64;
    CDeviceHandle handle(descriptor);
    std::uint32_t secure = 0;
    std::uint32_t sectors = 0;
    EXPECT_EQ(computeSecureUnits(handle, 50 * 64 * 512, secure, sectors, &transport), 0);
    EXPECT_EQ(secure, 50u);
    EXPECT_EQ(sectors, 64u);
    int total = 0;
    int perUnit = 0;
    // The refreshed counts must arrive in this descriptor, not just in the handle, and a single
    // command has to deliver both.
    descriptor.GetCapacity(total, perUnit);
    EXPECT_EQ(total, 6400);
    EXPECT_EQ(perUnit, 64);
    EXPECT_EQ(transport.calls, 1);
}

TEST_F(Partition, CountsStillZeroOrUnreadableGiveThree) {
    descriptor.SetFirmwareVersion(CFirmwareVersion("4.70"));
    CDeviceHandle handle(descriptor);
    std::uint32_t secure = 0;
    std::uint32_t sectors = 0;
    transport.totalSectors = 6400; // no sectors per unit
    EXPECT_EQ(computeSecureUnits(handle, 50 * 64 * 512, secure, sectors, &transport), 3);
    // Were the total of 6400 from the first call kept, it would combine with the 64 now supplied
    // and the request would pass.
    transport.totalSectors = 0;
    transport.unitSectors = 64;
    EXPECT_EQ(computeSecureUnits(handle, 50 * 64 * 512, secure, sectors, &transport), 3);
    transport.ok = false;
    EXPECT_EQ(refreshSectorCounts(handle, &transport), 3);
}

struct GeometryCase {
    std::uint32_t units;
    std::uint32_t unitSectors;
    bool fits;
    std::uint32_t divisor;
    std::uint32_t quotient;
};

TEST(Geometry, SmallestHeadCountBelow1023Cylinders) {
    // The area is one unit more than the count passed: 510 means 511 units or 2044 blocks, too
    // many cylinders for one head, but 2 heads give 1022, the highest allowed. For 0xFFFFFFFF that
    // extra unit would wrap to 0 in 32 bits, and the case must still be refused.
    const GeometryCase cases[] = {
        {0, 64, true, 1, 2},
        {510, 512, true, 2, 1022}, // 2044 blocks
        {1020, 64, true, 2, 1021}, // 2042 blocks
        {32110, 8, false, 0, 0},   // twice the prime 32111
        {32129, 8, true, 63, 1020},
        {40000, 512, false, 0, 0}, // more than 63 x 1022 blocks
        {0xFFFFFFFFu, 64, false, 0, 0},
    };
    for (const GeometryCase& c : cases) {
        std::uint32_t divisor = 0;
        std::uint32_t quotient = 0;
        EXPECT_EQ(geometryFits(c.units, c.unitSectors, divisor, quotient), c.fits) << c.units;
        EXPECT_EQ(divisor, c.divisor) << c.units;
        EXPECT_EQ(quotient, c.quotient) << c.units;
    }
}

} // namespace
