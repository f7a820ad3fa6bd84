// The formatter through the simulated Stashdrive's SCSI path on Windows XP: each MODE SENSE
// profile gives a volume the FAT tools accept (check-images.sh), and a failed write ends the
// format with 17 after exactly the writes before it. The machine is bound to the process.
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"

#include "simulator/Device.h"
#include "simulator/Faults.h"
#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The label and start are also written to the manifest, so they must match what the format really
// puts on the device.
struct Profile {
    const char* serial;
    const char* geometry;
    std::uint32_t sectors;
    std::uint32_t start; // the partition start the profile leads to
    const char* label;
};

const Profile kProfiles[] = {
    {"FORMATSIM0000001", "normal", 262144, 32, "NORMAL"},
    {"FORMATSIM0000002", "zeros", 262144, 63, "ZEROS"},
    {"FORMATSIM0000003", "odd", 262144, 70, "ODD"},
    {"FORMATSIM0000004", "fewheads", 262144, 100, "FEWHEADS"},
};
// A write that fails by its number, and one that fails by its sector: both the fourth.
struct WriteFault {
    const char* serial;
    const char* rule;
};
// Both rules hit the same write by different routes. Opcode 0x2A is WRITE(10), and the fourth one
// is the first sector of the second FAT: start 32 + 1 boot sector + 128 FAT sectors = 161. The
// three writes before it cover only sectors 0, 32 and 33, so the rule by sector cannot strike
// earlier.
const WriteFault kWriteFaults[] = {
    {"FORMATSIM0000009", "kind=fail op=0x2A when=nth:4"},
    {"FORMATSIM0000010", "kind=fail lba=161 when=always"},
};

// Stays empty until the environment has made the machine; TearDown relies on that to know whether
// there is a folder to remove.
std::string g_machineFolder;

std::string ImageFolder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableA("TESSARY_FORMAT_IMAGES", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? folder : "";
}

// Builds one machine for the whole run, before the first test, and removes it after the last.
// Without the image folder it builds nothing, and the fixture then skips each test.
class FormatMachine : public testing::Environment {
public:
    void SetUp() override {
        if (ImageFolder().empty())
            return;
        g_machineFolder = testing_machine::FreshFolder("tessary-format-sim");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_machineFolder, 0, error)) << error;
        simulator::Machine machine(g_machineFolder);
        std::vector<Profile> all(std::begin(kProfiles), std::end(kProfiles));
        // The fault devices are smaller and use the normal geometry, which puts their partition at
        // sector 32. The expected writes of the failure test are worked out from these two
        // numbers.
        for (const WriteFault& fault : kWriteFaults)
            all.push_back({fault.serial, "normal", 65536, 32, "FAULTY"});
        for (const Profile& profile : all) {
            simulator::DeviceConfig config = testing_machine::Config(profile.serial);
            config.totalSectors = profile.sectors;
            config.geometry = profile.geometry;
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
            ASSERT_TRUE(machine.Plug(profile.serial, error)) << error;
        }
        // Set once the devices have been added and plugged in, and before a test opens one.
        SetEnvironmentVariableA("TESSARY_SIMULATOR", g_machineFolder.c_str());
    }
    void TearDown() override {
        if (!g_machineFolder.empty())
            testing_machine::RemoveFolder(g_machineFolder);
    }
};

// The initialiser does the registration while globals are set up, ahead of the test run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* g_environment = testing::AddGlobalTestEnvironment(new FormatMachine);

class SimulatedFormat : public testing::Test {
protected:
    void SetUp() override {
        if (ImageFolder().empty())
            GTEST_SKIP() << "runs with TESSARY_FORMAT_IMAGES (a ctest entry of its own)";
    }

    // Finds the device's drive letter on the simulated bus, opens that drive and formats it with a
    // fresh layout. The negative results mean that the format never began: -1 for a device that is
    // missing, detached or without a letter, -2 for a drive that does not open. They cannot be
    // confused with the 0 and 17 the tests expect.
    int Format(const char* serial, const char* label) {
        simulator::BusState bus = simulator::Machine(g_machineFolder).Bus();
        const simulator::BusEntry* entry = bus.Find(serial);
        if (entry == nullptr || !entry->attached || entry->letters.empty())
            return -1;
        CDeviceDescriptor descriptor;
        // The descriptor takes letters as a bit mask with A as bit 0, so a device on E gives 1 <<
        // 4, or 0x10.
        descriptor.SetDriveLetters(1u << (entry->letters[0] - 'A'));
        descriptor.SetKind(DeviceKind::kDisk);
        CDeviceHandle handle(descriptor);
        if (handle.Open(DeviceKind::kDisk, -1) == INVALID_HANDLE_VALUE)
            return -2;
        CFormatOptions options;
        options.setKeepExistingLayout(false);
        options.setVolumeLabel(label);
        CFormatRunner runner;
        // No disk is passed, unlike in the tests over memory, so the sectors go through the opened
        // handle.
        return runner.format(handle, options, nullptr);
    }

