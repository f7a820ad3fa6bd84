#include "source/devices/DeviceEventWin.h"
#include "source/devices/DevicePollWinHID.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/commands/DeviceCommand.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/DirectAccess.h"
#include "source/access/DriveStringProvider.h"
#include "source/hid/HIDCommandTransport.h"
#include "source/hid/ProcessHIDChannel.h"
#include "source/access/OSPlatform.h"
#include "source/access/PathResolvers.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/SCSIExecWinMe.h"
#include "source/access/SCSIExecWinNT.h"
#include "source/access/SectorAccess.h"
#include "tests/access/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes the place of the registry reader that TypeOfVersion is given. Its fixed answer, type 6,
// keeps the version cases independent of the registry of the machine.
int Win2000Sp2() {
    return COSPlatform::kWindows2000;
}

OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, const char* servicePack) {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    version.dwPlatformId = platform;
    version.dwMajorVersion = major;
    version.dwMinorVersion = minor;
    // The record is zeroed and one byte is left out of the copy, so the text stays terminated even
    // if it is cut.
    std::strncpy(version.szCSDVersion, servicePack, sizeof(version.szCSDVersion) - 1);
    return version;
}

struct VersionCase {
    DWORD platform;
    DWORD major;
    DWORD minor;
    const char* servicePack;
    int type;
};

class SystemTypes : public testing::TestWithParam<VersionCase> {};

TEST_P(SystemTypes, FromTheVersionRecord) {
    const VersionCase& c = GetParam();
    EXPECT_EQ(COSPlatform::TypeOfVersion(Version(c.platform, c.major, c.minor, c.servicePack),
                                         &Win2000Sp2),
              c.type);
}

constexpr DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNT = VER_PLATFORM_WIN32_NT;

// On 4.10 the service pack text decides: " A " gives 3, while " " and the empty text give 2.
// Version 5.0 goes to the reader, which is why "Service Pack 4" still gives 6 here. Type 0 is the
// answer for versions outside the known set, such as 9x 5.10 or NT 5.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemTypes,
    testing::Values(VersionCase{k9x, 4, 10, " A ", 3}, VersionCase{k9x, 4, 10, " ", 2},
                    VersionCase{k9x, 4, 10, "", 2}, VersionCase{k9x, 4, 90, " ", 4},
                    VersionCase{k9x, 4, 0, "", 0}, VersionCase{k9x, 5, 10, " A ", 0},
                    VersionCase{kNT, 4, 0, "Service Pack 6", 5}, VersionCase{kNT, 3, 51, "", 5},
                    VersionCase{kNT, 5, 0, "Service Pack 4", 6}, // the reader decides
                    VersionCase{kNT, 5, 1, "Service Pack 3", 8}, VersionCase{kNT, 5, 2, "", 0},
                    VersionCase{kNT, 6, 1, "", 0}, VersionCase{VER_PLATFORM_WIN32s, 3, 10, "", 0}));

struct ServicePackCase {
    const char* text; // null: no "CSDVersion" value
    int type;
};

class Win2000ServicePacks : public testing::TestWithParam<ServicePackCase> {};

TEST_P(Win2000ServicePacks, DecideBetweenTypes6And7) {
    testsupport::ScratchKey scratch;
    // Created even when no value follows, so that the null case tests a missing value and not a
    // missing key, which has a test of its own below.
    scratch.Create("CurrentVersion");
    if (GetParam().text != nullptr)
        scratch.SetText("CurrentVersion", "CSDVersion", GetParam().text);
    EXPECT_EQ(COSPlatform::ReadWin2000ServicePackType(HKEY_CURRENT_USER,
                                                      scratch.Path() + "\\CurrentVersion"),
              GetParam().type);
}

// Packs 1 and 2 give 6, as does a missing value. The other numbers tried, 0 among them, give 7. A
// text that does not have the form of a service pack with a number gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Win2000ServicePacks,
    testing::Values(ServicePackCase{"Service Pack 1", 6}, ServicePackCase{"Service Pack 2", 6},
                    ServicePackCase{"Service Pack 3", 7}, ServicePackCase{"Service Pack 4", 7},
                    ServicePackCase{"Service Pack 0", 7}, ServicePackCase{nullptr, 6},
                    ServicePackCase{"Service Pack", 0}, ServicePackCase{"Beta 2", 0}));

TEST(Win2000ServicePack, MissingKeyGives6) {
    // A missing key is treated like a missing value, as a system without a service pack.
    EXPECT_EQ(COSPlatform::ReadWin2000ServicePackType(HKEY_CURRENT_USER,
                                                      "Software\\TessaryTests\\NoSuchKey"),
              6);
}

TEST(OSPlatform, DetectsTheSystemOfThisRun) {
    int expected = testsupport::ExpectedSystemType();
    if (expected < 0)
        GTEST_SKIP() << "run without a Windows version setting";
    EXPECT_EQ(COSPlatform::Instance()->GetType(), expected);
    // A fresh detection has to agree with the type that the shared instance holds.
    EXPECT_EQ(COSPlatform::DetectOSType(), expected);
}

