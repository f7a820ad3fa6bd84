#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Machine.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/devices/DeviceImpl.h"
#include "source/accessmode/DeviceValidatorSCSI.h"
#include "source/accessmode/DeviceValidatorVolume.h"
#include "source/access/OSPlatform.h"
#include "source/devices/PKTSDKUtils.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kDisk[] = "SIMDISK000000001";     // firmware 4.70, a removable disk
const char kCd[] = "SIMCDROM00000002";       // the CD-ROM presentation
const char kOld[] = "SIMOLD0000000003";      // firmware 2.65 with the maker's identity
const char kStranger[] = "SIMSTRANGE000004"; // firmware 2.65 with another identity
const char kLarge[] = "SIMLARGE00000005";    // 4 GiB, with session mode and flag byte 4
const char kSlow[] = "SIMSLOW000000006";     // not ready for a while after arrival
const char kStuck[] = "SIMSTUCK00000007";    // not ready for longer than anyone waits
const char kCached[] = "SIMCACHED0000008";   // 4 GiB, read once and then unplugged

// Empty until the environment's SetUp has run. Machine objects are built on it afresh where needed
// and see the same devices, because the state belongs to the folder and not to the object.
std::string g_folder;

class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("devices");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        for (const char* serial : {kDisk, kCd, kOld, kStranger, kLarge, kSlow, kStuck, kCached}) {
            simulator::DeviceConfig config = testing_machine::Config(serial);
            std::string name = serial;
            if (name == kCd)
                config.presentation = "cd";
            if (name == kOld || name == kStranger)
                config.firmware = "2.65";
            if (name == kOld) {
                config.vendor = "TRVLK";
                config.product = "STASHDRV1 Stick";
            }
            if (name == kStranger) {
                config.vendor = "Othervnd";
                config.product = "USB Disk";
            }
            if (name == kLarge || name == kCached) {
                config.totalSectors = 8388608;
                config.sessionMode = 1;
                config.flag4 = 1;
            }
            if (name == kSlow)
                config.notReadyMs = 3000;
            if (name == kStuck)
                config.notReadyMs = 600000;
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
            ASSERT_TRUE(machine.Plug(serial, error)) << error;
        }
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", g_folder.c_str());
    }
    void TearDown() override { testing_machine::RemoveFolder(g_folder); }
};

// Registered during static initialisation, before the tests start. GoogleTest takes ownership and
// deletes the object, so nothing here may free it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Machine);

// The descriptor of a plugged device as its volume arrival describes it.
CDeviceDescriptor Arrival(const char* serial, int kind) {
    simulator::BusState bus = simulator::Machine(g_folder).Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    CDeviceDescriptor descriptor;
    // An unknown serial or a device without a letter yields a default descriptor, with no path and
    // no drive letters.
    if (entry == nullptr || entry->letters.empty())
        return descriptor;
    char letter = entry->letters[0];
    // The mask has bit 0 for A, so drive E gives 1 << 4, or 0x10. The letter must be upper case
    // for the shift to be right.
    descriptor.SetDriveLetters(1u << (letter - 'A'));
    descriptor.SetKind(kind);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    std::string path = std::string("\\\\.\\") + letter + ":";
    // The same path is stored under kDevice as well as the requested kind, because the SCSI test
    // opens its handle as kDevice whatever kind the row names.
    descriptor.SetPath(path.c_str(), DeviceKind::kDevice, -1);
    descriptor.SetPath(path.c_str(), kind, -1);
    return descriptor;
}

TEST(SimulatedValidators, ScsiRecognisesTheDevicesOfTheFamily) {
    struct Case {
        const char* serial;
        int kind;
        int expected;
        const char* firmware;
    } cases[] = {
        {kDisk, DeviceKind::kDisk, CDeviceValidator::kValid, "4.70"},
        {kDisk, DeviceKind::kDevice, CDeviceValidator::kValid, "4.70"},
        {kOld, DeviceKind::kDisk, CDeviceValidator::kValid, "2.65"},
        {kStranger, DeviceKind::kDisk, CDeviceValidator::kNotOurs, ""},
        {kCd, DeviceKind::kCdrom, CDeviceValidator::kValid, "4.70"},
        {kCd, DeviceKind::kDisk, CDeviceValidator::kNotOurs, ""},
    };
    CSCSICommandTransport transport;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " kind " + std::to_string(c.kind));
        CDeviceDescriptor descriptor = Arrival(c.serial, c.kind);
        CDeviceHandle handle(descriptor);
        ASSERT_NE(handle.Open(DeviceKind::kDevice, -1), INVALID_HANDLE_VALUE);
        CDeviceValidatorSCSI validator(nullptr, &transport);
        EXPECT_EQ(validator.Validate(handle, &descriptor), c.expected);
        if (c.expected == CDeviceValidator::kValid) {
            EXPECT_STREQ(descriptor.GetSerial(), c.serial);
            EXPECT_EQ(descriptor.GetFirmwareVersion(), CFirmwareVersion(c.firmware));
            EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusConnected);
        }
    }
}