    // LBA and count of each WRITE(10) of this process, and whether it succeeded.
    struct Write {
        std::uint32_t lba;
        std::uint32_t count;
        bool good;
        bool operator==(const Write&) const = default;
    };
    // Reads the device's transcript and keeps the order of its lines, which is what lets a test
    // compare the sequence of writes.
    std::vector<Write> Writes(const char* serial) {
        simulator::Device device(simulator::Machine(g_machineFolder), serial);
        std::istringstream text(device.Transcript());
        // The spaces on both sides make the match exact: process 12 does not pick up the lines of
        // process 123.
        std::string pid = " pid=" + std::to_string(GetCurrentProcessId()) + " ";
        std::vector<Write> writes;
        for (std::string line; std::getline(text, line);) {
            std::size_t at = line.find("WRITE10 cdb=");
            if (line.find(pid) == std::string::npos || at == std::string::npos)
                continue;
            // Skips the 12 characters of the search text and takes the ten command bytes as 20 hex
            // digits. Bytes 2 to 5 are the LBA and bytes 7 and 8 the count, both high byte first,
            // so they start at digits 4 and 14. For example, 2A00000000A100000100 gives LBA 161
            // and count 1.
            std::string cdb = line.substr(at + 12, 20);
            writes.push_back({std::uint32_t(std::stoul(cdb.substr(4, 8), nullptr, 16)),
                              std::uint32_t(std::stoul(cdb.substr(14, 4), nullptr, 16)),
                              line.find("-> GOOD") != std::string::npos});
        }
        return writes;
    }
};

TEST_F(SimulatedFormat, EveryGeometryProfileGivesAVolumeTheToolsRead) {
    const std::string folder = ImageFolder();
    CreateDirectoryA(folder.c_str(), nullptr);
    // Binary mode keeps the line ends as plain line feeds on Windows.
    std::FILE* manifest = std::fopen((folder + "\\manifest-simulated.txt").c_str(), "wb");
    ASSERT_NE(manifest, nullptr);
    for (const Profile& profile : kProfiles) {
        SCOPED_TRACE(profile.geometry);
        ASSERT_EQ(Format(profile.serial, profile.label), 0);
        simulator::Device device(simulator::Machine(g_machineFolder), profile.serial);
        const std::string name = std::string("simulated-") + profile.geometry;
        ASSERT_TRUE(device.ExportArea(false, folder + "\\" + name + ".img"));
        ASSERT_TRUE(device.ExportArea(false, folder + "\\" + name + ".vol", true));
        // The count is what remains after the start: 262144 - 32 = 262112 for the normal profile.
        std::fprintf(manifest, "%s %u %u %s\n", name.c_str(), unsigned(profile.start),
                     unsigned(profile.sectors - profile.start), profile.label);
    }
    ASSERT_EQ(std::fclose(manifest), 0);
}

TEST_F(SimulatedFormat, FailedWriteEndsWithSeventeenAfterTheWritesBefore) {
    for (const WriteFault& fault : kWriteFaults) {
        SCOPED_TRACE(fault.rule);
        simulator::Device device(simulator::Machine(g_machineFolder), fault.serial);
        simulator::FaultRule rule;
        std::string error;
        ASSERT_TRUE(simulator::FaultRule::FromLine(fault.rule, rule, error)) << error;
        // The rule has to be on the device before the format starts, or the first writes would not
        // be counted towards the fourth.
        ASSERT_TRUE(device.AddFault(rule));
        EXPECT_EQ(Format(fault.serial, "FAULTY"), 17);
        // 65536 sectors, 32 per track: N = 65504, FAT16 with 2 sectors per cluster, F = 128.
        const std::vector<Write> expected = {
            {0, 1, true}, {32, 1, true}, {33, 1, true}, {32 + 128 + 1, 1, false}};
        // The failed write is in the transcript as well, marked as not good, and must be the last.
        // Each fault has a serial of its own that is formatted once, so the list holds the writes
        // of a single run.
        EXPECT_EQ(Writes(fault.serial), expected);
    }
}

} // namespace