struct PlatformCase {
    int type;
    const char* executor; // "98", "Me", "NT" or none
    const char* resolver;
    bool driveStrings;
    bool reconnect;
    bool ntFamily;
};

// Turns the concrete class into the table's short name. No executor gives the empty string, so a
// row can state its absence; a class not listed gives "?", which no row expects.
const char* ExecutorName(CSCSIExec* executor) {
    if (executor == nullptr)
        return "";
    if (dynamic_cast<CSCSIExecWin98*>(executor))
        return "98";
    if (dynamic_cast<CSCSIExecWinMe*>(executor))
        return "Me";
    return dynamic_cast<CSCSIExecWinNT*>(executor) ? "NT" : "?";
}

// The null resolver goes by "Me" because that is the system whose platform hands it out.
const char* ResolverName(CDevicePathResolver* resolver) {
    if (resolver == nullptr)
        return "";
    if (dynamic_cast<CWin98PathResolver*>(resolver))
        return "98";
    if (dynamic_cast<CNullPathResolver*>(resolver))
        return "Me";
    return dynamic_cast<CNTPathResolver*>(resolver) ? "NT" : "?";
}

class PlatformObjects : public testing::TestWithParam<PlatformCase> {};

TEST_P(PlatformObjects, FollowTheSystemType) {
    const PlatformCase& c = GetParam();
    CSCSIExecWin98::setDriverSupportsLun(false); // the 98 executor asks at construction
    COSPlatform platform(c.type);
    EXPECT_STREQ(ExecutorName(platform.GetSCSIExecutor()), c.executor);
    EXPECT_EQ(platform.GetSCSIExecutor(), platform.GetSCSIExecutor());
    for (int kind : {0, 2, 4, 6}) {
        CDevicePathResolver* resolver = platform.GetPathResolver(kind);
        EXPECT_STREQ(ResolverName(resolver), c.resolver) << kind;
        if (resolver != nullptr) {
            EXPECT_EQ(resolver->Kind(), kind);
        }
    }
    EXPECT_EQ(platform.GetDriveStringProvider() != nullptr, c.driveStrings);
    EXPECT_EQ(platform.IsReconnectCapable(), c.reconnect);
    EXPECT_EQ(platform.IsNTFamily(), c.ntFamily);
    // One HID channel per process, on every system.
    CProcessHIDChannel channel;
    EXPECT_NE(channel.Get(), nullptr);
    EXPECT_EQ(channel.Get(), channel.Get());
    // Device events on the systems with a poller: 98, 98 SE, Me, 2000 and XP.
    bool events = c.type >= COSPlatform::kWindows98 && c.type != COSPlatform::kWindowsNT4;
    std::unique_ptr<CDeviceEvent> connect(CreateConnectEvent(platform));
    std::unique_ptr<CDeviceEvent> disconnect(CreateDisconnectEvent(platform));
    EXPECT_EQ(connect != nullptr, events);
    EXPECT_EQ(disconnect != nullptr, events);
    EXPECT_EQ(dynamic_cast<CDeviceEventConnectWinMe*>(connect.get()) != nullptr,
              c.type == COSPlatform::kWindowsMe);
}

// Types 0, 1 and 5 get no executor, no resolver and no drive strings. Type 0 still counts as NT
// family, although the system is unknown. Reconnecting is limited to types 3, 7 and 8, so the
// neighbours 2 and 6 differ from them in that column alone.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformObjects,
                         testing::Values(PlatformCase{0, "", "", false, false, true},
                                         PlatformCase{1, "", "", false, false, false},
                                         PlatformCase{2, "98", "98", true, false, false},
                                         PlatformCase{3, "98", "98", true, true, false},
                                         PlatformCase{4, "Me", "Me", true, false, false},
                                         PlatformCase{5, "", "", false, false, true},
                                         PlatformCase{6, "NT", "NT", true, false, true},
                                         PlatformCase{7, "NT", "NT", true, true, true},
                                         PlatformCase{8, "NT", "NT", true, true, true}));

TEST(OSPlatform, OneResolverPerKind) {
    COSPlatform platform(COSPlatform::kWindowsXP);
    EXPECT_EQ(platform.GetPathResolver(6), platform.GetPathResolver(6));
    // Each kind has its own resolver, since a resolver carries its kind with it.
    EXPECT_NE(platform.GetPathResolver(6), platform.GetPathResolver(2));
    // Neither 7 nor -1 is a device kind; both give null instead of reading outside the table of
    // resolvers.
    EXPECT_EQ(platform.GetPathResolver(7), nullptr);
    EXPECT_EQ(platform.GetPathResolver(-1), nullptr);
}

TEST(OSPlatform, DescriptorPathsComeFromThisSystemsResolver) {
    CDeviceDescriptor descriptor;
    descriptor.SetDriveLetters(1u << ('C' - 'A'));
    int type = COSPlatform::Instance()->GetType();
    // Windows 2000/XP: the volume path; Windows Me: the connection event stores the path;
    // Windows 98: the enumeration registry, which knows no device on drive C:.
    const char* expected = type >= COSPlatform::kWindows2000 ? "\\\\.\\C:" : "";
    EXPECT_STREQ(descriptor.GetPath(DeviceKind::kDevice, -1), expected);
    // Index 2 is C, the only drive of the descriptor, so naming it has to give the same path as no
    // preference.
    EXPECT_STREQ(descriptor.GetPath(DeviceKind::kDevice, 2), expected);
}

