// Time of partitioning and formatting a 1 GiB device end to end through the library (start-up,
// discovery, the storage facade) against the simulated Stashdrive; run by deposit-bench.sh,
// which times mkfs.fat on the same two area sizes beside it. Prints each run, the area sizes
// in sectors and the median in milliseconds.
#include "platform/Clock.h"
#include "simulator/Machine.h"
#include "source/storage/PartitionDescriptor.h"
#include "source/devices/SDKDevice.h"
#include "source/storage/StorageFacade.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDK.h"
#include "tests/simulator/TestMachine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char kSerial[] = "DEPOSITBENCH0001";
const std::uint32_t kSectors = 2097152;       // 1 GiB
const int kSecureBytes = 256 * 1024 * 1024;   // a quarter of it
const int kRuns = 5;
const unsigned kArrivalSpeed = 25;            // readiness waits of the arrival pass quickly

CDeviceImpl* Connected() {
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(kSerial);
    if (!CPKTSDK::Instance()->GetDevice(device, descriptor) || device.isEmpty())
        return nullptr;
    CDeviceImpl* impl = device.device();
    return impl->Descriptor().GetStatus() == CDeviceDescriptor::kStatusConnected ? impl : nullptr;
}

bool WaitConnected() {
    const DWORD start = platform::GetTickCount();
    while (Connected() == nullptr) {
        if (platform::GetTickCount() - start > 600000)
            return false;
        platform::Sleep(20);
    }
    return true;
}

int Run(const std::string& folder) {
    simulator::Machine machine(folder);
    simulator::DeviceConfig config = testing_machine::Config(kSerial);
    config.totalSectors = kSectors;
    std::string error;
    if (!machine.AddDevice(config, error) || !machine.Plug(kSerial, error)) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        return 1;
    }
    platform::SetClockSpeed(kArrivalSpeed);
    testing_machine::Bind(folder);
    SDKInit();
    if (!WaitConnected()) {
        std::fprintf(stderr, "the device was not found\n");
        return 1;
    }
    platform::SetClockSpeed(1);
    std::vector<double> times;
    int result = 0;
    CSDKDevice device;
    device.assign(Connected());
    CStorageFacade facade(device);
    for (int run = 0; run < kRuns && result == 0; ++run) {
        CRemovablePartitionDescriptor request;
        request.setPassword("bench password");
        request.setSecureSize(kSecureBytes);
        request.setSecureLabel("SECURE");
        request.setPublicLabel("PUBLIC");
        Clock::time_point start = Clock::now();
        result = facade.configureDiskPartitions(request, true, nullptr);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::printf("partition and format run %d: %.1f ms (result %d)\n", run + 1, times.back(),
                    result);
    }
    std::uint64_t publicBytes = 0, secureBytes = 0;
    if (result != 0 || facade.getAreaSizes(publicBytes, secureBytes) != 0)
        return 1;
    std::printf("areas %llu %llu\n", static_cast<unsigned long long>(publicBytes / 512),
                static_cast<unsigned long long>(secureBytes / 512));
    std::sort(times.begin(), times.end());
    std::printf("median %.1f\n", times[times.size() / 2]);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main() {
    const std::string folder = testing_machine::FreshFolder("tessary-deposit-bench");
    std::string error;
    if (!simulator::Machine::Create(folder, 0, error)) {
        std::fprintf(stderr, "machine: %s\n", error.c_str());
        return 1;
    }
    const int result = Run(folder);
    SDKFini();
    simulator::Machine(folder).Unplug(kSerial, error);
    testing_machine::RemoveFolder(folder);
    std::fflush(stdout);
    // As the discovery tests do: no exit-time destructors after threads came and went.
    ::ExitProcess(static_cast<UINT>(result));
}
