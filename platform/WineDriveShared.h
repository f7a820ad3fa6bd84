#pragma once
// The Wine drive of one simulated device's disk volume, shared by every bound process of the
// machine. The drive's record, drive.ini in the device's folder, names the arrival and letter
// it was made for, the side it shows and the FAT serial of its last copy; every step runs
// under the device's lock, so the first process to see an event does the work and the
// others find it done. A drive whose processes all exited before its removal is written
// back at the device's next arrival.
#include <cstdint>
#include <string>

#include "platform/WineDrive.h"
#include "simulator/Machine.h"

namespace platform::winedrive {

class SharedDrive {
public:
    SharedDrive(const simulator::Machine& machine, std::string serial);

    // The disk volume's arrival (generation) on the letter: the drive shows the visible
    // side's files. False when the drive could not be made.
    bool Arrive(char letter, uint64_t generation);
    // Follows the device: after a change of side the folder is written back into the side
    // it showed and filled from the visible one; after a format it is filled anew.
    bool Follow();
    // Writes the folder back into the side it shows, then follows the device (before an
    // export, after a change of side).
    bool Sync();
    // After a command that wrote the shown side's sectors (a format): the folder is filled
    // anew from the volume, and the letter mapped only while it has a FAT file system.
    bool FollowWrite();
    // The removal of that arrival: writes the folder back (unless the volume was formatted
    // since its copy) and removes the drive.
    bool Leave(char letter, uint64_t generation);

private:
    struct Record {
        char letter = 0;
        uint64_t generation = 0;
        bool secure = false;
        uint32_t serial = 0; // FAT serial of the last copy, 0 without a FAT volume
    };
    bool Read(Record& record) const;
    bool Write(const Record& record) const;
    void Erase() const;
    Volume VolumeOf(const Record& record) const;
    enum class Event { Look, Export, Written };
    bool Step(Event event);
    bool Refill(Record& record) const;

    std::string folder_; // the device's folder
    simulator::Machine machine_;
    std::string serial_;
};

// Lets the simulator bring every drive of this process's machine in step at a change of
// side and before an export (simulator::Device::SetVolumeSync).
void KeepDrivesInStep();

} // namespace platform::winedrive
