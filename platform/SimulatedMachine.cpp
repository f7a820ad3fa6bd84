#include "platform/SimulatedMachine.h"

#include <dbt.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/Clock.h"
#include "platform/SimulatedHid.h"
#include "platform/SimulatedNotifications.h"
#include "platform/WineDriveShared.h"
#include "simulator/Device.h"
#include "simulator/Registry.h"

namespace platform::simulated {
namespace {

// How often each bound process looks at the bus (device clock).
constexpr DWORD kPollMs = 100;

struct HandleTable {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<Handle>> handles;
    uint32_t nextId = 1;
};

HandleTable& Table() {
    static auto* table = new HandleTable; // outlives every static destructor
    return *table;
}

struct VolumeKey {
    std::string serial;
    uint64_t generation;
    bool cdrom;
    bool operator==(const VolumeKey&) const = default;
};

using VolumeView = std::map<char, VolumeKey>;

DWORD Bit(char letter) {
    return 1u << (letter - 'A');
}

// Letters whose volumes' removals the watcher is announcing, with the device that left each.
// As on Windows, a letter leaves the drive table before its removal is broadcast and joins it
// again only just before the arrival of the volume that holds it now, so a handler of the
// removal never sees the same device's volume that returned while the removal was on its
// way. Another device plugged on the letter meanwhile is seen at once.
struct LeavingLetters {
    std::mutex lock;
    std::map<char, std::string> serials;
};

LeavingLetters& Leaving() {
    static auto* leaving = new LeavingLetters; // outlives every static destructor
    return *leaving;
}

void SetLeaving(std::map<char, std::string> serials) {
    std::lock_guard<std::mutex> hold(Leaving().lock);
    Leaving().serials = std::move(serials);
}

void Returned(char letter) {
    std::lock_guard<std::mutex> hold(Leaving().lock);
    Leaving().serials.erase(letter);
}

bool IsLeaving(char letter, const std::string& serial) {
    std::lock_guard<std::mutex> hold(Leaving().lock);
    auto it = Leaving().serials.find(letter);
    return it != Leaving().serials.end() && it->second == serial;
}

VolumeView ViewOf(const simulator::BusState& bus) {
    VolumeView view;
    for (const simulator::BusEntry& e : bus.entries) {
        if (!e.attached)
            continue;
        for (const simulator::Volume& v : e.Volumes())
            view[v.letter] = {e.serial, e.generation, v.cdrom};
    }
    return view;
}

BOOL CALLBACK SendToWindow(HWND window, LPARAM parameter) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != ::GetCurrentProcessId())
        return TRUE;
    auto* message = reinterpret_cast<std::pair<WPARAM, DEV_BROADCAST_VOLUME*>*>(parameter);
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(window, WM_DEVICECHANGE, message->first,
                          reinterpret_cast<LPARAM>(message->second), SMTO_ABORTIFHUNG, 5000,
                          &result);
    return TRUE;
}

// One broadcast per volume, as Windows sends them, to this process's top-level windows.
void Broadcast(WPARAM event, char letter) {
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << (letter - 'A');
    std::pair<WPARAM, DEV_BROADCAST_VOLUME*> message(event, &volume);
    ::EnumWindows(SendToWindow, reinterpret_cast<LPARAM>(&message));
}

using InterfaceView = std::map<std::string, VolumeKey>; // HID interface path

InterfaceView InterfacesOf() {
    InterfaceView view;
    for (const HidInterface& i : HidInterfaces())
        view[i.path] = {i.serial, i.generation};
    return view;
}

// The pop-ups of a leave-and-return command, raised by the process that sent it, once per
// departure and once per return, also when this process looked at the bus too rarely to see
// the device away.
class Popups {
public:
    explicit Popups(const simulator::BusState& bus) {
        for (const simulator::BusEntry& e : bus.entries)
            departed_[e.serial] = returned_[e.serial] = e.generation;
    }

    void Raise(const simulator::BusState& bus, const simulator::MachineConfig& config) {
        for (const simulator::BusEntry& e : bus.entries) {
            if (e.leftBy != ::GetCurrentProcessId())
                continue;
            // The arrival that left: the present one while away, the one before after a return.
            uint64_t left = !e.attached && e.returnAt != 0 ? e.generation
                            : e.attached && e.reentry      ? e.generation - 1
                                                           : 0;
            if (left && departed_[e.serial] < left) {
                departed_[e.serial] = left;
                if (config.popupUnsafe != "off")
                    RaisePopup("Unsafe Removal of Device", config.popupUnsafe, false,
                               config.popupDelayMs);
            }
            if (e.attached && e.reentry && returned_[e.serial] < e.generation) {
                returned_[e.serial] = e.generation;
                if (config.popupSettings != "off")
                    RaisePopup("System Settings Change", config.popupSettings, true,
                               config.popupDelayMs);
                if (config.popupWizard != "off")
                    RaisePopup("Found New Hardware Wizard", config.popupWizard, false,
                               config.popupDelayMs);
            }
        }
    }

private:
    std::map<std::string, uint64_t> departed_, returned_;
};

