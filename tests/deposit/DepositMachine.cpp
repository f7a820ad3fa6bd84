/*
 * Keeps one simulated machine for the whole test process and gives the tests devices on it. The
 * global environment creates the machine in a fresh folder, sets it to the Windows version the
 * library detected and starts the library; afterwards it takes all this down again. Tests plug
 * devices with PlugFresh or Replug, then see them from two sides: through the library's objects,
 * or through the simulator's state in the shared folder. Waits run on the program clock, whose
 * speed is raised while a device arrives or leaves.
 */
#include "tests/deposit/DepositMachine.h"

#include "platform/Clock.h"
#include "platform/WineDrive.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/access/OSPlatform.h"
#include "source/devices/SDKDevice.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDK.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/SystemUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <cstdio>
#include <cstdlib>

namespace deposit_test {

namespace {

constexpr unsigned kOperationSpeed = 4;
constexpr unsigned kArrivalSpeed = 25;

std::string g_folder;
// Serials are only added here, never removed: the count numbers the next device, and TearDown
// unplugs each of them.
std::vector<std::string> g_serials;

// The machine shows its devices as the system the library decided on would.
void PlayTheLibrarysWindows() {
    const std::map<int, std::string> names = {
        {COSPlatform::kWindows98, "win98"},       {COSPlatform::kWindows98SE, "win98se"},
        {COSPlatform::kWindowsMe, "winme"},       {COSPlatform::kWindows2000, "win2k"},
        {COSPlatform::kWindows2000SP3, "win2k-sp3"}, {COSPlatform::kWindowsXP, "winxp"}};
    auto name = names.find(COSPlatform::Instance()->GetType());
    // A system type without an entry in the table fails here, so support for another Windows
    // version needs a name added above.
    ASSERT_NE(name, names.end());
    simulator::Machine machine(g_folder);
    simulator::MachineConfig config = machine.Config();
    config.windows = name->second;
    machine.WriteConfig(config);
}

class DepositMachine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("deposit");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        platform::SetClockSpeed(kOperationSpeed);
        testsupport::SetWin2000ServicePack();
        // Zero means that no particular system is expected, and the check is skipped.
        if (int expected = testsupport::ExpectedSystemType()) {
            ASSERT_EQ(COSPlatform::Instance()->GetType(), expected);
        }
        // The configuration is written before the machine is bound and the library started, so
        // discovery meets devices shown in the right system's manner.
        PlayTheLibrarysWindows();
        testing_machine::Bind(g_folder);
        SDKInit();
    }
    void TearDown() override {
        // The library stops before its devices go. The folder is removed last, as the unplugging
        // and the registry update still work on the machine in it.
        SDKFini();
        std::string error;
        // The result is not checked, since a test may have unplugged its device already.
        for (const std::string& serial : g_serials)
            simulator::Machine(g_folder).Unplug(serial, error);
        simulator::SyncRegistry(simulator::Machine(g_folder));
        testing_machine::RemoveFolder(g_folder);
    }
};

// Registered while globals are initialized, before the tests run. GoogleTest takes ownership of
// the object and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new DepositMachine);

// Null stands both for a device the library does not know and for one it knows but does not report
// as connected.
CDeviceImpl* Connected(const std::string& serial) {
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial.c_str());
    if (!CPKTSDK::Instance()->GetDevice(device, descriptor) || device.isEmpty())
        return nullptr;
    CDeviceImpl* impl = device.device();
    return impl->Descriptor().GetStatus() == CDeviceDescriptor::kStatusConnected ? impl : nullptr;
}

// Builds the same kind of mask as GetDriveLetters, with bit 0 for A: letters D and E give 8 + 16 =
// 24. A device that is not on the bus gives 0.
std::uint32_t BusLetters(const std::string& serial) {
    simulator::BusState bus = simulator::Machine(g_folder).Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    std::uint32_t mask = 0;
    for (char letter : entry ? entry->letters : std::string())
        mask |= 1u << (letter - 'A');
    return mask;
}

// The script receives the path as "$1". A failed command is recorded as a test failure, yet its
// output is still returned.
std::string Unix(const std::string& script, const std::string& path) {
    std::string output;
    EXPECT_TRUE(platform::winedrive::RunUnix(script, {path}, &output)) << script << "\n" << output;
    return output;
}

// While a device arrives or leaves, the readiness waits of discovery pass quickly; during the
// operations the reconnections' limits stay far above what a loaded machine needs.
class FastClock {
public:
    FastClock() { platform::SetClockSpeed(kArrivalSpeed); }
    // Goes back to the operation speed, not to the speed found before, so a nested FastClock would
    // end the outer one's effect early.
    ~FastClock() { platform::SetClockSpeed(kOperationSpeed); }
};

} // namespace

std::string Folder() {
    return g_folder;
}

