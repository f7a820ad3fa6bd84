#include "source/storage/VolumeLocker.h"

#include "platform/Device.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"

#include <windows.h>
#include <winioctl.h>

#include <cctype>

namespace {

constexpr DWORD kDirectorySize = 256;

bool IsNTPlatform() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The volume control on the NT family; elsewhere it counts as done.
bool Control(CDeviceHandle& handle, DWORD code) {
    if (!IsNTPlatform())
        return true;
    DWORD returned = 0;
    return platform::DeviceIoControl(handle.Get(), code, nullptr, 0, nullptr, 0, &returned,
                                     nullptr) != FALSE;
}

// The current directory when it could be read in full; empty otherwise.
std::string CurrentDirectory() {
    char buffer[kDirectorySize];
    DWORD length = platform::GetCurrentDirectoryA(kDirectorySize, buffer);
    // A buffer that is too small makes the call return the size it needs, so a length of 256 or
    // more means the text was not delivered.
    if (length == 0 || length >= kDirectorySize)
        return "";
    return std::string(buffer, length);
}

bool OnDrive(const std::string& directory, int index) {
    return !directory.empty() &&
           std::toupper(static_cast<unsigned char>(directory[0])) == 'A' + index;
}

bool MoveToWindowsDirectory() {
    char windows[MAX_PATH];
    UINT length = platform::GetWindowsDirectoryA(windows, MAX_PATH);
    return length > 0 && length < MAX_PATH && platform::SetCurrentDirectoryA(windows);
}

bool ValidIndex(int index) {
    return index >= 0 && index < CVolumeLocker::kLetters;
}

} // namespace

CVolumeLocker::CVolumeLocker() = default;

CVolumeLocker::~CVolumeLocker() {
    for (int index = 0; index < kLetters; ++index) {
        if (m_slots[index].handle)
            release(index);
    }
}

bool CVolumeLocker::lockAndDismountAll(CDeviceDescriptor& descriptor) {
    const std::uint32_t letters = descriptor.GetDriveLetters();
    for (int index = 0; index < kLetters; ++index) {
        // Bit 0 is A: a mask of 0x18 selects indexes 3 and 4, the volumes D and E.
        if ((letters & (1u << index)) && !lockAndDismount(index, descriptor))
            return false;
    }
    return true;
}

bool CVolumeLocker::lockAndDismount(int index, CDeviceDescriptor& descriptor) {
    if (!ValidIndex(index))
        return false;
    bool openedHere = false;
    // A slot already held is reused and stays locked afterwards; its holder has to release it.
    if (!m_slots[index].handle) {
        int error = 0;
        if (openAndLock(error, index, descriptor, 0) == nullptr)
            return false;
        openedHere = true;
    }
    bool dismounted = Control(*m_slots[index].handle, FSCTL_DISMOUNT_VOLUME);
    if (openedHere && dismounted)
        release(index);
    return dismounted;
}

CDeviceHandle* CVolumeLocker::openAndLock(int& error, int index, CDeviceDescriptor& descriptor,
                                          int kind) {
    error = kNotLocked;
    if (!ValidIndex(index))
        return nullptr;
    error = 0;
    Slot& slot = m_slots[index];
    const std::string previous = CurrentDirectory();
    bool moved = false;
    if (OnDrive(previous, index) && MoveToWindowsDirectory()) {
        slot.savedDirectory = previous;
        moved = true;
    }
    slot.record = std::make_unique<CDeviceDescriptor>(descriptor);
    slot.handle = std::make_unique<CDeviceHandle>(*slot.record);
    if (slot.handle->Open(kind, index) != INVALID_HANDLE_VALUE &&
        Control(*slot.handle, FSCTL_LOCK_VOLUME))
        return slot.handle.get();
    error = kNotLocked;
    if (moved)
        platform::SetCurrentDirectoryA(previous.c_str());
    slot.savedDirectory.clear();
    slot.handle.reset();
    slot.record.reset();
    return nullptr;
}

bool CVolumeLocker::release(int index) {
    if (!ValidIndex(index))
        return false;
    Slot& slot = m_slots[index];
    if (!slot.handle)
        return false;
    bool unlocked = slot.handle->IsOpen() && Control(*slot.handle, FSCTL_UNLOCK_VOLUME);
    if (!slot.savedDirectory.empty()) {
        platform::SetCurrentDirectoryA(slot.savedDirectory.c_str());
        slot.savedDirectory.clear();
    }
    slot.handle.reset();
    slot.record.reset();
    return unlocked;
}