TEST(SimulatedValidators, CdVolumeByItsIdentityFile) {
    CDeviceDescriptor descriptor = Arrival(kCd, DeviceKind::kCdrom);
    // No Open call is made on this handle, unlike in the SCSI test, so the validator has to manage
    // without an opened one.
    CDeviceHandle closed(descriptor);
    CDeviceValidatorCD validator;
    ASSERT_EQ(validator.Validate(closed, &descriptor), CDeviceValidator::kValid);
    EXPECT_STREQ(descriptor.GetSerial(), kCd);
    EXPECT_STREQ(descriptor.GetVendor(), "Tervalnk");
    EXPECT_STREQ(descriptor.GetProduct(), "Stashdrive");
    // The SCSI test expects 4.70 for this same device, so 1.11 shows that the version comes from
    // the identity file and not from the device's own reply.
    EXPECT_EQ(descriptor.GetFirmwareVersion(), CFirmwareVersion("1.11"));
    // A removable disk carries no identity file.
    CDeviceDescriptor disk = Arrival(kDisk, DeviceKind::kDisk);
    CDeviceHandle diskHandle(disk);
    EXPECT_EQ(validator.Validate(diskHandle, &disk), CDeviceValidator::kNotOurs);
}

TEST(SimulatedValidators, OtherVolumesByTheirVolumeSerial) {
    CDeviceDescriptor descriptor = Arrival(kDisk, DeviceKind::kDisk);
    // Arrival sets a single bit, and counting the zeros below it recovers the letter: 0x10 has
    // four, which gives E.
    std::string root =
        std::string(1, char('A' + __builtin_ctz(descriptor.GetDriveLetters()))) + ":\\";
    DWORD serial = 0;
    ASSERT_TRUE(platform::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                                nullptr, 0));
    CDeviceHandle closed(descriptor);
    CDeviceValidatorVolume validator;
    ASSERT_EQ(validator.Validate(closed, &descriptor), CDeviceValidator::kValid);
    // The volume serial is expected as decimal text, so 0x1234 would read 4660.
    EXPECT_EQ(descriptor.GetSerial(), std::to_string(serial));
    EXPECT_EQ(descriptor.GetStatus(), CDeviceDescriptor::kStatusVolumeSerialOnly);
}

// Builds the environment by hand with direct access switched on, so tests using it need no
// availability check. The transport stays the caller's and must outlive the environment; the
// waiting test passes null.
CSDKUtils::Environment Direct(CCommandTransport* transport) {
    CSDKUtils::Environment environment;
    environment.directAccess = true;
    environment.systemType = COSPlatform::Instance()->GetType();
    environment.executor = COSPlatform::Instance()->GetSCSIExecutor();
    environment.transport = transport;
    return environment;
}

TEST(SimulatedUtilities, CapacityAndFlagsOfAFourGigabyteDevice) {
    CSCSICommandTransport transport;
    CSDKUtils::Environment environment = Direct(&transport);
    CDeviceDescriptor large = Arrival(kLarge, DeviceKind::kDisk);
    // Arrival leaves the firmware version unset and no validator runs here, so the test supplies
    // it before building the handle.
    large.SetFirmwareVersion(CFirmwareVersion("4.70"));
    CDeviceHandle handle(large);
    std::uint64_t bytes = 0;
    ASSERT_TRUE(CSDKUtils::GetCapacity(handle, bytes, &environment));
    EXPECT_EQ(bytes, 4ull << 30);
    std::uint32_t flags = 0;
    ASSERT_TRUE(CSDKUtils::GetConfigFlags(handle, flags, &environment));
    EXPECT_EQ(flags, 7u);

    CDeviceDescriptor plain = Arrival(kDisk, DeviceKind::kDisk);
    plain.SetFirmwareVersion(CFirmwareVersion("4.70"));
    CDeviceHandle plainHandle(plain);
    ASSERT_TRUE(CSDKUtils::GetCapacity(plainHandle, bytes, &environment));
    EXPECT_EQ(bytes, 65536ull * 512);
    ASSERT_TRUE(CSDKUtils::GetConfigFlags(plainHandle, flags, &environment));
    // The variable still holds 7 from the first device, so a call that succeeded without writing
    // it would fail here.
    EXPECT_EQ(flags, 0u);
}