// The disk volumes shown as Wine drives (machine setting wine-drives): made at the arrival,
// before the broadcast; written back and removed at the removal. The drives are the
// machine's, shared with its other bound processes (winedrive::SharedDrive).
class WineDrives {
public:
    explicit WineDrives(simulator::Machine& machine) : machine_(machine) {}

    void Arrive(char letter, const VolumeKey& key) {
        if (key.cdrom || !machine_.Config().wineDrives)
            return;
        if (winedrive::SharedDrive(machine_, key.serial).Arrive(letter, key.generation))
            shown_[letter] = key;
        else
            ::OutputDebugStringA("the simulated volume could not be made a Wine drive\n");
    }

    // A change of side or a format of a volume under its drive.
    void Follow() {
        for (const auto& [letter, key] : shown_) {
            if (!winedrive::SharedDrive(machine_, key.serial).Follow())
                ::OutputDebugStringA("the Wine drive could not follow its device\n");
        }
    }

    void Leave(char letter) {
        auto it = shown_.find(letter);
        if (it == shown_.end())
            return;
        if (!winedrive::SharedDrive(machine_, it->second.serial)
                 .Leave(letter, it->second.generation))
            ::OutputDebugStringA("the Wine drive's files could not be written back\n");
        shown_.erase(it);
    }

private:
    simulator::Machine& machine_;
    std::map<char, VolumeKey> shown_;
};

// The watcher ends when the process starts to exit, before the static objects go: a watcher
// still at work while the process tore itself down has run out of its stack in the exit and
// turned a passed run's exit status into 1.
constexpr DWORD kStopWaitMs = 10000;

struct Watcher {
    HANDLE stop = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
};

Watcher& TheWatcher() {
    static auto* watcher = new Watcher; // outlives every static destructor
    return *watcher;
}

void StopWatcher() {
    Watcher& watcher = TheWatcher();
    ::SetEvent(watcher.stop);
    platform::WaitForSingleObject(watcher.thread, kStopWaitMs);
}

DWORD WINAPI Watch(LPVOID parameter) {
    auto* machine = static_cast<simulator::Machine*>(parameter);
    simulator::BusState bus = machine->Bus();
    simulator::SyncRegistry(*machine);
    Popups popups(bus);
    VolumeView last = ViewOf(bus);
    InterfaceView lastInterfaces = InterfacesOf();
    WineDrives drives(*machine);
    for (const auto& [letter, key] : last)
        drives.Arrive(letter, key);
    while (platform::WaitForSingleObject(TheWatcher().stop, kPollMs) == WAIT_TIMEOUT) {
        simulator::BusState nowBus = machine->Bus();
        VolumeView now = ViewOf(nowBus);
        InterfaceView interfaces = InterfacesOf();
        popups.Raise(nowBus, machine->Config());
        drives.Follow();
        if (now == last && interfaces == lastInterfaces)
            continue;
        simulator::SyncRegistry(*machine); // the entries stand before the broadcasts
        std::map<char, std::string> leaving;
        for (const auto& [letter, key] : last) {
            auto it = now.find(letter);
            if (it == now.end() || !(it->second == key))
                leaving[letter] = key.serial;
        }
        SetLeaving(leaving);
        for (const auto& [letter, key] : last) {
            if (leaving.count(letter)) {
                drives.Leave(letter);
                Broadcast(DBT_DEVICEREMOVECOMPLETE, letter);
            }
        }
        for (const auto& [path, key] : lastInterfaces) {
            auto it = interfaces.find(path);
            if (it == interfaces.end() || !(it->second == key)) {
                HidGone(key.serial);
                NotifyInterface(DBT_DEVICEREMOVECOMPLETE, path);
            }
        }
        for (const auto& [letter, key] : now) {
            auto it = last.find(letter);
            if (it == last.end() || !(it->second == key)) {
                Returned(letter);
                drives.Arrive(letter, key);
                Broadcast(DBT_DEVICEARRIVAL, letter);
            }
        }
        SetLeaving({});
        for (const auto& [path, key] : interfaces) {
            auto it = lastInterfaces.find(path);
            if (it == lastInterfaces.end() || !(it->second == key))
                NotifyInterface(DBT_DEVICEARRIVAL, path);
        }
        last = std::move(now);
        lastInterfaces = std::move(interfaces);
    }
    return 0;
}

