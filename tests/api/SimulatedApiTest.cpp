// The device handle's queries and the volume locker against the simulated Stashdrive.
#include "platform/Device.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/api/APISetBuilder.h"
#include "source/devices/SDKDevice.h"
#include "source/storage/StorageFacade.h"
#include "source/devices/DeviceImpl.h"
#include "source/storage/VolumeLocker.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <optional>
#include <string>

namespace {

// The tests tell the devices apart by these serials, and the letters and firmware repeated in the
// calls to Arrival have to match the table in Machine::SetUp.
const char kDisk[] = "APISIMDISK000001"; // firmware 4.70, letter U, flag byte 4
const char kOld[] = "APISIMOLD0000002";  // firmware 4.2, letter W
const char kCd[] = "APISIMCDROM00003";   // the CD-ROM presentation, letter S

// Set once in Machine::SetUp before the first test runs. TranscriptSize opens the simulated
// machine through it.
std::string g_folder;

// Builds one simulated machine with three plugged-in devices for the whole test program. The tests
// share it, so a lock, an open file or a changed current directory left behind by one of them
// would reach the next.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("apisim");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        struct Setting {
            const char* serial;
            const char* firmware;
            const char* presentation;
            const char* letters;
        };
        const Setting settings[] = {
            {kDisk, "4.70", "disk", "U"}, {kOld, "4.2", "disk", "W"}, {kCd, "4.70", "cd", "S"}};
        for (const Setting& setting : settings) {
            // The values set here come back as expectations below: flag4 makes the capability
            // query answer 4, and attemptLimit is the limit of 4 that the login query reports.
            simulator::DeviceConfig config =
                testing_machine::Config(setting.serial, setting.firmware);
            config.presentation = setting.presentation;
            config.letters = setting.letters;
            config.flag4 = 1;
            config.attemptLimit = 4;
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
            ASSERT_TRUE(machine.Plug(setting.serial, error)) << error;
        }
        testing_machine::Bind(g_folder);
    }
    // Runs once after the last test. The devices are unplugged first, then the registry is
    // synchronised with that state, and the folder goes last because both earlier steps still work
    // from it.
    void TearDown() override {
        std::string error;
        for (const char* serial : {kDisk, kOld, kCd})
            simulator::Machine(g_folder).Unplug(serial, error);
        simulator::SyncRegistry(simulator::Machine(g_folder));
        testing_machine::RemoveFolder(g_folder);
    }
};

// Runs during static initialisation, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Machine);

bool IsNT() {
    OSVERSIONINFOA info = {};
    // GetVersionExA fails unless the structure's size is filled in first, and IsNT would then
    // answer false on every system.
    info.dwOSVersionInfoSize = sizeof info;
    return ::GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// A descriptor as the device's volume arrival gives it; the paths are resolved on demand.
CDeviceDescriptor Arrival(const char* serial, const char* firmware, char letter, int kind) {
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
    // One bit for each letter, counted from A: 'S' sets bit 18, 'U' bit 20 and 'W' bit 22. The
    // letter has to be a capital for the subtraction to hold.
    descriptor.SetDriveLetters(1u << (letter - 'A'));
    descriptor.SetKind(kind);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    return descriptor;
}

// Tests compare this size before and after a query: growth means the query reached the device, an
// equal size means it was answered without it.
std::size_t TranscriptSize(const char* serial) {
    return simulator::Device(simulator::Machine(g_folder), serial).Transcript().size();
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH] = {};
    // The size comes before the buffer here, but after it in GetWindowsDirectoryA below. The
    // zeroed buffer turns a failed call into an empty string.
    platform::GetCurrentDirectoryA(MAX_PATH, buffer);
    return buffer;
}

std::string WindowsDirectory() {
    char buffer[MAX_PATH] = {};
    platform::GetWindowsDirectoryA(buffer, MAX_PATH);
    return buffer;
}

// Puts the current directory somewhere for the length of a test and back afterwards.
class Directory {
public:
    // The old directory is read in the initialiser, before the body changes it. A refused change
    // is reported, yet the destructor still returns to the old directory.
    explicit Directory(const char* path) : m_previous(CurrentDirectory()) {
        EXPECT_TRUE(platform::SetCurrentDirectoryA(path)) << path;
    }
    ~Directory() { platform::SetCurrentDirectoryA(m_previous.c_str()); }

private:
    std::string m_previous;
};

