#pragma once
// The simulated machine's side of the seam's table (platform/Simulation.h): what the
// simulation DLL exports and what test programs link in.
#include "platform/Simulation.h"

namespace platform::simulated {

// The table, filled once; never null.
const simulation::Table* SimulationTable();

// Each half of the seam's functions fills its entries.
void FillDeviceCalls(simulation::Table& table);
void FillHidCalls(simulation::Table& table);

} // namespace platform::simulated
