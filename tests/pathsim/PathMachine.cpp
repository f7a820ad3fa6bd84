/*
 * Sets up one simulated machine for the whole test process. SetUp creates it in a fresh folder,
 * notes its Windows family, adds a device per row of the settings table, plugs those the family
 * needs and binds the process to the folder; TearDown undoes this after the last test. The device
 * helpers at the end share only the folder name and build the machine object anew on each call, so
 * they need SetUp to have run.
 */
#include "tests/pathsim/PathMachine.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Registry.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace pathsim {
namespace {

// Ten characters, then the process id in six digits.
std::string SerialOfThisProcess(const char* prefix) {
    // Ten characters, six digits and the terminator make 17. Process id 1234567 is cut to 234567,
    // so the digits never outgrow the buffer.
    char serial[17];
    std::snprintf(serial, sizeof serial, "%.10s%06lu", prefix, ::GetCurrentProcessId() % 1000000ul);
    return serial;
}

// The exported pointers point into these strings and the settings table copies the pointers, so
// the order of the definitions matters.
const std::string g_hidSerial = SerialOfThisProcess("PATHSIMHID");
const std::string g_laterSerial = SerialOfThisProcess("PATHSIMLTR");

} // namespace

const char* const kHid = g_hidSerial.c_str();
const char* const kLater = g_laterSerial.c_str();

namespace {

std::string g_folder;
simulator::Family g_family;

// What each device differs in from the test default.
struct Setting {
    const char* serial;
    bool hid;
    const char* hidIdentity; // none: the product's
    std::uint32_t vid;
    const char* presentation;
    const char* letters;
};
const Setting kSettings[] = {
    {kHid, true, nullptr, 0x3A5D, "disk", ""},
    {kShape, true, "3,1,0xFF00,0xFF01,0xFF03", 0x3A5D, "disk", ""},
    {kCounts, true, "3,2,0xFF00,0xFF01,0xFF02", 0x3A5D, "disk", ""},
    {kOtherVid, true, nullptr, 0x1234, "disk", ""},
    {kDisk, false, nullptr, 0x3A5D, "disk", "U"},
    {kBoth, false, nullptr, 0x3A5D, "cd+disk", "ST"},
    {kLater, true, nullptr, 0x3A5D, "disk", "V"},
};

simulator::DeviceConfig ConfigOf(const Setting& setting) {
    simulator::DeviceConfig config = testing_machine::Config(setting.serial);
    config.hid = setting.hid;
    if (setting.hidIdentity)
        config.hidIdentity = setting.hidIdentity;
    config.vid = setting.vid;
    config.presentation = setting.presentation;
    config.letters = setting.letters;
    return config;
}

class PathMachine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("pathsim");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        simulator::MachineConfig settings = machine.Config();
        g_family = settings.WindowsFamily();
        char version[32] = {};
        if (::GetEnvironmentVariableA("PATHSIM_DRIVER_VERSION", version, sizeof version) > 0) {
            settings.driverVersion = version;
            ASSERT_TRUE(machine.WriteConfig(settings));
        }
        for (const Setting& setting : kSettings) {
            ASSERT_TRUE(machine.AddDevice(ConfigOf(setting), error)) << error;
            // HID interfaces show on the NT family only; elsewhere the volumes are enough.
            bool plug =
                setting.serial != kLater && (g_family == simulator::Family::NT || !setting.hid);
            // With this table, Windows 98 and Me start with kDisk and kBoth only, NT with all but
            // kLater. The serial is compared as a pointer, which works because the row holds
            // kLater itself.
            if (plug) {
                ASSERT_TRUE(machine.Plug(setting.serial, error)) << error;
            }
        }
        // The clock keeps its real pace, so that the limits of an exchange hold however
        // loaded the machine is; a test that waits for a limit to pass speeds it up itself.
        testing_machine::Bind(g_folder);
    }
    void TearDown() override {
        std::string error;
        // The result is ignored, since some devices may not be plugged by now.
        for (const Setting& setting : kSettings)
            simulator::Machine(g_folder).Unplug(setting.serial, error);
        simulator::SyncRegistry(simulator::Machine(g_folder)); // leaves no entries behind
        testing_machine::RemoveFolder(g_folder);
    }
};

// Registered during static initialisation, before the tests run; the variable exists only to make
// the call. GoogleTest owns the environment and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new PathMachine);

} // namespace

simulator::Family Family() {
    return g_family;
}

simulator::Machine TheMachine() {
    return simulator::Machine(g_folder);
}

std::string Transcript(const char* serial) {
    return simulator::Device(TheMachine(), serial).Transcript();
}

std::string Letters(const char* serial) {
    simulator::BusState bus = TheMachine().Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    return entry && entry->attached ? entry->letters : "";
}

bool AddFault(const char* serial, const char* line) {
    simulator::FaultRule rule;
    std::string error;
    if (!simulator::FaultRule::FromLine(line, rule, error))
        return false;
    return simulator::Device(TheMachine(), serial).AddFault(rule);
}

bool WaitUntil(const std::function<bool()>& done, unsigned long milliseconds) {
    DWORD start = platform::GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 0x20. The condition is tested first, so even a limit of 0 gives it one chance.
        if (platform::GetTickCount() - start > milliseconds)
            return false;
        // The alertable sleep lets asynchronous calls queued to this thread run meanwhile.
        platform::SleepEx(20, TRUE);
    }
    return true;
}

} // namespace pathsim
