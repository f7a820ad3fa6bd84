// Round trips through the executor of Windows 2000/XP against the simulated Stashdrive.
// These run only in the processes that ctest starts with TESSARY_ACCESS_SIMULATED set; the
// machine is bound to the whole process, so those processes run nothing else.
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/access/PathResolvers.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExecWinNT.h"
#include "source/access/SectorAccess.h"
#include "source/commands/VendorCommands.h"

#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const char kSerial[] = "ACCESSSIM0000001";
const std::uint32_t kTotalSectors = 65536;

// Stays empty in a run without the simulator, which tells TearDown that there is no folder to
// remove. The fixture opens the machine again through this path whenever it needs it.
std::string g_machineFolder;

bool Simulated() {
    // The call returns 0 for a variable that is not set, and the needed size for a value longer
    // than the buffer, so a long value counts as set too.
    char value[8] = {};
    return GetEnvironmentVariableA("TESSARY_ACCESS_SIMULATED", value, sizeof(value)) > 0;
}

// Builds the machine once for the whole program, before the first test, and removes it after the
// last one.
class SimulatedMachine : public testing::Environment {
public:
    void SetUp() override {
        if (!Simulated())
            return;
        g_machineFolder = testing_machine::FreshFolder("tessary-access-sim");
        std::string error;
        // Each ASSERT leaves SetUp at the first failure, so later steps can rely on the earlier
        // ones: the folder holds a machine, then the device is added, then it is plugged in by its
        // serial.
        ASSERT_TRUE(simulator::Machine::Create(g_machineFolder, 0, error)) << error;
        simulator::Machine machine(g_machineFolder);
        simulator::DeviceConfig config = testing_machine::Config(kSerial);
        config.totalSectors = kTotalSectors;
        ASSERT_TRUE(machine.AddDevice(config, error)) << error;
        ASSERT_TRUE(machine.Plug(kSerial, error)) << error;
        // Set after the device is plugged in, so a failed setup does not announce the machine.
        SetEnvironmentVariableA("TESSARY_SIMULATOR", g_machineFolder.c_str());
    }
    void TearDown() override {
        if (!g_machineFolder.empty())
            testing_machine::RemoveFolder(g_machineFolder);
    }
};

// Runs during static initialization, before main starts the tests. Googletest takes ownership of
// the environment and deletes it, so nothing here may do so.
const auto* g_environment = testing::AddGlobalTestEnvironment(new SimulatedMachine);

class SimulatedDevice : public testing::Test {
protected:
    void SetUp() override {
        if (!Simulated())
            GTEST_SKIP() << "runs with TESSARY_ACCESS_SIMULATED (a ctest entry of its own)";
        int type = COSPlatform::Instance()->GetType();
        if (type < COSPlatform::kWindows2000)
            GTEST_SKIP() << "the pass-through of Windows 2000 and XP";
        // The letter is taken from the bus and not fixed, because it depends on where the device
        // was attached.
        simulator::BusState bus = simulator::Machine(g_machineFolder).Bus();
        const simulator::BusEntry* entry = bus.Find(kSerial);
        ASSERT_TRUE(entry != nullptr && entry->attached && !entry->letters.empty());
        m_letter = entry->letters[0];
        // Bit 0 stands for A:, so the letter E gives 1 << 4, that is 0x10.
        m_descriptor.SetDriveLetters(1u << (m_letter - 'A'));
        m_descriptor.SetKind(DeviceKind::kDisk);
    }

    // The transcript lines of this process's commands.
    std::vector<std::string> Transcript() {
        // Reads the transcript afresh on each call, so commands sent since the last call are
        // included.
        simulator::Device device(simulator::Machine(g_machineFolder), kSerial);
        std::istringstream text(device.Transcript());
        // The space after the number keeps process 12 from matching the lines of process 123.
        std::string pid = " pid=" + std::to_string(GetCurrentProcessId()) + " ";
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);)
            if (line.find(pid) != std::string::npos)
                lines.push_back(line);
        return lines;
    }
    // Gives an empty text when nothing was sent, so that a search in it fails the expectation
    // instead of reading past an empty vector.
    std::string LastLine() {
        std::vector<std::string> lines = Transcript();
        return lines.empty() ? "" : lines.back();
    }

    char m_letter = 0;
    CDeviceDescriptor m_descriptor;
    CSCSIExecWinNT m_executor;
};

TEST_F(SimulatedDevice, RemovableDiskPathOpens) {
    CDeviceHandle handle(m_descriptor);
    ASSERT_NE(handle.Open(DeviceKind::kDisk, -1), INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::string(m_descriptor.GetPath(DeviceKind::kDisk, -1)),
              std::string("\\\\.\\") + m_letter + ":");
    // The drive is passed as a bare letter, without the colon that the device path carries.
    EXPECT_EQ(CDevicePathResolver::pathKindOfDrive(std::string(1, m_letter).c_str()), 6);
}

