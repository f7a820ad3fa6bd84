// Prints, as medians of repeated runs, the CPU time the library uses with the poll thread
// idle for 10 s of real time (percent of one core, from the process times), and the delay
// from a plug on the simulated bus to the listener's DeviceConnected. The device is known
// (its marker is written by a first plug), so no readiness window applies and the delay is
// detection plus validation.
// Run by hand in a prefix of its own:
//   TESSARY_OWN_PREFIX=1 tools/wine-run --windows winxp build/tests/bench/discovery_bench.exe
#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/devices/SDKDevice.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DeviceListener.h"
#include "tests/simulator/TestMachine.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kSerial[] = "BENCHDISCOVER001";
constexpr int kRuns = 5;
constexpr DWORD kIdleMs = 10000;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ProcessCpuSeconds() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        ULARGE_INTEGER v;
        v.LowPart = t.dwLowDateTime;
        v.HighPart = t.dwHighDateTime;
        return static_cast<double>(v.QuadPart) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

class ArrivalListener : public CDeviceListener {
public:
    ~ArrivalListener() override { StopListening(); }
    void DeviceConnected(CSDKDevice& device) override {
        if (!device.isEmpty() && device.device()->GetSerial() == kSerial)
            arrived = true;
    }
    void DeviceDisconnected(CSDKDevice& device) override {
        if (!device.isEmpty() && device.device()->GetSerial() == kSerial)
            left = true;
    }
    std::atomic<bool> arrived{false};
    std::atomic<bool> left{false};
};

bool WaitFor(const std::atomic<bool>& flag) {
    DWORD start = platform::GetTickCount();
    while (!flag) {
        if (platform::GetTickCount() - start > 60000)
            return false;
        platform::Sleep(1);
    }
    return true;
}

} // namespace

int main() {
    std::string folder = testing_machine::FreshFolder("discovery-bench");
    std::string error;
    if (!simulator::Machine::Create(folder, 0, error)) {
        std::fprintf(stderr, "machine: %s\n", error.c_str());
        return 1;
    }
    simulator::Machine machine(folder);
    machine.AddDevice(testing_machine::Config(kSerial), error);
    ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder.c_str());
    platform::SetClockSpeed(1);
    platform::GetLogicalDrives();
    SDKInit();
    ArrivalListener listener;
    listener.StartListening();

    // The first plug writes the device's marker; it is not measured.
    bool ok = machine.Plug(kSerial, error) && WaitFor(listener.arrived);
    std::vector<double> delays;
    for (int run = 0; ok && run < kRuns; ++run) {
        listener.left = false;
        ok = machine.Unplug(kSerial, error) && WaitFor(listener.left);
        listener.arrived = false;
        Clock::time_point plugged = Clock::now();
        ok = ok && machine.Plug(kSerial, error) && WaitFor(listener.arrived);
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - plugged).count());
    }

    std::vector<double> idle;
    for (int run = 0; ok && run < 3; ++run) {
        double cpu = ProcessCpuSeconds();
        Clock::time_point start = Clock::now();
        platform::Sleep(kIdleMs);
        double wall = std::chrono::duration<double>(Clock::now() - start).count();
        idle.push_back(100.0 * (ProcessCpuSeconds() - cpu) / wall);
    }
    SDKFini();
    machine.Unplug(kSerial, error);
    simulator::SyncRegistry(machine);
    testing_machine::RemoveFolder(folder);
    if (!ok) {
        std::fprintf(stderr, "the simulated device was not reported\n");
        return 1;
    }
    std::printf("plug to DeviceConnected (known device, no readiness window): median %.1f ms of %d\n",
                Median(delays), kRuns);
    std::printf("idle poll thread: median %.2f %% of one core over %u s (3 runs)\n", Median(idle),
                static_cast<unsigned>(kIdleMs / 1000));
    return 0;
}
