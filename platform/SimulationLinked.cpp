// Linked into a test program: the seam uses the simulated machine's table of this program
// instead of loading the simulation DLL, so the test and the seam share one simulator (its
// locks, its hooks and its state in memory).
#include "platform/SimulationTable.h"

namespace {

struct LinkTable {
    LinkTable() { platform::simulation::UseLinked(platform::simulated::SimulationTable()); }
} linkTable;

} // namespace
