#pragma once
// The seam's side of the simulated machine: binding to the machine that TESSARY_SIMULATOR
// names (once per process, at first use), the handles the seam hands out for simulated
// volumes and files, and the watcher thread that turns changes of the bus into the
// WM_DEVICECHANGE broadcasts Windows sends. Used only by the seam's own functions.
#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "simulator/Machine.h"

namespace platform::simulated {

// The machine this process is bound to, or null when no simulated machine is configured.
simulator::Machine* BoundMachine();
// Binds the process to its machine (the simulation table's bind): from now on this module's
// clock follows the program's when one is given; the clock runs at the speed that
// TESSARY_CLOCK_SPEED or the machine names. False without a machine.
bool Bind(const ClockFunctions* clock);
// Stops the watcher (the table's unbind, as the process starts to exit).
void Unbind();

// A read waiting on a HID handle for the next input report.
struct PendingRead {
    uint8_t* buffer = nullptr;
    DWORD size = 0;
    LPOVERLAPPED overlapped = nullptr;
    LPOVERLAPPED_COMPLETION_ROUTINE completion = nullptr; // ReadFileEx
    HANDLE thread = nullptr; // the thread whose alertable wait runs the completion routine
    HANDLE done = nullptr;   // a blocking ReadFile waits on it
    DWORD* bytes = nullptr;  // a blocking ReadFile's results
    DWORD* error = nullptr;
};

struct Handle {
    // Volume "\\.\X:", File (the CD-ROM's "serial"), Hid (the HID interface), Driver (the
    // Windows 98 driver's "\\.\<SymbolicName>").
    enum class Kind { Volume, File, Hid, Driver } kind = Kind::Volume;
    std::string serial;
    uint64_t generation = 0;
    char letter = 0;
    bool cdrom = false;
    uint32_t id = 0;
    bool locked = false;
    std::string content; // a file's bytes
    size_t position = 0;
    HANDLE value = nullptr;                      // the HANDLE it was handed out as
    std::deque<std::array<uint8_t, 63>> reports; // HID input reports not read yet
    std::deque<PendingRead> reads;               // HID reads waiting for a report
};

// Every simulated handle of this process (for input reports that reach each of them).
std::vector<std::shared_ptr<Handle>> Handles();
// The machine's settings as the bound process sees them.
simulator::MachineConfig BoundConfig();

// The simulated handle behind a HANDLE, or null for a Win32 one.
std::shared_ptr<Handle> Find(HANDLE handle);
HANDLE Add(std::shared_ptr<Handle> handle);
std::shared_ptr<Handle> Remove(HANDLE handle);

// Letters of the bus whose device's removal from them the watcher is announcing: out of the
// drive table until the arrival of the volume on them now is announced (a GetLogicalDrives
// mask).
DWORD LeavingLetters(const simulator::BusState& bus);
// The attached simulated volume on the letter of a path ("E:", "E:\", "E:\serial"),
// or false. The bus read for it is left in bus.
bool VolumeOf(const char* path, const simulator::BusEntry*& entry, simulator::Volume& volume,
              simulator::BusState& bus);
// A letter that a simulated device held and that is not a real drive now.
bool IsFormerLetter(char letter, const simulator::BusState& bus);

} // namespace platform::simulated