std::string PlugFresh(const std::string& firmware,
                      const std::function<void(simulator::DeviceConfig&)>& adjust) {
    char serial[17];
    // Seven letters and nine digits make 16 characters, which with the terminator fill the buffer:
    // the first device is "DEPOSIT000000001".
    std::snprintf(serial, sizeof serial, "DEPOSIT%09u", unsigned(g_serials.size() + 1));
    simulator::DeviceConfig config = testing_machine::Config(serial, firmware);
    config.totalSectors = kTotalSectors;
    config.unitSectors = kUnitSectors;
    config.presentation = "auto";
    // Runs after the defaults, so a test can override any of them. An empty function has to be
    // skipped, because calling it would throw.
    if (adjust)
        adjust(config);
    std::string error;
    simulator::Machine machine(g_folder);
    EXPECT_TRUE(machine.AddDevice(config, error)) << error;
    g_serials.push_back(serial);
    Replug(serial);
    return serial;
}

void Replug(const std::string& serial) {
    FastClock clock;
    std::string error;
    EXPECT_TRUE(simulator::Machine(g_folder).Plug(serial, error)) << error;
    // Connected, with every volume the device shows (a second one joins later).
    EXPECT_TRUE(WaitFor([&] {
        CDeviceImpl* device = Connected(serial);
        return device != nullptr && device->Descriptor().GetDriveLetters() == BusLetters(serial);
    })) << serial;
}

void Unplug(const std::string& serial) {
    FastClock clock;
    std::string error;
    simulator::Machine(g_folder).Unplug(serial, error);
    // Returns only once the library has noticed the departure; otherwise a following lookup could
    // still find the device connected.
    EXPECT_TRUE(WaitFor([&] { return Connected(serial) == nullptr; })) << serial;
}

bool WaitFor(const std::function<bool()>& done, unsigned long milliseconds) {
    const DWORD start = platform::GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 0x20 milliseconds. The condition is tested before the limit, so it is tried at least
        // once even with a limit of 0.
        if (platform::GetTickCount() - start > milliseconds)
            return false;
        platform::Sleep(20);
    }
    return true;
}

CDeviceImpl* DeviceObject(const std::string& serial) {
    return Connected(serial);
}

simulator::Device Simulated(const std::string& serial) {
    return simulator::Device(simulator::Machine(g_folder), serial);
}

CStorageFacade Facade(const std::string& serial) {
    CSDKDevice device;
    device.assign(Connected(serial));
    // A device that is not connected yields a facade without a device instead of a null pointer.
    if (device.isEmpty())
        return CStorageFacade();
    return CStorageFacade(device);
}

std::string Transcript(const std::string& serial) {
    return Simulated(serial).Transcript();
}

void ExpectVolume(const std::string& serial, bool secure, const std::string& label) {
    SCOPED_TRACE(secure ? "secure area" : "public area");
    const std::string file = g_folder + "\\" + serial + (secure ? "-secure.vol" : "-public.vol");
    simulator::Device device(simulator::Machine(g_folder), serial);
    // The area is copied to a file because fsck.fat and mdir are Unix programs, which need an
    // image under a Unix path.
    ASSERT_TRUE(device.ExportArea(secure, file, true));
    const std::string image = platform::winedrive::UnixName(file);
    ASSERT_FALSE(image.empty());
    Unix("fsck.fat -n \"$1\"", image);
    const std::string listing = Unix("mdir -i \"$1\" ::", image);
    // The drive is called ":" since mdir was given "::". The label is matched as a beginning:
    // "OPEN" would also accept "OPENED".
    EXPECT_NE(listing.find("Volume in drive : is " + label), std::string::npos) << listing;
    ::DeleteFileA(file.c_str());
}

void Recorder::expectProgressInOneRange() const {
    // Must be fatal, as front and back below are undefined for an empty vector.
    ASSERT_FALSE(values.empty());
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GE(values.front(), 0);
    EXPECT_LE(values.back(), 100);
}

void Recorder::expectProgressInTwoRanges() const {
    expectProgressInOneRange();
    // The values are sorted, so the first one from 50 up divides the areas: in 10, 48, 50, 99 it
    // is the 50, with 48 before it. If nothing was reported, begin equals end and the next
    // assertion returns before anything is dereferenced.
    auto firstPublic = std::find_if(values.begin(), values.end(), [](int v) { return v >= 50; });
    ASSERT_NE(firstPublic, values.begin()) << "no progress of the secure area";
    ASSERT_NE(firstPublic, values.end()) << "no progress of the public area";
    EXPECT_LE(*(firstPublic - 1), 49);
    // Leaves room below 100, since steps cut to whole numbers can add up to slightly less.
    EXPECT_GE(values.back(), 95);
}

} // namespace deposit_test