TEST(SimulatedQueries, CapacityIsReadOnceThenCached) {
    CDeviceImpl device(Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk));
    CSDKDevice handle;
    handle.assign(&device);
    std::size_t before = TranscriptSize(kDisk);
    std::uint64_t bytes = 0;
    ASSERT_EQ(handle.getCapacity(bytes), 0);
    // 65536 sectors of 512 bytes make 33,554,432 bytes.
    EXPECT_EQ(bytes, 65536ull * 512);
    std::size_t afterFirst = TranscriptSize(kDisk);
    EXPECT_GT(afterFirst, before);
    // Cleared so that the second check proves the cached answer is written to the caller's
    // variable and not merely left over from the first call.
    bytes = 0;
    ASSERT_EQ(handle.getCapacity(bytes), 0);
    EXPECT_EQ(bytes, 65536ull * 512);
    EXPECT_EQ(TranscriptSize(kDisk), afterFirst);
}

TEST(SimulatedQueries, CapabilitiesAreAskedOnlyFromFirmware43) {
    CDeviceImpl disk(Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk));
    CDeviceImpl old(Arrival(kOld, "4.2", 'W', DeviceKind::kDisk));
    CSDKDevice diskHandle;
    diskHandle.assign(&disk);
    CSDKDevice oldHandle;
    oldHandle.assign(&old);

    std::size_t before = TranscriptSize(kDisk);
    std::uint32_t flags = 0;
    ASSERT_EQ(diskHandle.getCapabilities(flags), 0);
    EXPECT_EQ(flags, 4u);
    EXPECT_GT(TranscriptSize(kDisk), before);

    before = TranscriptSize(kOld);
    // Starts at a value that is neither answer, so the 0 below shows that the query sets the flags
    // even when firmware 4.2 is too old to be asked.
    flags = 7;
    ASSERT_EQ(oldHandle.getCapabilities(flags), 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(TranscriptSize(kOld), before);
}

TEST(SimulatedQueries, DriveListAndRevisionOfAConnectedDevice) {
    CDeviceImpl device(Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk));
    CSDKDevice handle;
    handle.assign(&device);
    char buffer[16];
    // The length goes in as the buffer's size and comes back as the bytes used, so it has to be
    // set again before the next query.
    unsigned length = sizeof buffer;
    ASSERT_EQ(handle.getDriveList(buffer, length), 0);
    // Five bytes: 'U', ':', a backslash, the NUL ending that entry and the NUL ending the list.
    // The comparison goes by length because a C string comparison would stop at the first NUL.
    EXPECT_EQ(std::string(buffer, length), std::string("U:\\\0\0", 5));
    length = sizeof buffer;
    ASSERT_EQ(handle.getRevision(buffer, length), 0);
    EXPECT_STREQ(buffer, "4.70");
}

TEST(SimulatedQueries, LoginAttemptsThroughTheTwinObject) {
    // The builder is installed only while the two devices are constructed. The queries run after
    // it has been removed, so a device must take what it needs from the builder in its
    // constructor.
    CAPIBuilder::Install(CAPISetBuilder::Instance());
    CDeviceImpl disk(Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk));
    CDeviceImpl old(Arrival(kOld, "4.2", 'W', DeviceKind::kDisk));
    CAPIBuilder::Install(nullptr);
    CSDKDevice handle;
    handle.assign(&disk);
    // Neither number can be -1 in a real answer, so the checks for 4 and 0 prove that both were
    // filled in.
    int limit = -1;
    int failures = -1;
    EXPECT_EQ(CStorageFacade(handle).getLoginAttempts(limit, failures), 0);
    EXPECT_EQ(limit, 4);
    EXPECT_EQ(failures, 0);
    handle.assign(&old);
    // Firmware 4.2 gets the error code 21. The two numbers are not checked here, since they may
    // still hold the first device's answer.
    EXPECT_EQ(CStorageFacade(handle).getLoginAttempts(limit, failures), 21);
}

