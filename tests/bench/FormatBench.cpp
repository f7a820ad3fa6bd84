// Time of formatting a 1 GiB medium through the simulated SCSI path; run by format-bench.sh,
// which times mkfs.fat beside it. Prints each run and the median in milliseconds.
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"

#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// This one text configures the device, plugs it in and finds it on the bus, so the three uses must
// stay in step.
const char kSerial[] = "FORMATBENCH00001";
const std::uint32_t kSectors = 2097152; // 1 GiB
// An odd count gives the median a single middle element: 5 / 2 is index 2, the third smallest
// time.
const int kRuns = 5;

} // namespace

int main() {
    const std::string folder = testing_machine::FreshFolder("tessary-format-bench");
    std::string error;
    if (!simulator::Machine::Create(folder, 0, error)) {
        std::fprintf(stderr, "machine: %s\n", error.c_str());
        return 1;
    }
    simulator::Machine machine(folder);
    simulator::DeviceConfig config = testing_machine::Config(kSerial);
    config.totalSectors = kSectors;
    if (!machine.AddDevice(config, error) || !machine.Plug(kSerial, error)) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        testing_machine::RemoveFolder(folder);
        return 1;
    }
    SetEnvironmentVariableA("TESSARY_SIMULATOR", folder.c_str());
    // Read after Plug, because the drive letter used below comes from the device's entry in this
    // state.
    simulator::BusState bus = machine.Bus();
    const simulator::BusEntry* entry = bus.Find(kSerial);
    CDeviceDescriptor descriptor;
    // The drive mask has bit 0 for A, so a device at C gives 'C' - 'A' = 2 and the mask 1 << 2 =
    // 4.
    descriptor.SetDriveLetters(1u << (entry->letters[0] - 'A'));
    descriptor.SetKind(DeviceKind::kDisk);
    std::vector<double> times;
    int result = 0;
    // A nonzero result ends the loop. The failing run is still timed and printed, but no median
    // follows.
    for (int run = 0; run < kRuns && result == 0; ++run) {
        CDeviceHandle handle(descriptor);
        handle.Open(DeviceKind::kDisk, -1);
        CFormatOptions options;
        options.setKeepExistingLayout(false);
        options.setVolumeLabel("BENCH");
        CFormatRunner runner;
        // The clock starts after the handle is open and the options are set, so the time covers
        // format() alone.
        Clock::time_point start = Clock::now();
        result = runner.format(handle, options, nullptr);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::printf("format run %d: %.1f ms (result %d)\n", run + 1, times.back(), result);
    }
    // Removed before the result is looked at, so a failed run leaves no folder behind either.
    testing_machine::RemoveFolder(folder);
    if (result != 0)
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("median %.1f\n", times[times.size() / 2]);
    return 0;
}
