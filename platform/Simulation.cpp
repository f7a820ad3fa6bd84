/*
 * Picks the table of simulated calls once per process and keeps the answer. The first Bound() runs
 * Bind, which takes the table given to UseLinked or else loads the DLL's, binds it and registers
 * its unbind for process exit. UseLinked has no effect on an answer already kept.
 */
#include "platform/Simulation.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace platform::simulation {
namespace {

std::atomic<const Table*> linked{nullptr};
const Table* bound = nullptr; // set once, by Bind

std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableA(name, value, sizeof value);
    // A value of 260 characters or more counts as unset: the call then returns the size it needs,
    // which is not below the buffer's.
    return n > 0 && n < sizeof value ? value : "";
}

void Note(const char* text) {
    ::OutputDebugStringA(text);
}

// The DLL's table, by the absolute path in TESSARY_SIMULATION_DLL, or null.
const Table* LoadTable() {
    std::string path = Environment("TESSARY_SIMULATION_DLL");
    if (path.size() < 3 || path[1] != ':' || path[2] != '\\') {
        Note("TESSARY_SIMULATION_DLL names no absolute path of the simulation DLL\n");
        return nullptr;
    }
    HMODULE module = ::LoadLibraryA(path.c_str());
    if (!module) {
        Note("the simulation DLL could not be loaded\n");
        return nullptr;
    }
    auto entry =
        reinterpret_cast<TableEntry>(reinterpret_cast<void*>(::GetProcAddress(module, kTableEntry)));
    const Table* table = entry ? entry() : nullptr;
    // Checked before any function pointer is used, as another layout would put them at other
    // offsets.
    if (!table || table->version != kTableVersion || table->size != sizeof(Table)) {
        Note("the simulation DLL is of another version\n");
        ::FreeLibrary(module);
        return nullptr;
    }
    return table; // the DLL stays loaded for the life of the process
}

void UnbindAtExit() {
    bound->unbind();
}

const Table* Bind() {
    if (Environment("TESSARY_SIMULATOR").empty())
        return nullptr;
    const Table* table = linked.load();
    ClockFunctions clock = OwnClock();
    if (!table && !(table = LoadTable()))
        return nullptr;
    if (!table->bind(table == linked.load() ? nullptr : &clock))
        return nullptr;
    // Set before the registration because the exit handler takes no argument and reads it.
    bound = table;
    std::atexit(UnbindAtExit);
    return table;
}

} // namespace

const Table* Bound() {
    // A null result is kept too, so a failed bind is not retried.
    static const Table* table = Bind();
    return table;
}

void UseLinked(const Table* table) {
    linked.store(table);
}

} // namespace platform::simulation