TEST(SimulatedSeam, AFileOrTheCurrentDirectoryOnAVolumeRefusesItsLock) {
    if (!IsNT())
        GTEST_SKIP() << "volume controls are the NT family's";
    // Opened once and kept through the test, so each refusal and the final success come from the
    // same volume handle. Both kinds of sharing are allowed, because other handles to the volume
    // exist meanwhile.
    HANDLE volume = platform::CreateFileA("\\\\.\\S:", GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    // DeviceIoControl needs somewhere to put the byte count when no OVERLAPPED is given, even for
    // controls that return no data.
    DWORD n = 0;
    HANDLE file = platform::CreateFileA("S:\\serial", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(
        platform::DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_FALSE(platform::DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0,
                                           &n, nullptr));
    // Closed before the next step, so that the current directory is the only thing left that can
    // refuse the lock.
    platform::CloseHandle(file);
    {
        Directory onDrive("s:\\");
        EXPECT_EQ(CurrentDirectory(), "s:\\");
        EXPECT_FALSE(platform::DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0,
                                               &n, nullptr));
    }
    // The block above has put the old directory back and the file is closed, so the same request
    // now succeeds. The unlock after it leaves the volume free for later tests.
    EXPECT_TRUE(
        platform::DeviceIoControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_TRUE(platform::DeviceIoControl(volume, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &n,
                                          nullptr));
    platform::CloseHandle(volume);
}

TEST(SimulatedLocker, AFileHeldOpenOnTheDriveRefusesTheLockOnNT) {
    CDeviceDescriptor cd = Arrival(kCd, "4.70", 'S', DeviceKind::kCdrom);
    HANDLE file = platform::CreateFileA("S:\\serial", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        CVolumeLocker locker;
        // 9x: the locker only opens and closes each volume.
        EXPECT_EQ(locker.lockAndDismountAll(cd), !IsNT());
        int error = 0;
        // Drives are passed as an index from A, here 18. With the file open, NT gives no handle
        // and error 7, while 9x gives a handle and error 0.
        CDeviceHandle* handle = locker.openAndLock(error, 'S' - 'A', cd, 0);
        EXPECT_EQ(handle == nullptr, IsNT());
        EXPECT_EQ(error, IsNT() ? 7 : 0);
    }
    platform::CloseHandle(file);
    CVolumeLocker locker;
    EXPECT_TRUE(locker.lockAndDismountAll(cd));
}

TEST(SimulatedLocker, CurrentDirectoryMovesOffTheVolumeWhileItIsLocked) {
    CDeviceDescriptor disk = Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk);
    // Declared before the locker and so destroyed after it: the locker lets go of the volume
    // before the old directory is restored.
    Directory onDrive("u:\\"); // the letter's case does not matter
    CVolumeLocker locker;
    int error = 0;
    ASSERT_NE(locker.openAndLock(error, 'U' - 'A', disk, 0), nullptr);
    // A current directory on the volume would itself refuse the lock, so openAndLock moves the
    // process to the Windows directory, and release brings it back.
    EXPECT_EQ(CurrentDirectory(), WindowsDirectory());
    EXPECT_EQ(locker.release('U' - 'A'), true);
    EXPECT_EQ(CurrentDirectory(), "u:\\");
    // The first release has already given the drive up, so a second one finds nothing and says so.
    EXPECT_FALSE(locker.release('U' - 'A'));
    EXPECT_TRUE(locker.lockAndDismountAll(disk));
    EXPECT_EQ(CurrentDirectory(), "u:\\");
}

TEST(SimulatedLocker, RefusedLockLeavesTheCurrentDirectoryAsItWas) {
    if (!IsNT())
        GTEST_SKIP() << "nothing is refused on 9x";
    CDeviceDescriptor cd = Arrival(kCd, "4.70", 'S', DeviceKind::kCdrom);
    HANDLE file = platform::CreateFileA("S:\\serial", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        // Both obstacles are present, the open file and the current directory. The file still
        // refuses the lock after the directory has been dealt with, so the locker has to undo its
        // move before it returns false.
        Directory onDrive("S:\\");
        CVolumeLocker locker;
        EXPECT_FALSE(locker.lockAndDismountAll(cd));
        EXPECT_EQ(CurrentDirectory(), "S:\\");
    }
    platform::CloseHandle(file);
}

// A handle the locker keeps past the call (a volume locked, or one whose dismount failed)
// works on the locker's own record, not on the caller's, which may be gone by then.
TEST(SimulatedLocker, AKeptHandleOutlivesTheCallersRecord) {
    std::optional<CDeviceDescriptor> caller(Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk));
    CVolumeLocker locker;
    int error = 0;
    CDeviceHandle* handle = locker.openAndLock(error, 'U' - 'A', *caller, 0);
    ASSERT_NE(handle, nullptr);
    // The caller's record ends; its storage holds another device's record now.
    caller.emplace(Arrival(kOld, "4.2", 'W', DeviceKind::kDisk));
    EXPECT_STREQ(handle->GetDescriptor().GetSerial(), kDisk);
    EXPECT_TRUE(locker.release('U' - 'A'));
}

TEST(SimulatedLocker, NoDriveLetterOpensNothing) {
    CDeviceDescriptor none = Arrival(kDisk, "4.70", 'U', DeviceKind::kDisk);
    // An empty letter mask leaves no volume to lock, which counts as success and not as an error.
    none.SetDriveLetters(0);
    CVolumeLocker locker;
    EXPECT_TRUE(locker.lockAndDismountAll(none));
}

} // namespace
