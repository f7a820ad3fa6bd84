// The simulation DLL (tessary-simulation.dll): the simulated machine that the seam of the
// program loads when TESSARY_SIMULATOR names one. Its one export gives the table.
#include "platform/SimulationTable.h"

extern "C" __declspec(dllexport) const platform::simulation::Table* TessarySimulationTable() {
    return platform::simulated::SimulationTable();
}
