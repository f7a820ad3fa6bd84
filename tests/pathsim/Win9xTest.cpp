// The executors of Windows Me (ASPI) and Windows 98 (the maker's driver), the Windows 98
// resolver and the validators against the simulated Stashdrive.
#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Aspi.h"
#include "simulator/Registry.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/accessmode/DeviceValidatorSCSI.h"
#include "source/accessmode/DeviceValidatorVolume.h"
#include "source/access/LibraryConfig.h"
#include "source/access/OSPlatform.h"
#include "source/access/PathResolvers.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/SCSIExecWinMe.h"
#include "source/access/UsbDriverInfo.h"
#include "source/commands/VendorCommands.h"
#include "tests/pathsim/PathMachine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pathsim;

namespace {

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What the device's transcript gained after the mark, which is its size taken earlier. The size
// check yields "" when nothing was added and keeps substr from throwing on a mark beyond the end.
std::string TranscriptSince(const char* serial, std::size_t mark) {
    std::string text = Transcript(serial);
    return text.size() > mark ? text.substr(mark) : "";
}

// One bit per letter, with A as bit 0: "ST" sets bits 18 and 19 and gives 0xC0000. The letters
// must be capitals from A to Z, or the shift leaves the mask's range; no letters give 0.
std::uint32_t LetterMask(const std::string& letters) {
    std::uint32_t mask = 0;
    for (char letter : letters)
        mask |= 1u << (letter - 'A');
    return mask;
}

// A descriptor as a volume arrival gives it: the drive letters and the kind.
CDeviceDescriptor Volume(const std::string& letters, int kind) {
    CDeviceDescriptor descriptor;
    descriptor.SetDriveLetters(LetterMask(letters));
    descriptor.SetKind(kind);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    return descriptor;
}

// An INQUIRY addressed to a logical unit.
struct UnitInquiry : CSCSICommand {
    explicit UnitInquiry(unsigned char lun) : CSCSICommand(96, 6, 0x12, 1, lun) {
        // Byte 4 of the INQUIRY block is the allocation length; it must match the 96 bytes of the
        // data buffer.
        getCdb()[4] = 96;
    }
    // The low five bits of the first data byte are the peripheral device type, 0 for a disk and 5
    // for a CD-ROM. The upper three are a qualifier and are masked off.
    int DeviceType() const { return getData()[0] & 0x1F; }
};

// ---- Windows Me: ASPI ----

// The ASPI address of a device's volume as the loaded layer numbers the adapters.
std::string AspiPath(const char* serial, bool cdrom) {
    std::vector<simulator::AspiAdapter> adapters = simulator::AspiAdapters(TheMachine());
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        // A device with two volumes has two adapters under one serial, so the CD-ROM flag is
        // needed to tell them apart.
        if (adapters[i].serial == serial && adapters[i].cdrom == cdrom) {
            char path[8];
            // Adapter numbers in the path start at 1 for the first listed volume, because the
            // layer counts one more adapter ahead of them. Index 0 gives "000001", index 2 gives
            // "000003".
            std::snprintf(path, sizeof path, "000%03u", unsigned(i + 1));
            return path;
        }
    }
    return "";
}

// The device must be plugged when this is called: the letters come from the bus and are empty for
// a device that is not attached.
CDeviceDescriptor AspiDevice(const char* serial, bool cdrom, int kind) {
    CDeviceDescriptor descriptor = Volume(Letters(serial), kind);
    descriptor.SetPath(AspiPath(serial, cdrom).c_str(), kind, -1);
    return descriptor;
}

