// The registry entries of Windows 98 while devices come and go, with the seam's watcher and
// a second writer at work beside the test's own calls: two devices of the same USB id take
// turns on the bus, and the attached one's "SymbolicName" must stand after every plug.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "simulator/Win98Driver.h"
#include "tests/simulator/TestMachine.h"

namespace {

const char kFirst[] = "RACEFIRST0000001";
const char kSecond[] = "RACESECOND000002";
constexpr int kCycles = 240;

std::string SymbolicNameOf(const std::string& serial) {
    HKEY key = nullptr;
    std::string path = "Enum\\USB\\VID_3A5D&PID_0101\\" + serial;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    char value[64] = {};
    DWORD size = sizeof value - 1, type = 0;
    LONG result = ::RegQueryValueExA(key, "SymbolicName", nullptr, &type,
                                     reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS ? value : "";
}

TEST(SimulatedRegistry, PluggedDeviceKeepsItsEntriesWhileAnotherOfItsIdLeaves) {
    std::string folder = testing_machine::FreshFolder("registry-race");
    std::string error;
    ASSERT_TRUE(simulator::Machine::Create(folder, 0, error)) << error;
    simulator::Machine machine(folder);
    simulator::MachineConfig m = machine.Config();
    m.windows = "win98";
    ASSERT_TRUE(machine.WriteConfig(m));
    for (const char* serial : {kFirst, kSecond})
        ASSERT_TRUE(machine.AddDevice(testing_machine::Config(serial), error)) << error;
    platform::SetClockSpeed(20); // the watcher looks every 5 ms
    testing_machine::Bind(folder);

    // Another bound process's watcher, as it writes the same entries.
    std::atomic<bool> stop = false;
    std::thread other([&] {
        while (!stop)
            simulator::SyncRegistry(machine);
    });
    int missing = 0;
    const char* attached = nullptr;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const char* next = cycle % 2 ? kSecond : kFirst;
        if (attached) {
            ASSERT_TRUE(machine.Unplug(attached, error)) << error;
        }
        ASSERT_TRUE(machine.Plug(next, error)) << error;
        attached = next;
        simulator::SyncRegistry(machine);
        if (SymbolicNameOf(next) != simulator::SymbolicName(next))
            ++missing;
    }
    stop = true;
    other.join();
    EXPECT_EQ(missing, 0) << "of " << kCycles << " plugs";

    machine.Unplug(attached, error);
    simulator::SyncRegistry(machine); // leaves no entries behind
    EXPECT_EQ(SymbolicNameOf(kFirst), "");
    EXPECT_EQ(SymbolicNameOf(kSecond), "");
    testing_machine::RemoveFolder(folder);
}

} // namespace
