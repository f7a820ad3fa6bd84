// The cost of one simulated command: a plugged device runs each kind of command many times
// in a row (simulator::Device::Execute, as the seam calls it for every pass-through request)
// and the figures are printed as commands per second and milliseconds per command.
//   tools/wine-run build/tests/bench/command_bench.exe
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char kSerial[] = "COMMANDBENCH0001";
const int kCommands = 4000;

simulator::Request Command(std::vector<uint8_t> cdb, simulator::Direction direction,
                           uint32_t length) {
    simulator::Request request;
    request.path = "SPT-D";
    request.target = "E";
    request.cdb = std::move(cdb);
    request.direction = direction;
    request.length = length;
    if (direction == simulator::Direction::Out)
        request.dataOut.assign(length, 0x5A);
    return request;
}

struct Kind {
    const char* name;
    simulator::Request request;
};

} // namespace

int main() {
    const std::string folder = testing_machine::FreshFolder("tessary-command-bench");
    std::string error;
    if (!simulator::Machine::Create(folder, 0, error)) {
        std::fprintf(stderr, "machine: %s\n", error.c_str());
        return 1;
    }
    simulator::Machine machine(folder);
    if (!machine.AddDevice(testing_machine::Config(kSerial), error) ||
        !machine.Plug(kSerial, error)) {
        std::fprintf(stderr, "device: %s\n", error.c_str());
        testing_machine::RemoveFolder(folder);
        return 1;
    }
    const uint64_t generation = machine.Bus().Find(kSerial)->generation;
    using simulator::Direction;
    const Kind kinds[] = {
        {"REQUEST SENSE", Command({0x03, 0, 0, 0, 18, 0}, Direction::In, 18)},
        {"INQUIRY", Command({0x12, 0, 0, 0, 36, 0}, Direction::In, 36)},
        {"READ(10) 1 sector", Command({0x28, 0, 0, 0, 0x10, 0, 0, 0, 1, 0}, Direction::In, 512)},
        {"WRITE(10) 1 sector",
         Command({0x2A, 0, 0, 0, 0x7F, 0, 0, 0, 1, 0}, Direction::Out, 512)},
        {"WRITE(10) 128 sectors",
         Command({0x2A, 0, 0, 0, 0x80, 0, 0, 0, 128, 0}, Direction::Out, 128 * 512)},
    };
    simulator::Device device(machine, kSerial);
    int failed = 0;
    for (const Kind& kind : kinds) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kCommands; ++i) {
            if (device.Execute(kind.request, generation).outcome != simulator::Outcome::Good) {
                if (!failed++)
                    std::fprintf(stderr, "%s failed\n", kind.name);
            }
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-22s %9.0f commands/s  %7.3f ms per command\n", kind.name,
                    kCommands / seconds, seconds * 1000 / kCommands);
    }
    testing_machine::RemoveFolder(folder);
    if (failed) {
        std::fprintf(stderr, "%d commands failed\n", failed);
        return 1;
    }
    return 0;
}
