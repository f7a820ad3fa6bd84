#include "platform/WineDriveShared.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "simulator/Device.h"
#include "simulator/Files.h"

namespace platform::winedrive {

SharedDrive::SharedDrive(const simulator::Machine& machine, std::string serial)
    : folder_(machine.DeviceFolder(serial)), machine_(machine), serial_(std::move(serial)) {}

bool SharedDrive::Read(Record& record) const {
    simulator::Settings s;
    // A record without a one-character letter counts as no record. The other fields fall back: an
    // absent number parses as 0, and a side other than "secure" reads as public.
    if (!simulator::ReadSettings(folder_ + "\\drive.ini", s) || s["letter"].size() != 1)
        return false;
    record.letter = s["letter"][0];
    record.generation = std::strtoull(s["generation"].c_str(), nullptr, 10);
    record.secure = s["side"] == "secure";
    record.serial = uint32_t(std::strtoul(s["serial"].c_str(), nullptr, 16));
    return true;
}

bool SharedDrive::Write(const Record& record) const {
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08X", unsigned(record.serial));
    return simulator::WriteSettings(folder_ + "\\drive.ini",
                                    {{"letter", std::string(1, record.letter)},
                                     {"generation", std::to_string(record.generation)},
                                     {"side", record.secure ? "secure" : "public"},
                                     {"serial", serial}});
}

void SharedDrive::Erase() const {
    ::DeleteFileA((folder_ + "\\drive.ini").c_str());
}

Volume SharedDrive::VolumeOf(const Record& record) const {
    return {folder_ + (record.secure ? "\\secure.img" : "\\public.img"), folder_ + "\\drive",
            record.serial};
}

bool SharedDrive::Arrive(char letter, uint64_t generation) {
    simulator::FileLock lock(folder_ + "\\device.lock");
    Record record;
    if (Read(record)) {
        std::string root = std::string(1, record.letter) + ":\\";
        bool mapped = record.serial == 0 || ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE;
        if (record.generation == generation && record.letter == letter && mapped)
            return true; // another process of the machine made it
        // An earlier arrival's drive that no process saw leave: its files go back first.
        Withdraw(record.letter, VolumeOf(record));
        Erase();
    }
    simulator::DeviceState state;
    if (!simulator::Device(machine_, serial_).ReadState(state))
        return false;
    record = {letter, generation, state.secureVisible, 0};
    Volume volume = VolumeOf(record);
    if (!Present(letter, volume))
        return false;
    record.serial = volume.serial;
    return Write(record);
}

bool SharedDrive::Follow() {
    return Step(Event::Look);
}

bool SharedDrive::Sync() {
    return Step(Event::Export);
}

bool SharedDrive::FollowWrite() {
    return Step(Event::Written);
}

// Fills the folder from the side the record shows; the letter is mapped while that side has
// a FAT volume and unmapped while it has none.
bool SharedDrive::Refill(Record& record) const {
    Volume volume = VolumeOf(record);
    const bool wasUsable = record.serial != 0;
    bool ok = Fill(volume);
    record.serial = volume.serial;
    const bool usable = record.serial != 0;
    if (usable != wasUsable)
        ok = (usable ? Map(record.letter, volume.folder) : Unmap(record.letter, volume.folder)) &&
             ok;
    return ok;
}

bool SharedDrive::Step(Event event) {
    simulator::FileLock lock(folder_ + "\\device.lock");
    Record record;
    if (!Read(record))
        return true;
    simulator::DeviceState state;
    if (!simulator::Device(machine_, serial_).ReadState(state))
        return false;
    Volume shown = VolumeOf(record);
    const bool sideChanged = state.secureVisible != record.secure;
    const bool formatted = VolumeSerial(shown.image) != record.serial;
    // A host's write of the shown side's sectors is a format, followed before the command
    // returns, so that a file saved on the drive at once lands in the new volume.
    const bool written = event == Event::Written && !sideChanged;
    bool ok = true;
    // A volume formatted since the copy keeps its own files: the folder's are older.
    if ((event == Event::Export || sideChanged) && !formatted && record.serial != 0)
        ok = WriteBack(shown);
    if (!sideChanged && !formatted && !written)
        return ok;
    record.secure = state.secureVisible;
    ok = Refill(record) && ok;
    return Write(record) && ok;
}

bool SharedDrive::Leave(char letter, uint64_t generation) {
    simulator::FileLock lock(folder_ + "\\device.lock");
    Record record;
    if (!Read(record) || record.letter != letter || record.generation != generation)
        return true; // another process of the machine removed it
    bool ok = Withdraw(letter, VolumeOf(record));
    Erase();
    return ok;
}

void KeepDrivesInStep() {
    using Event = simulator::Device::VolumeEvent;
    simulator::Device::SetVolumeSync(
        [](const simulator::Machine& machine, const std::string& serial, Event event) {
            SharedDrive drive(machine, serial);
            if (!(event == Event::Written ? drive.FollowWrite() : drive.Sync()))
                ::OutputDebugStringA("the Wine drive could not be brought in step\n");
        });
}

} // namespace platform::winedrive