TEST(SimulatedMe, VendorCommandAndSectorReadThroughAspi) {
    ONLY_ON(Me);
    CSCSIExecWinMe executor;
    executor.init();
    ASSERT_TRUE(executor.isLoaded());
    std::size_t volumes = simulator::AspiAdapters(TheMachine()).size();
    // ASPI returns its status in the high byte, where 1 means success, and the adapter count in
    // the low byte. The count is one more than the simulated volumes, so three volumes give
    // 0x0104.
    EXPECT_EQ(executor.hostAdapterCount(), 0x0100 + 1 + volumes);

    CDeviceDescriptor disk = AspiDevice(kDisk, false, DeviceKind::kDisk);
    std::string path = AspiPath(kDisk, false);
    ASSERT_FALSE(path.empty());
    CDeviceHandle handle(disk);
    ASSERT_NE(handle.Open(DeviceKind::kDisk, -1), INVALID_HANDLE_VALUE);
    // On this route the handle is no system handle but the adapter number itself: path "000002"
    // must open as 2. The check for an empty path comes first because atoi would turn "" into 0.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(handle.Get()),
              std::uintptr_t(std::atoi(path.c_str())));
    // Taken after opening, so that only the commands below are searched for in the transcript.
    std::size_t mark = Transcript(kDisk).size();

    CSCSICommandTransport transport(&executor);
    CDepositStatusCmd status;
    ASSERT_TRUE(transport.run(handle, status));
    EXPECT_EQ(status.totalSectors(), 65536u);
    // The filler makes sure that a read which reports success but writes nothing cannot pass the
    // checks below.
    std::vector<unsigned char> sector(512, 0xEE);
    CRead10Cmd read(sector.data(), 32, 1);
    ASSERT_TRUE(executor.execOnDevice(handle, read));
    // Sector 32 is the volume's boot sector. A FAT16 boot sector carries its type label from byte
    // 54 and ends in the signature bytes 0x55 and 0xAA, so these values prove that the right
    // sector arrived.
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");
    EXPECT_EQ(sector[510], 0x55);
    // A code the device does not know fails: status 4, target status 2.
    CDeviceCommand unknown(4, 0x0777, CDeviceCommand::kDataIn, CDeviceCommand::kNoLun);
    EXPECT_FALSE(transport.run(handle, unknown));

    // The transcript writes the adapter without leading zeros, so "000001" has to become "1"
    // before the search.
    std::string adapter = std::to_string(std::atoi(path.c_str()));
    std::string t = TranscriptSince(kDisk, mark);
    EXPECT_TRUE(Has(t, "ASPI:" + adapter + " v=0x0040") && Has(t, "in20")) << t;
    EXPECT_TRUE(Has(t, "ASPI:" + adapter + " READ10")) << t;
    EXPECT_TRUE(Has(t, "ASPI:" + adapter + " v=0x0777") && Has(t, "-> CHECK")) << t;
}

TEST(SimulatedMe, ACommandToADeviceThatLeftFails) {
    ONLY_ON(Me);
    std::string error;
    // Plugging must come before the executor's init, or the layer would have no adapter for this
    // device.
    ASSERT_TRUE(TheMachine().Plug(kLater, error)) << error;
    CSCSIExecWinMe executor;
    executor.init(); // loaded while the device is on the bus: it has an adapter
    ASSERT_TRUE(executor.isLoaded());
    CDeviceDescriptor later = AspiDevice(kLater, false, DeviceKind::kDisk);
    CDeviceHandle handle(later);
    ASSERT_NE(handle.Open(DeviceKind::kDisk, -1), INVALID_HANDLE_VALUE);
    CInquiryCmd inquiry;
    // This success shows that adapter and handle work, so the failure after the unplugging can
    // only come from the departure. The executor and the handle are kept as they are in between.
    EXPECT_TRUE(executor.execOnDevice(handle, inquiry));
    ASSERT_TRUE(TheMachine().Unplug(kLater, error)) << error;
    CInquiryCmd again;
    EXPECT_FALSE(executor.execOnDevice(handle, again));
}

TEST(SimulatedMe, ACommandThatNeverCompletesFailsInTime) {
    ONLY_ON(Me);
    CSCSIExecWinMe executor;
    executor.init();
    CDeviceDescriptor disk = AspiDevice(kDisk, false, DeviceKind::kDisk);
    CDeviceHandle handle(disk);
    ASSERT_NE(handle.Open(DeviceKind::kDisk, -1), INVALID_HANDLE_VALUE);
    CSCSICommandTransport transport(&executor);
    // The rule matches the deposit status command, which shows as v=0x0040 in the transcript. It
    // hits one command only: the same command succeeds at the end of the test without the rule
    // being removed.
    ASSERT_TRUE(AddFault(kDisk, "kind=hang v=0x40"));
    {
        // The executor gives up on the program clock, so a fast clock turns its time limit into a
        // short real wait. The block limits this to the command that hangs.
        FastClock clock(1000);
        CDepositStatusCmd status;
        EXPECT_FALSE(transport.run(handle, status));
    }
    CDepositStatusCmd next; // the executor takes commands again
    ASSERT_TRUE(transport.run(handle, next));
    EXPECT_EQ(next.totalSectors(), 65536u);
}

