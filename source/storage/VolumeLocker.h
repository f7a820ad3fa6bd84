#pragma once
// Makes sure no program holds a file open on a device's volumes and that Windows forgets its
// view of them: on the NT family each volume is locked, dismounted and unlocked. The
// process's current directory is moved off a volume while it is locked.
#include <array>
#include <memory>
#include <string>

class CDeviceDescriptor;
class CDeviceHandle;

class CVolumeLocker {
public:
    static constexpr int kLetters = 26;
    static constexpr int kNotLocked = 7;

    CVolumeLocker();
    // Releases every slot still holding a handle, in letter order.
    ~CVolumeLocker();
    CVolumeLocker(const CVolumeLocker&) = delete;
    CVolumeLocker& operator=(const CVolumeLocker&) = delete;

    // Every volume of the descriptor's drive letters, A to Z; false at the first that fails.
    bool lockAndDismountAll(CDeviceDescriptor& descriptor);
    // Locks and dismounts the volume of the letter index (0 = A), then unlocks it again when
    // it was opened here. A volume whose dismount fails stays locked.
    bool lockAndDismount(int index, CDeviceDescriptor& descriptor);
    // The slot's new handle, open and (on the NT family) locked, over the locker's copy of
    // the descriptor; none with error 7.
    CDeviceHandle* openAndLock(int& error, int index, CDeviceDescriptor& descriptor, int kind);
    // Unlocks, restores the current directory saved for the slot, closes and frees the
    // handle. True when the volume was unlocked.
    bool release(int index);

private:
    // The slot's handle works on the slot's own copy of the caller's record, so a handle
    // kept past the call (a locked volume whose dismount failed) never refers to a record
    // the caller has destroyed.
    struct Slot {
        std::unique_ptr<CDeviceDescriptor> record;
        std::unique_ptr<CDeviceHandle> handle;
        std::string savedDirectory;
    };

    std::array<Slot, kLetters> m_slots;
};
