// Prints what Tessary.exe costs under Wine: its peak working set while it waits and during a
// format of a 1 GiB Stashdrive, and its processor time while it waits, as a share of one
// core. Run by tests/bench/app-bench.sh.
#include "tests/e2e/Harness.h"

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

using namespace e2e;

const char kSerial[] = "APPBENCHDEVICE01";

struct Sample {
    double cpuSeconds = 0;
    double peakMiB = 0;
    double workingMiB = 0;
};

Sample Measure(DWORD pid) {
    Sample sample;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return sample;
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        auto seconds = [](const FILETIME& time) {
            return double((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
        };
        sample.cpuSeconds = seconds(kernel) + seconds(user);
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        sample.peakMiB = counters.PeakWorkingSetSize / 1048576.0;
        sample.workingMiB = counters.WorkingSetSize / 1048576.0;
    }
    ::CloseHandle(process);
    return sample;
}

// Processor time over a stretch of waiting, as a share of one core.
double CpuShare(DWORD pid, DWORD milliseconds, Sample& end) {
    Sample start = Measure(pid);
    DWORD from = ::GetTickCount();
    WaitFor([&] { return ::GetTickCount() - from >= milliseconds; }, milliseconds + 1000);
    end = Measure(pid);
    double wall = (::GetTickCount() - from) / 1000.0;
    return 100.0 * (end.cpuSeconds - start.cpuSeconds) / wall;
}

} // namespace

int main() {
    ForgetSettings();
    TestMachine machine;
    machine.Add(kSerial, 'E', [](simulator::DeviceConfig& config) {
        config.totalSectors = 2097152; // 1 GiB
    });

    // Waiting for a device: the splash waits 15 s at most; measured over 12 s of it.
    std::unique_ptr<Program> program = std::make_unique<Program>(machine);
    if (!program->WaitForDialog(""))
        return 1;
    Sample splash;
    double splashShare = CpuShare(program->ProcessId(), 12000, splash);
    std::printf("waiting for a device (12 s of the splash): cpu %.2f %% of one core, "
                "working set %.1f MiB, peak %.1f MiB\n",
                splashShare, splash.workingMiB, splash.peakMiB);
    program.reset();

    // Waiting for the user in the secure-area page of a first start, 30 s; then its format.
    ForgetSettings();
    program = std::make_unique<Program>(machine);
    program->WaitForDialog("");
    machine.Plug(kSerial);
    Click(program->WaitForDialog("Tessary Language Selector"), IDOK);
    Click(program->WaitForDialog("Tessary Welcome"), IDOK);
    HWND settings = program->WaitForDialogWith("Tessary Format", 1018);
    if (!settings)
        return 1;
    DWORD pid = program->ProcessId();
    Sample waiting;
    double waitingShare = CpuShare(pid, 30000, waiting);
    std::printf("waiting 30 s in the secure-area page: cpu %.2f %% of one core, working set "
                "%.1f MiB, peak %.1f MiB\n",
                waitingShare, waiting.workingMiB, waiting.peakMiB);

    TypeText(settings, 1018, "Bench-pw");
    TypeText(settings, 1019, "Bench-pw");
    SetSlider(settings, 1056, 56);
    WaitFor([&] { return ControlText(settings, 1043) != "0.00 MB"; });
    Click(settings, IDOK);
    Click(program->WaitForDialog("Tessary Format Warning"), IDOK);
    DWORD from = ::GetTickCount();
    double formatPeak = 0;
    double formatCpuStart = Measure(pid).cpuSeconds;
    HWND done = nullptr;
    WaitFor([&] {
        Sample now = Measure(pid);
        formatPeak = std::max(formatPeak, now.workingMiB);
        return (done = program->FindDialog("Format complete")) != nullptr;
    });
    Sample after = Measure(pid);
    double seconds = (::GetTickCount() - from) / 1000.0;
    std::printf("format of 1 GiB (secure and public areas): %.1f s, cpu %.1f %% of one core, "
                "largest working set seen %.1f MiB, peak working set of the run %.1f MiB\n",
                seconds, 100.0 * (after.cpuSeconds - formatCpuStart) / seconds, formatPeak,
                after.peakMiB);
    Click(done, IDOK);
    return 0;
}
