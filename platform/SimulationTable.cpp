/*
 * Builds the table on the first request, with the two fill functions adding the device and HID
 * entries, and returns the same one afterwards.
 */
#include "platform/SimulationTable.h"

#include "platform/SimulatedMachine.h"

namespace platform::simulated {
namespace {

BOOL BindTable(const ClockFunctions* clock) {
    return Bind(clock);
}

simulation::Table Filled() {
    // Zeroed first, so an entry nobody fills is null.
    simulation::Table table = {};
    table.version = simulation::kTableVersion;
    table.size = sizeof table;
    table.bind = BindTable;
    table.unbind = Unbind;
    FillDeviceCalls(table);
    FillHidCalls(table);
    return table;
}

} // namespace

const simulation::Table* SimulationTable() {
    static const simulation::Table table = Filled();
    return &table;
}

} // namespace platform::simulated
