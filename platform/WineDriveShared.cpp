/*
 * Keeps one device's drive folder, the mapped letter and the FAT image in agreement through a
 * record on disk, drive.ini, so that separate processes can share the work. Arrive makes the drive
 * and the record, Follow and Sync compare that record with the device's current side and serial,
 * and Leave takes both away. Each of these steps holds device.lock from its first read of the
 * record to its last write.
 */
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
        bool mapped = ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE;
        // Reuse needs all three to agree; asking Windows about the letter catches a record that
        // outlived its mapping.
        if (record.generation == generation && record.letter == letter && mapped)
            return true; // another process of the machine made it
        // An earlier arrival's drive that no process saw leave: its files go back first.
        Withdraw(record.letter, VolumeOf(record));
        // Erased before the new attempt, so that a failure below leaves no record of a drive that
        // is gone.
        Erase();
    }
    simulator::DeviceState state;
    if (!simulator::Device(machine_, serial_).ReadState(state))
        return false;
    record = {letter, generation, state.secureVisible, 0};
    Volume volume = VolumeOf(record);
    if (!Present(letter, volume))
        return false;
    // Present has set the serial of the copy; later steps compare the image against it to notice a
    // format.
    record.serial = volume.serial;
    return Write(record);
}

bool SharedDrive::Follow() {
    return Step(false);
}

bool SharedDrive::Sync() {
    return Step(true);
}

bool SharedDrive::Step(bool writeBack) {
    simulator::FileLock lock(folder_ + "\\device.lock");
    Record record;
    if (!Read(record))
        return true;
    simulator::DeviceState state;
    if (!simulator::Device(machine_, serial_).ReadState(state))
        return false;
    Volume shown = VolumeOf(record);
    bool sideChanged = state.secureVisible != record.secure;
    // With 1234ABCD in the record, an image that now gives 0 or another serial was formatted since
    // the copy.
    bool formatted = VolumeSerial(shown.image) != record.serial;
    bool ok = true;
    // A volume formatted since the copy keeps its own files: the folder's are older.
    if ((writeBack || sideChanged) && !formatted && record.serial != 0)
        ok = WriteBack(shown);
    if (!sideChanged && !formatted)
        return ok;
    record.secure = state.secureVisible;
    Volume next = VolumeOf(record);
    // Fill comes first in the expression, so the folder changes over even when the write-back
    // failed, and ok still carries that failure.
    ok = Fill(next) && ok;
    record.serial = next.serial;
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
    simulator::Device::SetVolumeSync(
        [](const simulator::Machine& machine, const std::string& serial) {
            if (!SharedDrive(machine, serial).Sync())
                ::OutputDebugStringA("the Wine drive could not be brought in step\n");
        });
}

} // namespace platform::winedrive
