#pragma once
// One simulated device in its folder:
//   device.ini      configuration (identity, sizes, limits, options)
//   state.ini       what the device remembers (secure area, password digest, attempts, ...)
//   faults.ini      injected faults, one rule per line
//   public.img      the public area, sparse, 512-byte sectors from LBA 0
//   secure.img      the secure area, a separate address space
//   hidden.img      the hidden-area pages, 512 bytes each
//   transcript.log  one line per command received, plus BUS and FAULT lines
//   device.lock     the lock under which each command runs
#include <cstdint>
#include <functional>
#include <string>

#include "simulator/Command.h"
#include "simulator/DeviceConfig.h"
#include "simulator/DeviceModel.h"
#include "simulator/Faults.h"
#include "simulator/Machine.h"

namespace simulator {

struct DeviceFiles;

class Device {
public:
    Device(Machine machine, std::string serial)
        : machine_(std::move(machine)), serial_(std::move(serial)),
          folder_(machine_.DeviceFolder(serial_)) {}

    bool Exists() const;
    const std::string& Serial() const { return serial_; }
    const std::string& Folder() const { return folder_; }

    // Runs one command that arrived on a handle of the given arrival (generation); a handle
    // from an earlier arrival, or a device off the bus, gets GONE.
    Reply Execute(const Request& request, uint64_t generation);

    // Records a request that the access path answered itself (the Windows 98 driver-ready
    // request, a logical unit the device does not have): the reply as given, or GONE.
    Reply Record(const Request& request, uint64_t generation, Reply reply);
    // Whether the device is on the bus in the given arrival.
    bool Present(uint64_t generation) const;

    bool ReadConfig(DeviceConfig& config) const;
    // The hidden-area pages as one image of 512 bytes per page, the device's page count.
    bool LoadHiddenPages(const std::vector<uint8_t>& image);
    bool ReadHiddenPages(std::vector<uint8_t>& image) const;
    bool WriteConfig(const DeviceConfig& config);
    // Gives the device a changed configuration. A change of the sizes or the firmware
    // rebuilds it as Machine::AddDevice makes a device (configuration, state and media; the
    // transcript and faults stay), and only off the bus; false with a reason, and then
    // nothing changed.
    bool Reconfigure(const DeviceConfig& changed, std::string& error);
    // The state as the device stands now (an arrival brought up).
    bool ReadState(DeviceState& state);
    bool WriteState(const DeviceState& state);

    // The device's files were written outside the simulator's calls (a device made or
    // rebuilt, a copy laid in): every bound process reads them again. The caller holds the
    // device's lock, or the device is new.
    static void NoteFilesReplaced(const std::string& folder);

    bool AddFault(const FaultRule& rule);
    bool ClearFaults();
    std::string FaultsText() const;
    // A fault of the kind that fires now, counted (for bus-side faults such as noreturn).
    bool FireFault(const std::string& kind, uint32_t* ms = nullptr);

    std::string Transcript() const;

    // Tests: every command that this process runs on a device, whole, with the answer.
    using CommandObserver =
        std::function<void(const std::string& serial, const Request& request, const Reply& reply)>;
    static void SetCommandObserverForTests(CommandObserver observer);

    // The files of a volume kept outside its image (the seam's Wine drive): called in the
    // process that runs the step, with the device's lock held, after a command that switched
    // the visible side or wrote the visible area's sectors or layout (a format: WRITE(10),
    // 0x41), and before an export, so that image and files are in step by the time the
    // command returns.
    enum class VolumeEvent { SideChanged, Written, Export };
    using VolumeSync = std::function<void(const Machine& machine, const std::string& serial,
                                          VolumeEvent event)>;
    static void SetVolumeSync(VolumeSync sync);

    // Volume information of the visible area; false when not ready or without FAT.
    bool VolumeInformation(uint32_t& serial, std::string& fileSystem, std::string& label);
    bool Ready();
    // Copies an area's image to a file: the whole area, or (volumeOnly) the partition that
    // its MBR's first entry names, for tools that want a bare FAT volume (fsck.fat).
    bool ExportArea(bool secure, const std::string& target, bool volumeOnly = false);

private:
    std::string Path(const char* name) const { return folder_ + "\\" + name; }
    // Brings the state up for the bus's current arrival; caller holds the lock.
    void Sync(DeviceState& state, const BusEntry* entry);
    // The images; kept: through the handles the process keeps open (the commands' way).
    DeviceMedia Media(bool kept = false) const;
    // The device's files as this process keeps them, read again when another changed them;
    // caller holds the lock.
    DeviceFiles& Files() const;
    // Counts a change of the device's files that this process made (its copy is current).
    void Changed(DeviceFiles& files) const;
    bool SaveFaults(DeviceFiles& files, const FaultList& faults);
    bool KeepState(const DeviceState& state);
    uint64_t CountCommand();
    void Answer(const DeviceConfig& config, DeviceState& state, const Request& request,
                Reply& reply);
    void Run(const DeviceConfig& config, DeviceState& state, const Request& request, Reply& reply);
    void ScriptedSense(FaultRule& script, const Request& request, Reply& reply);
    void PagePowerCut(FaultRule& cut, const DeviceConfig& config, DeviceState& state,
                      const Request& request, Reply& reply);
    void SyncVolumeFiles(VolumeEvent event) const;
    void PowerCut(FaultRule& cut, const DeviceConfig& config, DeviceState& state,
                  const Request& request, Reply& reply);

    Machine machine_;
    std::string serial_;
    std::string folder_;
};

} // namespace simulator