TEST(SimulatedMe, ValidatorsRecogniseTheVolumes) {
    ONLY_ON(Me);
    CSCSIExecWinMe executor;
    executor.init();
    CSCSICommandTransport transport(&executor);
    // The last row opens the CD-ROM's adapter but claims to be a disk. A matching serial is not
    // enough: the kind has to agree with what the unit reports.
    struct Case {
        const char* serial;
        bool cdrom;
        int kind;
        int expected;
    } cases[] = {
        {kDisk, false, DeviceKind::kDisk, CDeviceValidator::kValid},
        {kBoth, true, DeviceKind::kCdrom, CDeviceValidator::kValid},
        {kBoth, false, DeviceKind::kDisk, CDeviceValidator::kValid},
        {kBoth, true, DeviceKind::kDisk, CDeviceValidator::kNotOurs}, // the CD-ROM's adapter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " kind " + std::to_string(c.kind));
        CDeviceDescriptor descriptor = AspiDevice(c.serial, c.cdrom, c.kind);
        CDeviceHandle handle(descriptor);
        ASSERT_NE(handle.Open(c.kind, -1), INVALID_HANDLE_VALUE);
        CDeviceValidatorSCSI validator(&executor, &transport);
        EXPECT_EQ(validator.Validate(handle, &descriptor), c.expected);
        // The descriptor is built without a serial, so a serial found here was put there by the
        // validator.
        if (c.expected == CDeviceValidator::kValid) {
            EXPECT_STREQ(descriptor.GetSerial(), c.serial);
        }
    }
}

// ---- Windows 98: the maker's driver ----

std::string SymbolicPath(const char* serial) {
    return std::string("\\\\.\\STASHDRV_") + serial;
}

// The path the resolver of the kind gives for the letters; "" when it finds none.
std::string Resolved(int kind, const std::string& letters, int wanted = -1) {
    // Descriptor and resolver are new on each call, so a failed attempt leaves nothing behind in
    // them when the caller polls.
    CDeviceDescriptor descriptor = Volume(letters, kind);
    CWin98PathResolver resolver(kind);
    char path[CDevicePathCache::kPathSize] = {};
    if (resolver.Resolve(descriptor, path, sizeof path, wanted) != CDevicePathResolver::kResolved)
        return "";
    return path;
}

TEST(SimulatedWin98, ResolverFindsTheDriversSymbolicName) {
    ONLY_ON(Win98);
    // The rows for "ST" all expect one name: both volumes belong to one device, whichever kind
    // asks and whether or not a letter is wanted. A wanted letter is an index from A, so T is 19.
    struct Case {
        int kind;
        const char* letters;
        int wanted;
        std::string expected;
    } cases[] = {
        {DeviceKind::kDisk, "U", -1, SymbolicPath(kDisk)},
        {DeviceKind::kDevice, "ST", -1, SymbolicPath(kBoth)},
        {DeviceKind::kDevice, "ST", 'T' - 'A', SymbolicPath(kBoth)},
        {DeviceKind::kCdrom, "ST", -1, SymbolicPath(kBoth)},
        {DeviceKind::kDisk, "ST", -1, SymbolicPath(kBoth)},
        {DeviceKind::kDisk, "W", -1, ""}, // a letter nobody has
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letters) + " kind " + std::to_string(c.kind));
        if (!c.expected.empty()) {
            // The driver's registry entries appear with a delay, so the lookup is repeated until
            // the name is there.
            EXPECT_TRUE(
                WaitUntil([&] { return Resolved(c.kind, c.letters, c.wanted) == c.expected; }));
        } else {
            // This needs no waiting because the row stands last: once the earlier rows have found
            // their names, the entries are in place, and an empty result means that the letter is
            // unknown.
            EXPECT_EQ(Resolved(c.kind, c.letters, c.wanted), "");
        }
    }
}

TEST(SimulatedWin98, ResolverFindsANameUnderTheMakersKey) {
    ONLY_ON(Win98);
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    // Written before the device is plugged, so that the new device's name goes under the maker's
    // key.
    config.symbolicKey = "maker";
    ASSERT_TRUE(machine.WriteConfig(config));
    std::string error;
    // It stays until the end: a departure would take the other devices' keys with it.
    ASSERT_TRUE(machine.Plug(kLater, error)) << error;
    simulator::SyncRegistry(machine); // also when the watcher has not had its first look yet
    EXPECT_TRUE(WaitUntil([] { return Resolved(DeviceKind::kDisk, "V") == SymbolicPath(kLater); }));
    // The machine is shared by the tests of this process, so the setting is put back.
    config.symbolicKey = "enum";
    ASSERT_TRUE(machine.WriteConfig(config));
}

