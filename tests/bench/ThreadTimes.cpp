/*
 * Measures the processor time of a Unix process's threads from Linux's /proc tree, reached through
 * drive Z:. UnixProcess finds the process id, ThreadTimesOf takes one reading of its threads, and
 * Share turns two readings and the seconds between them into percentages. Readings are running
 * totals, so one alone gives no share. What cannot be read becomes empty text or zero instead of
 * an error, which also covers a thread that ends between being listed and being read.
 */
#include "tests/bench/ThreadTimes.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace bench {
namespace {

// Linux counts processor time in /proc in ticks of 1/100 s on every architecture.
constexpr double kTicksPerSecond = 100.0;
constexpr char kSimulatorThreadPrefix[] = "sim-";

std::string ReadWholeFile(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // A /proc file reports no length in advance, so pieces are read until one comes back empty. A
    // file that cannot be opened gives the same empty text as an empty one.
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    ::CloseHandle(file);
    return text;
}

std::string Proc(const std::string& path) {
    return ReadWholeFile("Z:\\proc\\" + path);
}

// The fields of a stat line after the command's name (the first is field 3, the state).
std::vector<std::string> StatFields(const std::string& stat) {
    std::vector<std::string> fields;
    // The command's name may itself hold blanks and parentheses, so the last ')' ends it: in "12
    // (a) b) S 1" the fields start at "S".
    std::size_t at = stat.rfind(')');
    if (at == std::string::npos)
        return fields;
    for (std::size_t from = at + 2; from < stat.size();) {
        std::size_t end = stat.find(' ', from);
        if (end == std::string::npos)
            end = stat.size();
        fields.push_back(stat.substr(from, end - from));
        from = end + 1;
    }
    return fields;
}

// Field n (counted from 1, as proc(5) does) of a stat line, as a number.
double StatField(const std::vector<std::string>& fields, std::size_t n) {
    // Field 3 sits at index 0, so field 14 is index 11 and needs at least 12 entries. n must be 3
    // or more, since n - 3 is unsigned.
    return fields.size() > n - 3 ? std::atof(fields[n - 3].c_str()) : 0;
}

bool IsNumber(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

// The numeric entries of a /proc folder.
std::vector<std::string> Numbered(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = ::FindFirstFileA(("Z:\\proc\\" + folder + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (IsNumber(entry.cFileName))
            names.push_back(entry.cFileName);
    } while (::FindNextFileA(search, &entry));
    ::FindClose(search);
    return names;
}

// "WINEPREFIX=..." of this process's environment, with its end.
std::string OwnPrefixEntry() {
    std::string environment = Proc("self\\environ");
    std::size_t at = environment.find("WINEPREFIX=");
    if (at == std::string::npos)
        return {};
    // The closing null keeps a prefix "/w/a" from matching another process's "/w/ab".
    return environment.substr(at, environment.find('\0', at) - at) + '\0';
}

} // namespace

ThreadTimes ThreadTimesOf(const std::string& process) {
    ThreadTimes threads;
    // "self" by its number: Wine lists no folder below the link.
    std::string pid = process;
    if (pid == "self") {
        std::string stat = Proc("self\\stat");
        pid = stat.substr(0, stat.find(' '));
    }
    std::string task = pid + "\\task\\";
    for (const std::string& tid : Numbered(task)) {
        std::string name = Proc(task + tid + "\\comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\0'))
            name.pop_back();
        std::vector<std::string> fields = StatFields(Proc(task + tid + "\\stat"));
        // Fields 14 and 15 are user and system ticks: 150 and 50 make 2.0 seconds.
        threads[tid] = {name, (StatField(fields, 14) + StatField(fields, 15)) / kTicksPerSecond};
    }
    return threads;
}

std::string UnixProcess(const std::string& commandPart) {
    std::string prefix = OwnPrefixEntry();
    std::string found;
    double newest = -1;
    for (const std::string& pid : Numbered("")) {
        // Without a prefix of its own nothing qualifies, as empty text would be found in every
        // environment.
        if (prefix.empty() || Proc(pid + "\\cmdline").find(commandPart) == std::string::npos ||
            Proc(pid + "\\environ").find(prefix) == std::string::npos)
            continue;
        double started = StatField(StatFields(Proc(pid + "\\stat")), 22);
        if (started > newest) {
            newest = started;
            found = pid;
        }
    }
    return found;
}

CpuShare Share(const ThreadTimes& start, const ThreadTimes& end, double seconds) {
    CpuShare share;
    for (const auto& [tid, thread] : end) {
        // A thread born between the readings counts from zero; one that ended in between is
        // missing from the second reading and adds nothing.
        auto before = start.find(tid);
        double used = thread.seconds - (before == start.end() ? 0 : before->second.seconds);
        bool simulator = thread.name.rfind(kSimulatorThreadPrefix, 0) == 0;
        (simulator ? share.simulator : share.program) += 100.0 * used / seconds;
    }
    return share;
}

} // namespace bench
