// Prints the delay from a plug on the simulated bus to the listener's DeviceConnected, for a
// known device (its marker written by an earlier arrival: detection and validation) and for a
// new one (which also waits out the readiness window), each over plugs spread across the
// poll period; and the processor time of the library's threads with the poll thread idle for
// 10 s, apart from the simulator's watcher thread (per thread, from /proc).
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
#include "tests/bench/ThreadTimes.h"
#include "tests/simulator/TestMachine.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char kKnownSerial[] = "BENCHDISCOVER001";
const char kNewSerialStem[] = "BENCHDISCNEW0"; // and three digits
constexpr int kKnownRuns = 10;
constexpr int kNewRuns = 3;
constexpr DWORD kPollPeriodMs = 100; // of the poll thread and the simulator's watcher
constexpr DWORD kIdleMs = 10000;

// Tells which serials arrived and left, on the poll thread.
class Listener : public CDeviceListener {
public:
    ~Listener() override { StopListening(); }
    void DeviceConnected(CSDKDevice& device) override { Note(device, connected_); }
    void DeviceDisconnected(CSDKDevice& device) override { Note(device, disconnected_); }

    // Waits until the serial has arrived (or left) since the last Forget.
    bool WaitConnected(const std::string& serial) { return Wait(serial, connected_); }
    bool WaitDisconnected(const std::string& serial) { return Wait(serial, disconnected_); }
    void Forget() {
        std::lock_guard<std::mutex> hold(lock_);
        connected_.clear();
        disconnected_.clear();
    }

private:
    void Note(CSDKDevice& device, std::vector<std::string>& into) {
        if (device.isEmpty())
            return;
        std::lock_guard<std::mutex> hold(lock_);
        into.push_back(device.device()->GetSerial());
    }
    bool Wait(const std::string& serial, const std::vector<std::string>& in) {
        DWORD start = platform::GetTickCount();
        while (platform::GetTickCount() - start < 60000) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (std::find(in.begin(), in.end(), serial) != in.end())
                    return true;
            }
            platform::Sleep(1);
        }
        return false;
    }

    std::mutex lock_; // guards connected_ and disconnected_
    std::vector<std::string> connected_, disconnected_;
};

struct Figures {
    std::vector<double> values;
    double Median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double Least() const { return *std::min_element(values.begin(), values.end()); }
    double Most() const { return *std::max_element(values.begin(), values.end()); }
};

// One plug measured, phase milliseconds into the poll period: the removal before it was told
// on the poll thread at the start of a period.
bool TimedPlug(simulator::Machine& machine, Listener& listener, const std::string& serial,
               DWORD phase, Figures& delays) {
    std::string error;
    listener.Forget();
    platform::Sleep(phase);
    Clock::time_point plugged = Clock::now();
    if (!machine.Plug(serial, error) || !listener.WaitConnected(serial))
        return false;
    delays.values.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - plugged).count());
    listener.Forget();
    return machine.Unplug(serial, error) && listener.WaitDisconnected(serial);
}

std::string NewSerial(int n) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", n);
    return kNewSerialStem + std::string(digits);
}

void Print(const char* what, const Figures& delays, int runs) {
    std::printf("plug to DeviceConnected, %s: median %.1f ms (least %.1f, most %.1f) of %d plugs "
                "spread over the %u ms poll period\n",
                what, delays.Median(), delays.Least(), delays.Most(), runs,
                static_cast<unsigned>(kPollPeriodMs));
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
    machine.AddDevice(testing_machine::Config(kKnownSerial), error);
    for (int n = 0; n < kNewRuns; ++n)
        machine.AddDevice(testing_machine::Config(NewSerial(n)), error);
    ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder.c_str());
    platform::SetClockSpeed(1);
    platform::GetLogicalDrives();
    SDKInit();
    Listener listener;
    listener.StartListening();

    // The first plug writes the known device's marker; it is not measured.
    bool ok = machine.Plug(kKnownSerial, error) && listener.WaitConnected(kKnownSerial);
    listener.Forget();
    ok = ok && machine.Unplug(kKnownSerial, error) && listener.WaitDisconnected(kKnownSerial);
    Figures known, fresh;
    for (int run = 0; ok && run < kKnownRuns; ++run)
        ok = TimedPlug(machine, listener, kKnownSerial, run * kPollPeriodMs / kKnownRuns, known);
    for (int run = 0; ok && run < kNewRuns; ++run)
        ok = TimedPlug(machine, listener, NewSerial(run), run * kPollPeriodMs / kNewRuns, fresh);

    // Idle with the known device connected.
    ok = ok && machine.Plug(kKnownSerial, error) && listener.WaitConnected(kKnownSerial);
    Figures library, watcher;
    for (int run = 0; ok && run < 3; ++run) {
        bench::ThreadTimes start = bench::ThreadTimesOf("self");
        Clock::time_point from = Clock::now();
        platform::Sleep(kIdleMs);
        double wall = std::chrono::duration<double>(Clock::now() - from).count();
        bench::CpuShare share = bench::Share(start, bench::ThreadTimesOf("self"), wall);
        library.values.push_back(share.program);
        watcher.values.push_back(share.simulator);
    }
    SDKFini();
    machine.Unplug(kKnownSerial, error);
    simulator::SyncRegistry(machine);
    testing_machine::RemoveFolder(folder);
    if (!ok) {
        std::fprintf(stderr, "a simulated device was not reported\n");
        return 1;
    }
    Print("known device", known, kKnownRuns);
    Print("new device (its readiness window)", fresh, kNewRuns);
    std::printf("idle poll thread, the device connected: the library's threads median %.2f %% of "
                "one core over %u s (3 runs); the simulator's watcher beside them %.2f %%\n",
                library.Median(), static_cast<unsigned>(kIdleMs / 1000), watcher.Median());
    return 0;
}