// A handle on the driver's device of the volume, opened through the system's resolver.
struct DriverDevice {
    DriverDevice(const std::string& letters, int kind)
        : descriptor(Volume(letters, kind)), handle(descriptor) {
        // Opening is retried until the driver's name can be resolved. The result is dropped when
        // the limit passes, so users of this type must check IsOpen themselves.
        WaitUntil([&] { return handle.Open(kind, -1) != INVALID_HANDLE_VALUE; });
    }
    // Must stay ahead of the handle: members are initialised in the order of declaration, and the
    // handle is built on this descriptor. Opening also leaves the resolved path in it.
    CDeviceDescriptor descriptor;
    CDeviceHandle handle;
};

// The system's executor, created once the driver's class entry is there: it reads the
// driver version once per process.
CSCSIExecWin98* Win98Executor() {
    WaitUntil(
        [] { return !CUsbDriverInfo(config::kMakerUsbVendorId).DriverFileVersion().empty(); });
    // The cast gives null when the system's executor is of another type, so callers assert on the
    // result first.
    return dynamic_cast<CSCSIExecWin98*>(COSPlatform::Instance()->GetSCSIExecutor());
}

TEST(SimulatedWin98, VendorCommandSectorReadAndDriverReady) {
    ONLY_ON(Win98);
    CSCSIExecWin98* executor = Win98Executor();
    ASSERT_NE(executor, nullptr);
    DriverDevice disk("U", DeviceKind::kDisk);
    ASSERT_TRUE(disk.handle.IsOpen());
    EXPECT_STREQ(disk.descriptor.GetPath(DeviceKind::kDisk, -1), SymbolicPath(kDisk).c_str());
    std::size_t mark = Transcript(kDisk).size();

    EXPECT_TRUE(executor->driverReady(disk.handle.Get()));
    CSCSICommandTransport transport(executor);
    CDepositStatusCmd status;
    ASSERT_TRUE(transport.run(disk.handle, status));
    EXPECT_EQ(status.totalSectors(), 65536u);
    std::vector<unsigned char> sector(512, 0xEE);
    CRead10Cmd read(sector.data(), 32, 1);
    ASSERT_TRUE(executor->execOnDevice(disk.handle, read));
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");
    EXPECT_EQ(sector[511], 0xAA);
    CDeviceCommand unknown(4, 0x0777, CDeviceCommand::kDataIn, CDeviceCommand::kNoLun);
    EXPECT_FALSE(transport.run(disk.handle, unknown)); // status word 2

    std::string t = TranscriptSince(kDisk, mark);
    EXPECT_TRUE(Has(t, "W98-RDY:U")) << t;
    EXPECT_TRUE(Has(t, "W98:U v=0x0040") && Has(t, "in20")) << t;
    EXPECT_TRUE(Has(t, "W98:U READ10")) << t;

    // The driver's own faults: a status word on every request, a ready request that fails.
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    // The two faults are set together but checked apart: the ready request must fail, and a
    // non-zero status word must fail an ordinary command.
    config.driverStatus = 7;
    config.driverReady = false;
    ASSERT_TRUE(machine.WriteConfig(config));
    EXPECT_FALSE(executor->driverReady(disk.handle.Get()));
    CDepositStatusCmd refused;
    EXPECT_FALSE(transport.run(disk.handle, refused));
    // Clearing the faults restores the shared machine and shows that the open handle and the
    // executor still work after refused requests.
    config.driverStatus = 0;
    config.driverReady = true;
    ASSERT_TRUE(machine.WriteConfig(config));
    CDepositStatusCmd again;
    EXPECT_TRUE(transport.run(disk.handle, again));
}

// The driver version the machine of this process was created with (set by its ctest entry).
std::string DriverVersion() {
    char text[32] = {};
    // Without the variable the machine keeps the version it was created with, so this text has to
    // equal that default.
    if (GetEnvironmentVariableA("PATHSIM_DRIVER_VERSION", text, sizeof text) == 0)
        return "6.0.1873.1";
    return text;
}

