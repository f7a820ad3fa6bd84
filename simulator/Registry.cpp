#include "simulator/Registry.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "simulator/Device.h"
#include "simulator/DriverFile.h"
#include "simulator/Win98Driver.h"

namespace simulator {
namespace {

struct Value {
    std::string name, text;
};

// One key the device has while attached: the part kept (created non-volatile and removed
// only when empty) and the leaf (volatile) with its values.
struct Entry {
    HKEY root;
    std::string parent, leaf;
    std::vector<Value> values;
    bool present; // the device has it now
};

std::string Padded(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

std::string MeName(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    for (char& ch : t)
        ch = ch == ' ' ? '_' : char(std::toupper(static_cast<unsigned char>(ch)));
    return t;
}

std::string UsbId(const DeviceConfig& c) {
    char id[24];
    std::snprintf(id, sizeof id, "VID_%04X&PID_%04X", unsigned(c.vid), unsigned(c.pid));
    return id;
}

std::string Split(const std::string& path, std::string& leaf) {
    size_t at = path.rfind('\\');
    leaf = path.substr(at + 1);
    return path.substr(0, at);
}

// The entries of one device; letters empty when it is not attached (names only).
std::vector<Entry> EntriesOf(const DeviceConfig& c, const MachineConfig& m, int index,
                             const std::vector<Volume>& volumes) {
    std::vector<Entry> entries;
    auto letterOf = [&](bool cdrom) {
        for (const Volume& v : volumes) {
            if (v.cdrom == cdrom)
                return std::string(1, v.letter);
        }
        return std::string();
    };
    Family family = m.WindowsFamily();
    if (family == Family::Win98) {
        std::string base = m.symbolicKey == "maker" ? "Software\\Tervalink\\" : "Enum\\USB\\";
        entries.push_back({HKEY_LOCAL_MACHINE,
                           base + UsbId(c),
                           c.serial,
                           {{"SymbolicName", SymbolicName(c.serial)}},
                           !volumes.empty()});
        char number[8];
        std::snprintf(number, sizeof number, "%04d", 9000 + index);
        entries.push_back({HKEY_LOCAL_MACHINE,
                           "System\\CurrentControlSet\\Services\\Class\\USB",
                           number,
                           {{"MatchingDeviceId", "USB\\" + UsbId(c)},
                            {"DevLoader", "*IOS"},
                            {"DriverDate", "1-1-2002"},
                            {"DriverDesc", "Stashdrive USB storage driver"},
                            {"EnumName", ""},
                            {"InfPath", "STASHDRV.INF"},
                            {"InfSection", "STASHDRV"},
                            {"NTMPDriver", kDriverFile},
                            {"ProviderName", "Tervalink"}},
                           !volumes.empty()});
    }
    for (bool cdrom : {true, false}) {
        std::string letter = letterOf(cdrom);
        if (family == Family::Me) {
            entries.push_back({HKEY_LOCAL_MACHINE,
                               "Enum\\SCSI\\" + MeName(c.vendor) + "&" + MeName(c.product),
                               MeScsiKey(c, cdrom) + "0",
                               {{"CurrentDriveLetterAssignment", letter}},
                               !letter.empty()});
        } else if (family == Family::Win98) {
            std::string leaf, parent = Split("Enum\\" + HardwareKey(c, cdrom), leaf);
            entries.push_back({HKEY_LOCAL_MACHINE,
                               parent,
                               leaf,
                               {{"CurrentDriveLetterAssignment", letter}},
                               !letter.empty()});
            entries.push_back({HKEY_DYN_DATA,
                               "Config Manager\\Enum",
                               c.serial + (cdrom ? ".CD" : ".DISK"),
                               {{"HardWareKey", HardwareKey(c, cdrom)}},
                               !letter.empty()});
        }
    }
    return entries;
}

void Write(const Entry& e) {
    const bool dynamic = e.root == HKEY_DYN_DATA;
    HKEY parent = nullptr, leaf = nullptr;
    if (::RegCreateKeyExA(e.root, e.parent.c_str(), 0, nullptr,
                          dynamic ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &parent, nullptr) != ERROR_SUCCESS)
        return;
    if (::RegCreateKeyExA(parent, e.leaf.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &leaf, nullptr) == ERROR_SUCCESS) {
        for (const Value& v : e.values) {
            ::RegSetValueExA(leaf, v.name.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(v.text.c_str()),
                             DWORD(v.text.size() + 1));
        }
        ::RegCloseKey(leaf);
    }
    ::RegCloseKey(parent);
}

// A key with neither subkeys nor values.
bool IsEmptyKey(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subkeys = 0, values = 0;
    LONG result = ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                     &values, nullptr, nullptr, nullptr, nullptr);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Removes the leaf, then each part of the parent path that is left empty. Only empty keys
// are deleted: on Windows 9x RegDeleteKey takes a key's subkeys with it, which would take
// other devices' entries.
void Remove(const Entry& e) {
    std::string path = e.parent + "\\" + e.leaf;
    if (::RegDeleteKeyA(e.root, path.c_str()) != ERROR_SUCCESS)
        return;
    for (size_t at = path.rfind('\\'); at != std::string::npos; at = path.rfind('\\')) {
        path.resize(at);
        if (path == "Enum" || path == "Software" || path == "Config Manager" ||
            path == "System\\CurrentControlSet\\Services\\Class")
            break;
        if (!IsEmptyKey(e.root, path) || ::RegDeleteKeyA(e.root, path.c_str()) != ERROR_SUCCESS)
            break;
    }
}

} // namespace

std::string HardwareKey(const DeviceConfig& c, bool cdrom) {
    std::string fw = c.FirmwareText().substr(0, 4);
    return std::string(cdrom ? "SCSI\\CDROM" : "SCSI\\DISK") + "&VEN_" + Padded(c.vendor, 8) +
           "&PROD_" + Padded(c.product, 16) + "&REV_" + fw + (cdrom ? "&00" : "&000") + UsbId(c) +
           "\\" + c.serial;
}

std::string MeScsiKey(const DeviceConfig& c, bool cdrom) {
    char revision[16];
    std::snprintf(revision, sizeof revision, "%.2f", c.Version().number);
    return std::string("USBSTOR&") + (cdrom ? "CDROM" : "DISK") + "&VEN_" + MeName(c.vendor) +
           "&PROD_" + MeName(c.product) + "&REV_" + revision + "&" + c.serial + "&";
}

namespace {

// Every writer of the prefix's entries, in any process of the prefix and for any machine,
// takes this mutex: devices of one USB id share parent keys, and one writer removing a
// parent it found empty while another creates a leaf under it loses that leaf.
class RegistryLock {
public:
    RegistryLock() : mutex_(::CreateMutexA(nullptr, FALSE, "TessarySimulatedRegistry")) {
        if (mutex_)
            ::WaitForSingleObject(mutex_, INFINITE);
    }
    ~RegistryLock() {
        if (mutex_) {
            ::ReleaseMutex(mutex_);
            ::CloseHandle(mutex_);
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    HANDLE mutex_;
};

} // namespace

void SyncRegistry(const Machine& machine) {
    RegistryLock lock;
    MachineConfig m = machine.Config();
    if (m.WindowsFamily() == Family::NT)
        return;
    // The bus read under the lock: a writer never applies a look older than the last one.
    BusState bus = machine.Bus();
    if (m.WindowsFamily() == Family::Win98 && bus.Mask() != 0)
        WriteDriverFile(m.driverVersion); // the class entry names it
    int index = 0;
    for (const BusEntry& e : bus.entries) {
        DeviceConfig c;
        if (!Device(machine, e.serial).ReadConfig(c))
            continue;
        std::vector<Volume> volumes;
        if (e.attached)
            volumes = e.Volumes();
        // Written in order (what a resolver reaches last comes first), removed in reverse.
        std::vector<Entry> entries = EntriesOf(c, m, index, volumes);
        for (const Entry& entry : entries) {
            if (entry.present)
                Write(entry);
        }
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!it->present)
                Remove(*it);
        }
        ++index;
    }
}

} // namespace simulator
