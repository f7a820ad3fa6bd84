// The seam's device and drive functions as a bound process answers them: the simulated drive
// letters, device paths and volumes, and "wnaspi32.dll", go to the simulated machine;
// everything else goes to Win32.
#include "platform/SimulationTable.h"

#include <io.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/SimulatedAspi.h"
#include "platform/SimulatedHid.h"
#include "platform/SimulatedMachine.h"
#include "platform/SimulatedNotifications.h"
#include "simulator/Device.h"
#include "simulator/PassThrough.h"
#include "simulator/Win98Driver.h"

namespace platform::simulated {
namespace {

constexpr DWORD kLockVolume = 0x90018;     // FSCTL_LOCK_VOLUME
constexpr DWORD kUnlockVolume = 0x9001C;   // FSCTL_UNLOCK_VOLUME
constexpr DWORD kDismountVolume = 0x90020; // FSCTL_DISMOUNT_VOLUME

// "\\.\X:" names a volume; the letter, upper-case, or 0.
char VolumeLetter(const char* name) {
    if (!name || std::strlen(name) != 6 || std::strncmp(name, "\\\\.\\", 4) != 0 ||
        !std::isalpha(static_cast<unsigned char>(name[4])) || name[5] != ':')
        return 0;
    return char(std::toupper(static_cast<unsigned char>(name[4])));
}

bool IsRoot(const char* path) {
    return path && path[0] && path[1] == ':' && (path[2] == 0 || (path[2] == '\\' && path[3] == 0));
}

bool SameFile(const char* path, const char* name) {
    return path && std::strlen(path) > 3 && path[2] == '\\' && _stricmp(path + 3, name) == 0;
}

// The current directory while it lies on a simulated volume, else empty.
struct SimulatedDirectory {
    std::mutex lock;
    std::string path;
};

SimulatedDirectory& Directory() {
    static SimulatedDirectory directory;
    return directory;
}

std::string SimulatedCurrentDirectory() {
    SimulatedDirectory& directory = Directory();
    std::lock_guard<std::mutex> guard(directory.lock);
    return directory.path;
}

char UpperLetter(char letter) {
    return char(std::toupper(static_cast<unsigned char>(letter)));
}

// A file or the current directory open on the volume's letter, besides the volume handles.
bool InUse(const Handle& volume) {
    std::string directory = SimulatedCurrentDirectory();
    if (!directory.empty() && UpperLetter(directory[0]) == volume.letter)
        return true;
    for (const auto& h : simulated::Handles()) {
        if (h->kind == Handle::Kind::File && UpperLetter(h->letter) == volume.letter)
            return true;
    }
    return false;
}

simulator::Device DeviceOf(const std::string& serial) {
    return simulator::Device(*simulated::BoundMachine(), serial);
}

// The CD-ROM volume's root file "serial": serial, vendor and product, space-padded.
std::string SerialFile(const simulator::DeviceConfig& config) {
    auto padded = [](std::string text, size_t width) {
        text.resize(width, ' ');
        return text;
    };
    return padded(config.serial, 16) + padded(config.vendor, 8) + padded(config.product, 16);
}

uint32_t CdSerial(const std::string& serial) {
    uint32_t value = 0x43440000u;
    for (char ch : serial)
        value = value * 33 + uint8_t(ch);
    return value ? value : 1;
}

// Whether the handle's device is still on the bus in the arrival the handle was opened on.
bool Present(const Handle& h) {
    simulator::BusState bus = simulated::BoundMachine()->Bus();
    const simulator::BusEntry* entry = bus.Find(h.serial);
    return entry && entry->attached && entry->generation == h.generation;
}

HANDLE Fail(DWORD error) {
    ::SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

BOOL Refuse(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

// "\\.\STASHDRV_<serial>": the Windows 98 driver's device of an attached device.
HANDLE OpenDriver(LPCSTR name, bool& handled) {
    handled = false;
    std::string prefix = "\\\\.\\" + simulator::SymbolicName("");
    if (!name || _strnicmp(name, prefix.c_str(), prefix.size()) != 0 ||
        simulated::BoundConfig().WindowsFamily() != simulator::Family::Win98)
        return INVALID_HANDLE_VALUE;
    std::string serial = name + prefix.size();
    simulator::BusState bus = simulated::BoundMachine()->Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    if (!entry)
        return INVALID_HANDLE_VALUE;
    handled = true;
    if (!entry->attached)
        return Fail(ERROR_FILE_NOT_FOUND);
    auto h = std::make_shared<Handle>();
    h->kind = Handle::Kind::Driver;
    h->serial = entry->serial;
    h->generation = entry->generation;
    return simulated::Add(h);
}

HANDLE OpenSimulated(LPCSTR name, DWORD access, bool& handled) {
    handled = false;
    if (!simulated::BoundMachine())
        return INVALID_HANDLE_VALUE;
    for (auto open : {simulated::OpenHid, OpenDriver}) {
        HANDLE h = open(name, handled);
        if (handled)
            return h;
    }
    simulator::BusState bus;
    const simulator::BusEntry* entry = nullptr;
    simulator::Volume volume;
    char letter = VolumeLetter(name);
    if (letter) {
        char root[3] = {letter, ':', 0};
        if (!simulated::VolumeOf(root, entry, volume, bus)) {
            handled = simulated::IsFormerLetter(letter, bus);
            return Fail(ERROR_FILE_NOT_FOUND);
        }
        handled = true;
        if (simulated::BoundMachine()->LockedByOther(letter, 0, 0))
            return Fail(ERROR_ACCESS_DENIED);
        auto h = std::make_shared<Handle>();
        h->kind = Handle::Kind::Volume;
        h->serial = entry->serial;
        h->generation = entry->generation;
        h->letter = letter;
        h->cdrom = volume.cdrom;
        return simulated::Add(h);
    }
    if (!simulated::VolumeOf(name, entry, volume, bus)) {
        if (name && name[0] && name[1] == ':' && simulated::IsFormerLetter(name[0], bus)) {
            handled = true;
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        return INVALID_HANDLE_VALUE;
    }
    handled = true;
    simulator::Device device = DeviceOf(entry->serial);
    if (!device.Ready())
        return Fail(ERROR_NOT_READY);
    if (!volume.cdrom || !SameFile(name, "serial"))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA))
        return Fail(ERROR_ACCESS_DENIED);
    simulator::DeviceConfig config;
    if (!device.ReadConfig(config))
        return Fail(ERROR_FILE_NOT_FOUND);
    auto h = std::make_shared<Handle>();
    h->kind = Handle::Kind::File;
    h->serial = entry->serial;
    h->generation = entry->generation;
    h->letter = volume.letter;
    h->cdrom = true;
    h->content = SerialFile(config);
    return simulated::Add(h);
}

BOOL DriverControl(Handle& h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   LPDWORD returned) {
    simulator::Device device = DeviceOf(h.serial);
    simulator::BusState bus = simulated::BoundMachine()->Bus();
    const simulator::BusEntry* entry = bus.Find(h.serial);
    simulator::MachineConfig config = simulated::BoundConfig();
    simulator::DriverTarget target = {&device, h.generation,
                                      entry ? entry->Volumes() : std::vector<simulator::Volume>(),
                                      config.driverStatus, config.driverReady};
    simulator::IoResult result = simulator::DriverRequest(target, code, in, inSize, out, outSize);
    if (returned)
        *returned = result.returned;
    if (!result.ok)
        ::SetLastError(result.error);
    return result.ok;
}

BOOL VolumeControl(Handle& h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   LPDWORD returned) {
    if (returned)
        *returned = 0;
    if (h.kind == Handle::Kind::Driver)
        return DriverControl(h, code, in, inSize, out, outSize, returned);
    if (h.kind != Handle::Kind::Volume)
        return Refuse(ERROR_INVALID_FUNCTION);
    simulator::Machine& machine = *simulated::BoundMachine();
    DWORD pid = ::GetCurrentProcessId();
    switch (code) {
    case simulator::kPassThrough:
    case simulator::kPassThroughDirect: {
        simulator::Device device = DeviceOf(h.serial);
        simulator::PassThroughTarget target = {&device, h.generation, std::string(1, h.letter),
                                               uint8_t(h.cdrom ? 5 : 0)};
        simulator::IoResult result =
            simulator::ScsiPassThrough(target, code, in, inSize, out, outSize);
        if (returned)
            *returned = result.returned;
        if (!result.ok)
            ::SetLastError(result.error);
        return result.ok;
    }
    case kLockVolume:
        if (!Present(h))
            return Refuse(ERROR_DEV_NOT_EXIST);
        if (InUse(h) || !machine.LockVolume(h.letter, pid, h.id))
            return Refuse(ERROR_ACCESS_DENIED);
        h.locked = true;
        return TRUE;
    case kUnlockVolume:
        if (!h.locked)
            return Refuse(ERROR_NOT_LOCKED);
        machine.UnlockVolume(h.letter, pid, h.id);
        h.locked = false;
        return TRUE;
    case kDismountVolume:
        if (!Present(h))
            return Refuse(ERROR_DEV_NOT_EXIST);
        return h.locked || !InUse(h) ? TRUE : Refuse(ERROR_ACCESS_DENIED);
    default:
        return Refuse(ERROR_INVALID_FUNCTION);
    }
}

// The seam's functions, each with the Win32 signature of its name.

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    bool handled = false;
    HANDLE simulatedHandle = OpenSimulated(name, access, handled);
    if (handled)
        return simulatedHandle;
    return ::CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

BOOL CloseHandle(HANDLE handle) {
    if (simulated::BoundMachine()) {
        if (auto h = simulated::Remove(handle)) {
            if (h->kind == Handle::Kind::Hid)
                simulated::HidCancel(*h, ERROR_OPERATION_ABORTED);
            if (h->locked)
                simulated::BoundMachine()->UnlockVolume(h->letter, ::GetCurrentProcessId(), h->id);
            return TRUE;
        }
    }
    return ::CloseHandle(handle);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
    if (auto h = simulated::Find(device))
        return VolumeControl(*h, code, in, inSize, out, outSize, returned);
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    if (auto h = simulated::Find(file)) {
        if (h->kind == Handle::Kind::Hid)
            return simulated::HidRead(*h, buffer, size, read, overlapped, nullptr);
        if (read)
            *read = 0;
        if (h->kind != Handle::Kind::File)
            return Refuse(ERROR_INVALID_FUNCTION);
        if (!Present(*h))
            return Refuse(ERROR_DEV_NOT_EXIST);
        size_t n =
            std::min<size_t>(size, h->content.size() - std::min(h->position, h->content.size()));
        std::memcpy(buffer, h->content.data() + h->position, n);
        h->position += n;
        if (read)
            *read = DWORD(n);
        return TRUE;
    }
    return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL ReadFileEx(HANDLE file, LPVOID buffer, DWORD size, LPOVERLAPPED overlapped,
                LPOVERLAPPED_COMPLETION_ROUTINE completion) {
    if (auto h = simulated::Find(file)) {
        if (h->kind != Handle::Kind::Hid || !overlapped || !completion)
            return Refuse(ERROR_INVALID_FUNCTION);
        return simulated::HidRead(*h, buffer, size, nullptr, overlapped, completion);
    }
    return ::ReadFileEx(file, buffer, size, overlapped, completion);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (auto h = simulated::Find(file)) {
        if (h->kind == Handle::Kind::Hid)
            return simulated::HidWrite(*h, buffer, size, written);
        if (written)
            *written = 0;
        return Refuse(h->kind == Handle::Kind::File ? ERROR_ACCESS_DENIED : ERROR_INVALID_FUNCTION);
    }
    return ::WriteFile(file, buffer, size, written, overlapped);
}

BOOL CancelIo(HANDLE file) {
    if (auto h = simulated::Find(file)) {
        if (h->kind == Handle::Kind::Hid)
            simulated::HidCancel(*h, ERROR_OPERATION_ABORTED);
        return TRUE;
    }
    return ::CancelIo(file);
}

UINT GetDriveTypeA(LPCSTR root) {
    if (simulated::BoundMachine() && IsRoot(root)) {
        simulator::BusState bus;
        const simulator::BusEntry* entry = nullptr;
        simulator::Volume volume;
        if (simulated::VolumeOf(root, entry, volume, bus))
            return volume.cdrom ? DRIVE_CDROM : DRIVE_REMOVABLE;
        if (simulated::IsFormerLetter(root[0], bus))
            return DRIVE_NO_ROOT_DIR;
    }
    return ::GetDriveTypeA(root);
}

DWORD GetLogicalDrives() {
    DWORD mask = ::GetLogicalDrives();
    if (simulator::Machine* machine = simulated::BoundMachine()) {
        const simulator::BusState bus = machine->Bus();
        mask |= bus.Mask() & ~simulated::LeavingLetters(bus);
    }
    return mask;
}

DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer) {
    if (!simulated::BoundMachine())
        return ::GetLogicalDriveStringsA(size, buffer);
    DWORD mask = GetLogicalDrives();
    std::string roots;
    for (int i = 0; i < 26; ++i) {
        if (mask & (1u << i)) {
            roots += char('A' + i);
            roots += ":\\";
            roots += '\0';
        }
    }
    if (size < roots.size() + 1 || !buffer)
        return DWORD(roots.size() + 1);
    std::memcpy(buffer, roots.data(), roots.size());
    buffer[roots.size()] = 0;
    return DWORD(roots.size());
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    simulator::BusState bus;
    const simulator::BusEntry* entry = nullptr;
    simulator::Volume volume;
    if (!simulated::BoundMachine() || !IsRoot(root) ||
        !simulated::VolumeOf(root, entry, volume, bus)) {
        if (simulated::BoundMachine() && IsRoot(root) && simulated::IsFormerLetter(root[0], bus))
            return Refuse(ERROR_PATH_NOT_FOUND);
        return ::GetVolumeInformationA(root, volumeName, volumeNameSize, serialNumber,
                                       maxComponentLength, fileSystemFlags, fileSystemName,
                                       fileSystemNameSize);
    }
    simulator::Device device = DeviceOf(entry->serial);
    uint32_t serial = 0;
    std::string fileSystem, label;
    if (volume.cdrom) {
        if (!device.Ready())
            return Refuse(ERROR_NOT_READY);
        serial = CdSerial(entry->serial);
        fileSystem = "CDFS";
        label = "STASHDRIVE";
    } else if (!device.Ready()) {
        return Refuse(ERROR_NOT_READY);
    } else if (!device.VolumeInformation(serial, fileSystem, label)) {
        return Refuse(ERROR_UNRECOGNIZED_VOLUME);
    }
    auto copy = [](LPSTR target, DWORD size, const std::string& text) {
        if (!target || size == 0)
            return true;
        if (text.size() + 1 > size)
            return false;
        std::memcpy(target, text.c_str(), text.size() + 1);
        return true;
    };
    if (!copy(volumeName, volumeNameSize, label) ||
        !copy(fileSystemName, fileSystemNameSize, fileSystem))
        return Refuse(ERROR_BAD_LENGTH);
    if (serialNumber)
        *serialNumber = serial;
    if (maxComponentLength)
        *maxComponentLength = 255;
    if (fileSystemFlags)
        *fileSystemFlags = volume.cdrom ? FILE_READ_ONLY_VOLUME : 0;
    return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    std::string directory = SimulatedCurrentDirectory();
    if (directory.empty())
        return ::GetCurrentDirectoryA(size, buffer);
    if (buffer == nullptr || size <= directory.size())
        return DWORD(directory.size() + 1);
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return DWORD(directory.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    simulator::BusState bus;
    const simulator::BusEntry* entry = nullptr;
    simulator::Volume volume;
    if (simulated::BoundMachine() && path && path[0] && path[1] == ':' &&
        simulated::VolumeOf(path, entry, volume, bus)) {
        SimulatedDirectory& directory = Directory();
        std::lock_guard<std::mutex> guard(directory.lock);
        directory.path = path;
        return TRUE;
    }
    if (!::SetCurrentDirectoryA(path))
        return FALSE;
    SimulatedDirectory& directory = Directory();
    std::lock_guard<std::mutex> guard(directory.lock);
    directory.path.clear();
    return TRUE;
}

int access(const char* path, int mode) {
    simulator::BusState bus;
    const simulator::BusEntry* entry = nullptr;
    simulator::Volume volume;
    if (!simulated::BoundMachine() || !simulated::VolumeOf(path, entry, volume, bus)) {
        if (simulated::BoundMachine() && path && path[0] && path[1] == ':' &&
            simulated::IsFormerLetter(path[0], bus)) {
            errno = ENOENT;
            return -1;
        }
        return ::_access(path, mode);
    }
    if (!DeviceOf(entry->serial).Ready()) {
        errno = EACCES;
        return -1;
    }
    if (!IsRoot(path) && !(volume.cdrom && SameFile(path, "serial"))) {
        errno = ENOENT;
        return -1;
    }
    if (volume.cdrom && (mode & 2)) {
        errno = EACCES;
        return -1;
    }
    return 0;
}

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (simulated::BoundMachine()) {
        if (HDEVNOTIFY ours = simulated::Register(recipient, filter, flags))
            return ours; // device-interface notifications come from the simulator
    }
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY notification) {
    if (simulated::Unregister(notification))
        return TRUE;
    return ::UnregisterDeviceNotification(notification);
}

HMODULE LoadLibraryA(LPCSTR name) {
    bool handled = false;
    HMODULE module = simulated::LoadAspi(name, handled);
    return handled ? module : ::LoadLibraryA(name);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    bool handled = false;
    FARPROC proc = simulated::AspiProc(module, name, handled);
    return handled ? proc : ::GetProcAddress(module, name);
}

BOOL FreeLibrary(HMODULE module) {
    return simulated::FreeAspi(module) || ::FreeLibrary(module);
}

} // namespace

void FillDeviceCalls(simulation::Table& table) {
    table.CreateFileA = CreateFileA;
    table.CloseHandle = CloseHandle;
    table.DeviceIoControl = DeviceIoControl;
    table.ReadFile = ReadFile;
    table.ReadFileEx = ReadFileEx;
    table.WriteFile = WriteFile;
    table.CancelIo = CancelIo;
    table.GetDriveTypeA = GetDriveTypeA;
    table.GetLogicalDriveStringsA = GetLogicalDriveStringsA;
    table.GetLogicalDrives = GetLogicalDrives;
    table.GetVolumeInformationA = GetVolumeInformationA;
    table.GetCurrentDirectoryA = GetCurrentDirectoryA;
    table.SetCurrentDirectoryA = SetCurrentDirectoryA;
    table.access = access;
    table.RegisterDeviceNotificationA = RegisterDeviceNotificationA;
    table.UnregisterDeviceNotification = UnregisterDeviceNotification;
    table.LoadLibraryA = LoadLibraryA;
    table.GetProcAddress = GetProcAddress;
    table.FreeLibrary = FreeLibrary;
}

} // namespace platform::simulated