TEST(SimulatedDeviceObject, CapacityIsReadOnceAndKeptInSixtyFourBits) {
    // The device object's calls take no environment argument, so direct access cannot be forced as
    // Direct does, and the test is skipped without it.
    if (!CSDKUtils::IsDirectAccessAvailable())
        GTEST_SKIP() << "vendor commands need direct access";
    CDeviceDescriptor descriptor = Arrival(kCached, DeviceKind::kDisk);
    descriptor.SetFirmwareVersion(CFirmwareVersion("4.70"));
    CDeviceImpl device(descriptor);
    std::uint64_t bytes = 0;
    ASSERT_EQ(device.GetCapacity(bytes), 0);
    EXPECT_EQ(bytes, 4ull << 30);
    std::string error;
    ASSERT_TRUE(simulator::Machine(g_folder).Unplug(kCached, error)) << error;
    // Gone, yet the capacity read before is still known.
    bytes = 0;
    // Clearing the variable first proves that this call writes the value again, although the
    // device is unplugged.
    EXPECT_EQ(device.GetCapacity(bytes), 0);
    EXPECT_EQ(bytes, 4ull << 30);
    std::uint32_t flags = 0;
    // The flags were not read before the unplugging, so there is no earlier result to return and
    // the call reports 3.
    EXPECT_EQ(device.GetConfigFlags(flags), 3);
}

TEST(SimulatedDeviceObject, LockStatusAndRefresh) {
    if (!CSDKUtils::IsDirectAccessAvailable())
        GTEST_SKIP() << "vendor commands need direct access";
    CDeviceDescriptor current = Arrival(kDisk, DeviceKind::kDisk);
    current.SetFirmwareVersion(CFirmwareVersion("4.70"));
    CDeviceImpl device(current);
    // Starts as true so that the false expected below must have been written by the call.
    bool locked = true;
    EXPECT_EQ(device.IsConfigurationLocked(locked), 0);
    EXPECT_FALSE(locked);
    CDeviceDescriptor old = Arrival(kOld, DeviceKind::kDisk);
    old.SetFirmwareVersion(CFirmwareVersion("2.65"));
    CDeviceImpl oldDevice(old);
    // Firmware 2.65 gets code 21 instead of 0, so the value of locked is not checked after this
    // call.
    EXPECT_EQ(oldDevice.IsConfigurationLocked(locked), 21);
    CDeviceHandle handle(current);
    EXPECT_TRUE(RefreshFileSystem(handle));
    // A default descriptor names no drive, which gives the refresh nothing to work on and makes it
    // return false.
    CDeviceDescriptor nowhere;
    CDeviceHandle none(nowhere);
    EXPECT_FALSE(RefreshFileSystem(none));
}

TEST(SimulatedUtilities, WaitForReadyEndsWhenTheDeviceIsReadyOrTheLimitPasses) {
    unsigned previous = platform::ClockSpeed();
    platform::SetClockSpeed(50);
    CSDKUtils::Environment environment = Direct(nullptr);
    // std::pair decays each serial array to a pointer, which gives both entries the one type that
    // the braced list needs.
    for (const auto& [serial, expected] : {std::pair{kSlow, true}, std::pair{kStuck, false}}) {
        SCOPED_TRACE(serial);
        CDeviceDescriptor descriptor = Arrival(serial, DeviceKind::kDisk);
        CDeviceHandle handle(descriptor);
        // A failed EXPECT lets the loop go on, so the clock speed is still restored below; an
        // ASSERT would leave the test early and keep the changed speed for later tests.
        EXPECT_EQ(CSDKUtils::WaitForReady(handle, &environment), expected);
    }
    platform::SetClockSpeed(previous);
}

} // namespace
