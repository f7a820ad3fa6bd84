// Prints what Tessary.exe costs under Wine: its working set while it waits and during a format
// of a 1 GiB Stashdrive beside that of a one-window Win32 program under the same Wine, and its
// processor time while it waits, as a share of one core: the program's own threads apart
// from the simulator's (its watcher thread, named "sim-watcher"). Processor times are Linux's
// count per thread (/proc/<pid>/task/<tid>/stat, read through Wine's drive Z:), since under
// Wine another process's GetProcessTimes does not advance. Run by tests/bench/app-bench.sh.
#include "tests/bench/ThreadTimes.h"
#include "tests/e2e/Harness.h"

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace e2e;

const char kSerial[] = "APPBENCHDEVICE01";

struct Memory {
    double peakMiB = 0;
    double workingMiB = 0;
};

Memory MemoryOf(DWORD pid) {
    Memory memory;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return memory;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        memory.peakMiB = counters.PeakWorkingSetSize / 1048576.0;
        memory.workingMiB = counters.WorkingSetSize / 1048576.0;
    }
    ::CloseHandle(process);
    return memory;
}

bench::CpuShare WaitAndMeasure(const std::string& unixPid, DWORD milliseconds) {
    bench::ThreadTimes start = bench::ThreadTimesOf(unixPid);
    DWORD from = ::GetTickCount();
    WaitFor([&] { return ::GetTickCount() - from >= milliseconds; }, milliseconds + 1000);
    double seconds = (::GetTickCount() - from) / 1000.0;
    return bench::Share(start, bench::ThreadTimesOf(unixPid), seconds);
}

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? value : "";
}

// The one-window reference program's working set, once its window shows; false without it.
bool ReferenceMemory(Memory& memory) {
    std::string path = Environment("TESSARY_BENCH_ONE_WINDOW");
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string line = "\"" + path + "\"";
    if (path.empty() || !::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                                          nullptr, nullptr, &startup, &process))
        return false;
    HWND window = nullptr;
    WaitFor([&] { return (window = ::FindWindowA("TessaryBenchWindow", nullptr)) != nullptr; });
    // Settled: measured after a second of its message loop.
    DWORD from = ::GetTickCount();
    WaitFor([&] { return ::GetTickCount() - from >= 1000; });
    memory = MemoryOf(process.dwProcessId);
    if (window)
        ::PostMessageA(window, WM_CLOSE, 0, 0);
    ::WaitForSingleObject(process.hProcess, kWindowLimitMs);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return window != nullptr;
}

void PrintWait(const char* what, const bench::CpuShare& share, const Memory& memory) {
    std::printf("%s: cpu of the program's threads %.2f %% of one core, of the simulator's "
                "watcher %.2f %%; working set %.1f MiB, peak %.1f MiB\n",
                what, share.program, share.simulator, memory.workingMiB, memory.peakMiB);
}

} // namespace

int main() {
    Memory reference;
    if (ReferenceMemory(reference))
        std::printf("a one-window Win32 program under the same Wine: working set %.1f MiB, "
                    "peak %.1f MiB\n",
                    reference.workingMiB, reference.peakMiB);
    else
        std::printf("the one-window reference program did not run (TESSARY_BENCH_ONE_WINDOW)\n");

    ForgetSettings();
    TestMachine machine;
    machine.Add(kSerial, 'E', [](simulator::DeviceConfig& config) {
        config.totalSectors = 2097152; // 1 GiB
    });

    // Waiting for a device: the splash waits 15 s at most; measured over 12 s of it.
    std::unique_ptr<Program> program = std::make_unique<Program>(machine);
    if (!program->WaitForDialog(""))
        return 1;
    std::string unixPid = bench::UnixProcess("Tessary.exe");
    if (unixPid.empty()) {
        std::printf("the program's Unix process was not found in /proc\n");
        return 1;
    }
    bench::CpuShare splash = WaitAndMeasure(unixPid, 12000);
    PrintWait("waiting for a device (12 s of the splash)", splash, MemoryOf(program->ProcessId()));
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
    unixPid = bench::UnixProcess("Tessary.exe");
    bench::CpuShare waiting = WaitAndMeasure(unixPid, 30000);
    PrintWait("waiting 30 s in the secure-area page", waiting, MemoryOf(pid));

    TypeText(settings, 1018, "Bench-pw");
    TypeText(settings, 1019, "Bench-pw");
    SetSlider(settings, 1056, 56);
    WaitFor([&] { return ControlText(settings, 1043) != "0.00 MB"; });
    Click(settings, IDOK);
    Click(program->WaitForDialog("Tessary Format Warning"), IDOK);
    DWORD from = ::GetTickCount();
    double formatPeak = 0;
    bench::ThreadTimes before = bench::ThreadTimesOf(unixPid);
    HWND done = nullptr;
    WaitFor([&] {
        formatPeak = std::max(formatPeak, MemoryOf(pid).workingMiB);
        return (done = program->FindDialog("Format complete")) != nullptr;
    });
    double seconds = (::GetTickCount() - from) / 1000.0;
    bench::CpuShare format = bench::Share(before, bench::ThreadTimesOf(unixPid), seconds);
    std::printf("format of 1 GiB (secure and public areas): %.1f s, cpu of the program's threads "
                "%.1f %% of one core, of the simulator's watcher %.1f %%; largest working set "
                "seen %.1f MiB, peak working set of the run %.1f MiB\n",
                seconds, format.program, format.simulator, formatPeak, MemoryOf(pid).peakMiB);
    Click(done, IDOK);
    return 0;
}