TEST(SimulatedWin98, LogicalUnitsFollowTheDriverVersion) {
    ONLY_ON(Win98);
    EXPECT_EQ(CUsbDriverInfo(config::kMakerUsbVendorId).DriverFileVersion(), DriverVersion());
    // Only 6.0.1873.0 counts as lacking logical units. With it, the rows for units 0 and 1 expect
    // failure; with 6.0.1873.1 they expect a CD-ROM and a disk.
    bool units = DriverVersion() != "6.0.1873.0";
    CSCSIExecWin98* executor = Win98Executor();
    ASSERT_NE(executor, nullptr);
    EXPECT_EQ(CSCSIExecWin98::driverSupportsLun(), units);
    DriverDevice both("ST", DeviceKind::kDevice);
    ASSERT_TRUE(both.handle.IsOpen());
    std::size_t mark = Transcript(kBoth).size();
    struct Case {
        unsigned char lun;
        bool ok;
        int type;
    } cases[] = {
        {CSCSICommand::kNoLun, true, 5}, // the first volume: the CD-ROM
        {0, units, 5},
        {1, units, 0},
        {4, false, 0}, // a unit the device lacks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("lun " + std::to_string(c.lun));
        UnitInquiry inquiry(c.lun);
        ASSERT_EQ(executor->execCommand(both.handle.Get(), inquiry), c.ok);
        if (c.ok) {
            EXPECT_EQ(inquiry.DeviceType(), c.type);
        }
    }
    std::string t = TranscriptSince(kBoth, mark);
    // Without units, no request with a unit reaches the driver.
    EXPECT_EQ(Has(t, "W98:lun4"), units) << t;
}

TEST(SimulatedWin98, ValidatorsRecogniseTheVolumes) {
    ONLY_ON(Win98);
    struct Case {
        const char* letters;
        int kind;
        const char* serial;
    } cases[] = {
        {"U", DeviceKind::kDisk, kDisk},
        {"ST", DeviceKind::kCdrom, kBoth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letters);
        DriverDevice device(c.letters, c.kind);
        ASSERT_TRUE(device.handle.IsOpen()) << device.descriptor.GetPath(c.kind, -1);
        // Built without an executor or transport, unlike in the Me test, where both are passed in.
        CDeviceValidatorSCSI validator;
        EXPECT_EQ(validator.Validate(device.handle, &device.descriptor), CDeviceValidator::kValid);
        EXPECT_STREQ(device.descriptor.GetSerial(), c.serial);
    }
}

// ---- Volumes without direct access (98 and Me) ----

TEST(SimulatedVolumes, CdByItsIdentityFileAndDiskByItsVolumeSerial) {
    if (Family() == simulator::Family::NT) {
        GTEST_SKIP() << "covered on 2000 and XP by the device tests";
    }
    CDeviceDescriptor cd = Volume("S", DeviceKind::kCdrom);
    // The handles in this test are never opened, so the validators have to identify the volume
    // from its letter alone.
    CDeviceHandle closedCd(cd);
    CDeviceValidatorCD cdValidator;
    ASSERT_EQ(cdValidator.Validate(closedCd, &cd), CDeviceValidator::kValid);
    EXPECT_STREQ(cd.GetSerial(), kBoth);
    EXPECT_STREQ(cd.GetVendor(), "Tervalnk");
    CDeviceDescriptor notCd = Volume("U", DeviceKind::kDisk);
    CDeviceHandle closedNotCd(notCd);
    // The same validator must turn down a disk volume, although that volume belongs to a simulated
    // device too.
    EXPECT_EQ(cdValidator.Validate(closedNotCd, &notCd), CDeviceValidator::kNotOurs);

    DWORD serial = 0;
    ASSERT_TRUE(
        platform::GetVolumeInformationA("U:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
    CDeviceDescriptor disk = Volume("U", DeviceKind::kDisk);
    CDeviceHandle closedDisk(disk);
    CDeviceValidatorVolume volumeValidator;
    ASSERT_EQ(volumeValidator.Validate(closedDisk, &disk), CDeviceValidator::kValid);
    // The identity here is the volume serial as decimal text, not the device's own serial:
    // 0x0001E240 would read "123456".
    EXPECT_EQ(disk.GetSerial(), std::to_string(serial));
}

} // namespace