TEST_F(SimulatedDevice, InquiryTravelsWithA14ByteCdb) {
    CDeviceHandle handle(m_descriptor);
    CInquiryCmd inquiry;
    // The handle has not been opened here. execOnDevice opens it for this call and closes it
    // again, as the last check confirms.
    ASSERT_TRUE(m_executor.execOnDevice(handle, inquiry));
    EXPECT_EQ(inquiry.vendor(), "Tervalnk");
    EXPECT_EQ(inquiry.product().substr(0, 10), "Stashdrive");
    EXPECT_EQ(inquiry.deviceType(), 0);
    std::string line = LastLine();
    EXPECT_NE(line.find("SPT-D:" + std::string(1, m_letter)), std::string::npos) << line;
    // The six bytes of INQUIRY are filled up with zeros to fourteen. Their fifth byte, 0x60, is
    // the allocation length of 96 that appears again as in96.
    EXPECT_NE(line.find("cdb=1200000060000000000000000000 in96"), std::string::npos) << line;
    EXPECT_NE(line.find("-> GOOD"), std::string::npos) << line;
    EXPECT_FALSE(handle.IsOpen());
}

TEST_F(SimulatedDevice, VendorCommandsInOutAndWithoutData) {
    CDeviceHandle handle(m_descriptor);
    // Opened by the test, so the three commands below share one open handle.
    handle.Open(DeviceKind::kDisk, -1);
    CSCSICommandTransport transport(&m_executor);
    CDepositStatusCmd status;
    ASSERT_TRUE(transport.run(handle, status));
    EXPECT_EQ(status.totalSectors(), kTotalSectors);
    EXPECT_EQ(status.unitSectors(), 256u);
    // The vendor blocks in this test begin with ff and the command's own number and end in the
    // same four bytes. The transcript then gives the direction and the length in decimal.
    EXPECT_NE(LastLine().find("cdb=ff400000000000000000564f444f in20"), std::string::npos)
        << LastLine();
    // Even without an argument the command sends its sixteen bytes to the device.
    CSwitchSideCmd publicArea(nullptr);
    ASSERT_TRUE(transport.run(handle, publicArea));
    EXPECT_NE(LastLine().find("SPT-D:"), std::string::npos) << LastLine();
    EXPECT_NE(LastLine().find("cdb=ff420000000000000000564f444f out16"), std::string::npos)
        << LastLine();
    CRefreshCmd refresh;
    ASSERT_TRUE(transport.run(handle, refresh));
    std::string line = LastLine();
    // The command without data is recorded as SPT-B, while those that move data appear as SPT-D.
    EXPECT_NE(line.find("SPT-B:"), std::string::npos) << line;
    EXPECT_NE(line.find("cdb=ff430000000000000000564f444f none0"), std::string::npos) << line;
    EXPECT_NE(line.find("-> GOOD"), std::string::npos) << line;
}

TEST_F(SimulatedDevice, SectorsWrittenAreReadBack) {
    CDeviceHandle handle(m_descriptor);
    handle.Open(DeviceKind::kDisk, -1);
    CSCSISectorAccess sectors(&m_executor);
    EXPECT_EQ(sectors.sectorCount(handle), kTotalSectors);
    // Two sectors of 512 bytes make a kilobyte, so 65536 sectors give 32768.
    EXPECT_EQ(sectors.capacityKB(handle), kTotalSectors / 2);
    std::vector<unsigned char> written(2 * 512);
    // Gives 3, 10, 17 and so on, so a buffer of zeros or one shifted by a byte would not compare
    // equal.
    for (std::size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<unsigned char>(i * 7 + 3);
    // Writes two sectors from sector 100 on, which the transcript shows as 1024 bytes out.
    ASSERT_EQ(sectors.writeSectors(handle, written.data(), 100, 2), 0);
    EXPECT_NE(LastLine().find("SPT-D:"), std::string::npos);
    EXPECT_NE(LastLine().find(" out1024 "), std::string::npos) << LastLine();
    // Starts as zeros, so the written pattern can only come from the device.
    std::vector<unsigned char> read(2 * 512, 0);
    ASSERT_EQ(sectors.readSectors(handle, read.data(), 100, 2), 0);
    EXPECT_EQ(read, written);
    // Beyond the medium the device answers CHECK CONDITION.
    EXPECT_EQ(sectors.readSectors(handle, read.data(), kTotalSectors, 1), 3);
    // Sectors count from 0, so number 65536 is the first one past the end. The device answers with
    // sense key 5, illegal request, and code 21, block address out of range; the caller sees only
    // the result 3.
    EXPECT_NE(LastLine().find("CHECK 5/21"), std::string::npos) << LastLine();
}

TEST_F(SimulatedDevice, GeometryFromModeSense) {
    CDeviceHandle handle(m_descriptor);
    handle.Open(DeviceKind::kDisk, -1);
    CSCSISectorAccess sectors(&m_executor);
    std::uint8_t perTrack = 0, heads = 0;
    std::uint16_t cylinders = 0;
    ASSERT_EQ(sectors.getGeometry(handle, perTrack, cylinders, heads), 0);
    EXPECT_EQ(perTrack, 32);
    EXPECT_EQ(heads, 64);
    // 32 sectors on 64 heads make 2048 sectors per cylinder, so 65536 sectors give 32 cylinders.
    EXPECT_EQ(cylinders, kTotalSectors / 2048);
}

} // namespace