TEST(DriveStrings, PackedRootsAndTheirLength) {
    CDriveStringProvider provider;
    char buffer[16];
    // Goes in as the capacity and comes back as the number of bytes needed. Each root takes 4
    // bytes with its terminator and a final zero closes the list: 4 + 4 + 1 = 9, so 9 is just
    // enough.
    unsigned length = 9;
    ASSERT_EQ(provider.driveMaskToRoots((1u << 0) | (1u << 2), buffer, length), 0);
    EXPECT_EQ(std::string(buffer, 9), std::string("A:\\\0C:\\\0\0", 9));
    EXPECT_EQ(length, 9u);
    // One byte short: the call fails with 38 but reports 9, so a caller can allocate that much and
    // ask again.
    length = 8;
    EXPECT_EQ(provider.driveMaskToRoots((1u << 0) | (1u << 2), buffer, length), 38);
    EXPECT_EQ(length, 9u);
    length = sizeof(buffer);
    // An empty mask is an error of its own, 40, and leaves the length as it was.
    EXPECT_EQ(provider.driveMaskToRoots(0, buffer, length), 40);
    EXPECT_EQ(length, sizeof(buffer));
}

// Mode 1 is expected to give SCSI access for both transport and sectors, mode 2 for neither.
struct ModeCase {
    int mode;
    bool scsiTransport;
    bool scsiSectors;
};

class AccessModes : public testing::TestWithParam<ModeCase> {};

TEST_P(AccessModes, HandOutTheirTransportAndSectorAccess) {
    const ModeCase& c = GetParam();
    CAccessModeFactory factory(c.mode);
    CDeviceDescriptor disk, hid;
    disk.SetKind(DeviceKind::kDisk);
    hid.SetKind(DeviceKind::kHid);
    CDeviceHandle diskHandle(disk), hidHandle(hid);
    CCommandTransport* transport = factory.GetTransport(diskHandle);
    EXPECT_EQ(transport == factory.GetNullTransport(), !c.scsiTransport);
    EXPECT_EQ(dynamic_cast<CSCSICommandTransport*>(transport) != nullptr, c.scsiTransport);
    EXPECT_EQ(factory.GetTransport(diskHandle), transport);
    EXPECT_EQ(dynamic_cast<CSCSISectorAccess*>(factory.GetSectorAccess()) != nullptr,
              c.scsiSectors);
    EXPECT_EQ(dynamic_cast<CNullSectorAccess*>(factory.GetSectorAccess()) != nullptr,
              !c.scsiSectors);
    EXPECT_EQ(factory.GetSectorAccess(), factory.GetSectorAccess());
    // Without direct access a HID interface gets the HID transport.
    CCommandTransport* hidTransport = factory.GetTransport(hidHandle);
    EXPECT_EQ(dynamic_cast<CHIDCommandTransport*>(hidTransport) != nullptr, !c.scsiTransport);
    EXPECT_EQ(factory.GetTransport(hidHandle), hidTransport);
    // Every system these tests run on has the Windows poller.
    std::unique_ptr<CDevicePollImpl> poller(CreatePollImplementation(*COSPlatform::Instance()));
    EXPECT_NE(dynamic_cast<CDevicePollWinHID*>(poller.get()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessModes,
                         testing::Values(ModeCase{1, true, true}, ModeCase{2, false, false}));

TEST(AccessMode, NullTransportFailsEveryCommand) {
    CAccessModeFactory factory(2);
    CDeviceDescriptor disk;
    CDeviceHandle handle(disk);
    CDeviceCommand command(4, 7, CDeviceCommand::kDataIn, CDeviceCommand::kNoLun);
    EXPECT_FALSE(factory.GetNullTransport()->exec(handle, command));
    // Reaches a failure by the usual way as well: the factory picks the transport for the handle,
    // and run reports false.
    EXPECT_FALSE(factory.GetTransport(handle)->run(handle, command));
}

TEST(AccessMode, DirectAccessOnWindows98SEAndMe) {
    int type = COSPlatform::Instance()->GetType();
    // On other systems the answer depends on the machine, so a fixed expectation is possible only
    // for these two.
    if (type != COSPlatform::kWindows98SE && type != COSPlatform::kWindowsMe)
        GTEST_SKIP() << "decided by the system volume and the access server here";
    EXPECT_TRUE(IsDirectAccessAvailable());
    EXPECT_EQ(CAccessModeFactory::Instance()->GetMode(), CAccessModeFactory::kDirectAccess);
}

TEST(AccessMode, FactoryModeIsTheProcessDecision) {
    // Compares two answers instead of expecting a certain one, so the test holds on every system
    // it runs on.
    EXPECT_EQ(CAccessModeFactory::Instance()->GetMode() == CAccessModeFactory::kDirectAccess,
              IsDirectAccessAvailable());
}

} // namespace
