#pragma once
// The simulated machine: a folder with one sub-folder per device and the bus, the record of
// which devices are attached now and under which drive letters. Every process bound to the
// machine shares it through these files, under file locks.
//
//   <machine>/machine.ini      format and the clock speed of the processes bound to it
//   <machine>/bus.ini          one "device" line per device, one "lock" line per locked volume
//   <machine>/<serial>/        the device's folder (see Device.h)
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "simulator/DeviceConfig.h"
#include "simulator/MachineConfig.h"

namespace simulator {

// One volume a device shows on the bus.
struct Volume {
    char letter = 0;
    bool cdrom = false;
};

struct BusEntry {
    std::string serial;
    bool attached = false;
    uint64_t generation = 0;  // counts arrivals; a handle belongs to one
    std::string presentation; // CD, DISK or CD+DISK; kept while unplugged
    std::string letters;      // assigned letters, CD first
    bool reentry = false;     // the last arrival was a return after leaving
    int64_t arrivedAt = 0;    // shared real ms
    int64_t leaveAt = 0;      // pending departure (0: none)
    int64_t returnAt = 0;     // pending return (0: none, -1: never)
    std::string returnAs;     // presentation after the return; empty: unchanged
    DWORD leftBy = 0;         // the process whose command made the device leave (pop-ups)

    std::vector<Volume> Volumes() const;
};

struct VolumeLock {
    char letter = 0;
    DWORD pid = 0;
    uint32_t handle = 0;
};

struct BusState {
    std::vector<BusEntry> entries;
    std::vector<VolumeLock> locks;

    BusEntry* Find(const std::string& serial);
    const BusEntry* Find(const std::string& serial) const;
    // The attached device that shows the letter, or null.
    const BusEntry* Owner(char letter) const;
    // Letters of attached simulated volumes, as a GetLogicalDrives mask.
    DWORD Mask() const;
};

class Machine {
public:
    explicit Machine(std::string folder) : folder_(std::move(folder)) {}

    static bool Create(const std::string& folder, unsigned speed, std::string& error);
    bool Exists() const;
    const std::string& Folder() const { return folder_; }
    std::string DeviceFolder(const std::string& serial) const { return folder_ + "\\" + serial; }
    unsigned Speed() const; // 0: not set
    MachineConfig Config() const;
    bool WriteConfig(const MachineConfig& config);

    // Adds a device (unplugged), its media formatted as from the factory.
    bool AddDevice(const DeviceConfig& config, std::string& error);
    std::vector<std::string> DeviceSerials() const;
    // Writes a device's configuration, state and media into its folder as they leave the
    // factory: the public area formatted, no secure area, zeroed hidden pages.
    bool WriteFactoryDevice(const DeviceConfig& config) const;
    // The volume serial of the FAT volume a device lays on its public area.
    static uint32_t FactoryVolumeSerial(const std::string& serial);

    // What is damaged in bus.ini (a line that does not read, a device folder it does not
    // list, an entry without a folder), or empty.
    std::string BusProblem() const;
    // Writes bus.ini again from what still reads in it and the device folders: a device it
    // did not list is added unplugged. False with a reason.
    bool RebuildBus(std::string& error);
    // The serials of the device folders (those with a device.ini).
    std::vector<std::string> DeviceFolders() const;

    // The bus as it stands now, with transitions that fell due applied.
    BusState Bus() const;
    bool Plug(const std::string& serial, std::string& error);
    bool Unplug(const std::string& serial, std::string& error);
    // The device leaves after leaveMs and returns returnMs after that (shared real time);
    // returnMs < 0: it never returns.
    void ScheduleLeave(const std::string& serial, int64_t leaveMs, int64_t returnMs,
                       const std::string& returnAs);
    // Leaves at once (a device gone in the middle of a command).
    void Depart(const std::string& serial);

    // Volume locks: false when another live handle holds the lock.
    bool LockVolume(char letter, DWORD pid, uint32_t handle);
    void UnlockVolume(char letter, DWORD pid, uint32_t handle);
    bool LockedByOther(char letter, DWORD pid, uint32_t handle) const;

private:
    std::string BusPath() const { return folder_ + "\\bus.ini"; }
    std::string LockPath() const { return folder_ + "\\bus.lock"; }
    BusState ReadBus() const;
    // The bus as bus.ini holds it, from this process's copy when nobody changed it since.
    BusState CurrentBus() const;
    bool WriteBus(const BusState& bus) const;
    // Applies due departures and returns; true when anything changed. Caller holds the lock.
    bool ApplyDue(BusState& bus, int64_t now) const;
    bool Arrive(BusState& bus, BusEntry& entry, bool reentry, int64_t now) const;
    void Detach(BusState& bus, BusEntry& entry) const;
    void Note(const std::string& serial, const std::string& line) const;
    BusEntry* EntryOf(BusState& bus, const std::string& serial, std::string& error) const;

    std::string folder_;
};

} // namespace simulator
