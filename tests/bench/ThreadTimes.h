#pragma once
// Processor time of each thread of a process as Linux counts it (/proc/<pid>/task/<tid>/stat,
// read through Wine's drive Z:): under Wine, another process's GetProcessTimes does not
// advance, and a process's own figure does not tell the simulator's threads from the
// program's. The simulator names its threads "sim-..." (SetThreadDescription).
#include <map>
#include <string>

namespace bench {

struct ThreadTime {
    std::string name;
    double seconds = 0; // user and system
};
using ThreadTimes = std::map<std::string, ThreadTime>; // by Unix thread id

// The threads of a Unix process ("self" for this one); empty when it is gone.
ThreadTimes ThreadTimesOf(const std::string& process);

// The Unix process id of the newest process of this Wine prefix whose command line holds the
// text, or empty.
std::string UnixProcess(const std::string& commandPart);

// Processor time between two readings of one process as a share of one core (percent), the
// simulator's threads apart from the others.
struct CpuShare {
    double program = 0;
    double simulator = 0;
};
CpuShare Share(const ThreadTimes& start, const ThreadTimes& end, double seconds);

} // namespace bench