// The clock speed that TESSARY_CLOCK_SPEED asks for (1 to 1000), or 0.
unsigned SpeedFromEnvironment() {
    char text[16] = {};
    DWORD n = ::GetEnvironmentVariableA("TESSARY_CLOCK_SPEED", text, sizeof text);
    if (n == 0 || n >= sizeof text)
        return 0;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    return (*end == 0 && value >= 1 && value <= 1000) ? unsigned(value) : 0;
}

// Names a thread of the simulator, so that a look at the process from outside (the app
// benchmark reads each thread's time in /proc) tells it from the program's threads. Only where
// the system names threads.
void NameThread(HANDLE thread, const wchar_t* name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    auto describe = reinterpret_cast<Describe>(
        reinterpret_cast<void*>(kernel ? ::GetProcAddress(kernel, "SetThreadDescription") : nullptr));
    if (describe)
        describe(thread, name);
}

// The watcher names itself: a name given from another thread before the new one runs is lost.
DWORD WINAPI NamedWatch(LPVOID parameter) {
    NameThread(::GetCurrentThread(), L"sim-watcher");
    return Watch(parameter);
}

simulator::Machine* BindMachine() {
    char folder[MAX_PATH] = {};
    DWORD n = ::GetEnvironmentVariableA("TESSARY_SIMULATOR", folder, sizeof folder);
    if (n == 0 || n >= sizeof folder)
        return nullptr;
    auto* machine = new simulator::Machine(folder);
    if (!machine->Exists()) {
        ::OutputDebugStringA("TESSARY_SIMULATOR names no simulated machine\n");
        delete machine;
        return nullptr;
    }
    unsigned speed = SpeedFromEnvironment();
    if (speed || machine->Speed())
        platform::SetClockSpeed(speed ? speed : machine->Speed());
    winedrive::KeepDrivesInStep();
    Watcher& watcher = TheWatcher();
    watcher.thread = ::CreateThread(nullptr, 0, NamedWatch, machine, 0, nullptr);
    return machine;
}

} // namespace

simulator::Machine* BoundMachine() {
    static simulator::Machine* machine = BindMachine();
    return machine;
}

bool Bind(const ClockFunctions* clock) {
    if (clock)
        platform::FollowClock(*clock);
    return BoundMachine() != nullptr;
}

void Unbind() {
    if (TheWatcher().thread)
        StopWatcher();
}

std::shared_ptr<Handle> Find(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.handles.find(handle);
    return it == table.handles.end() ? nullptr : it->second;
}

HANDLE Add(std::shared_ptr<Handle> handle) {
    // A real (unnamed event) handle, so that its value never collides with a Win32 one.
    HANDLE value = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!value)
        return INVALID_HANDLE_VALUE;
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    handle->id = table.nextId++;
    handle->value = value;
    table.handles[value] = std::move(handle);
    return value;
}

std::vector<std::shared_ptr<Handle>> Handles() {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<std::shared_ptr<Handle>> all;
    for (const auto& [value, h] : table.handles)
        all.push_back(h);
    return all;
}

simulator::MachineConfig BoundConfig() {
    simulator::Machine* machine = BoundMachine();
    return machine ? machine->Config() : simulator::MachineConfig();
}

std::shared_ptr<Handle> Remove(HANDLE handle) {
    HandleTable& table = Table();
    std::shared_ptr<Handle> removed;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.handles.find(handle);
        if (it == table.handles.end())
            return nullptr;
        removed = it->second;
        table.handles.erase(it);
    }
    ::CloseHandle(handle);
    return removed;
}

DWORD LeavingLetters(const simulator::BusState& bus) {
    DWORD mask = 0;
    for (const simulator::BusEntry& e : bus.entries) {
        if (!e.attached)
            continue;
        for (const simulator::Volume& v : e.Volumes()) {
            if (IsLeaving(v.letter, e.serial))
                mask |= Bit(v.letter);
        }
    }
    return mask;
}

bool VolumeOf(const char* path, const simulator::BusEntry*& entry, simulator::Volume& volume,
              simulator::BusState& bus) {
    simulator::Machine* machine = BoundMachine();
    if (!machine || !path || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return false;
    char letter = char(std::toupper(static_cast<unsigned char>(path[0])));
    bus = machine->Bus();
    entry = bus.Owner(letter);
    if (entry && IsLeaving(letter, entry->serial))
        entry = nullptr;
    if (!entry)
        return false;
    for (const simulator::Volume& v : entry->Volumes()) {
        if (v.letter == letter) {
            volume = v;
            return true;
        }
    }
    return false;
}

bool IsFormerLetter(char letter, const simulator::BusState& bus) {
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z' || (::GetLogicalDrives() & (1u << (letter - 'A'))))
        return false;
    for (const simulator::BusEntry& e : bus.entries) {
        if (e.letters.find(letter) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace platform::simulated
