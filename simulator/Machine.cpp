#include "simulator/Machine.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "simulator/Device.h"
#include "simulator/DriveLetters.h"
#include "simulator/VolumeFormat.h"

namespace simulator {
namespace {

const char kFormat[] = "tessary-machine-1";
constexpr int kBusChangesSlot = 0; // changes of bus.ini, in bus.lock

// A process handle becomes signalled when its process ends, so a zero wait that times out means it
// still runs. A pid that cannot be opened counts as ended.
bool ProcessAlive(DWORD pid) {
    if (pid == ::GetCurrentProcessId())
        return true;
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    bool alive = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return alive;
}

// Windows 98 first edition and Windows 2000 before Service Pack 3 show a new device as its
// CD-ROM volume first, until the swap to disk; elsewhere (98 SE included) it is a removable
// disk, with its CD-ROM volume beside it when its flags make the host count two arrivals.
std::string Presentation(const DeviceConfig& config, const std::string& windows) {
    if (config.presentation == "cd")
        return "CD";
    if (config.presentation == "disk")
        return "DISK";
    if (config.presentation == "cd+disk")
        return "CD+DISK";
    // With no presentation forced by the device, the Windows played decides; "win98se" and
    // "win2k-sp3" are names of their own and so fall through to the arrival count.
    if (windows == "win98" || windows == "win2k")
        return "CD";
    return config.CountsTwoArrivals() ? "CD+DISK" : "DISK";
}

// Empty or non-numeric text gives 0, which the leave and return fields read as "nothing pending".
int64_t Field64(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

const char* const kEntryKeys[] = {"attached", "by",   "gen",    "pres",   "letters",
                                  "reentry",  "arrived", "leave", "return", "returnas"};

// What is wrong with one line of bus.ini, or empty.
std::string LineProblem(const std::string& line) {
    std::istringstream words(line);
    std::string kind, serial, word;
    words >> kind;
    if (kind == "lock") {
        std::string letter;
        unsigned long long pid = 0, handle = 0;
        return words >> letter >> pid >> handle && letter.size() == 1 && !(words >> word)
                   ? ""
                   : "not a lock line";
    }
    if (kind != "device")
        return "neither a device nor a lock line";
    if (!(words >> serial) || serial.size() != 16)
        return "no 16-character serial";
    while (words >> word) {
        std::string key = word.substr(0, word.find('='));
        if (word.find('=') == std::string::npos ||
            std::find(std::begin(kEntryKeys), std::end(kEntryKeys), key) == std::end(kEntryKeys))
            return "'" + word + "' is no field of a device";
    }
    return "";
}

} // namespace

std::vector<std::string> Machine::DeviceFolders() const {
    std::vector<std::string> serials;
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((folder_ + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return serials;
    do {
        std::string name = entry.cFileName;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != ".." &&
            FileExists(DeviceFolder(name) + "\\device.ini"))
            serials.push_back(name);
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    std::sort(serials.begin(), serials.end());
    return serials;
}

std::string Machine::BusProblem() const {
    std::string text;
    if (!ReadText(BusPath(), text))
        return "bus.ini cannot be read";
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string problem = line.empty() ? "" : LineProblem(line);
        if (!problem.empty())
            return "line " + std::to_string(number) + " of bus.ini (" + line.substr(0, 40) +
                   ") is damaged: " + problem;
    }
    BusState bus = ReadBus();
    std::string missing, gone;
    for (const std::string& serial : DeviceFolders()) {
        if (!bus.Find(serial))
            missing += " " + serial;
    }
    for (const BusEntry& e : bus.entries) {
        if (!FileExists(DeviceFolder(e.serial) + "\\device.ini"))
            gone += " " + e.serial;
    }
    if (!missing.empty())
        return "bus.ini does not list the devices of the folders" + missing;
    if (!gone.empty())
        return "bus.ini lists devices without a folder:" + gone;
    return "";
}

bool Machine::RebuildBus(std::string& error) {
    FileLock lock(LockPath());
    BusState bus = ReadBus(); // the lines that still read as entries
    std::erase_if(bus.entries, [&](const BusEntry& e) {
        return !FileExists(DeviceFolder(e.serial) + "\\device.ini");
    });
    for (const std::string& serial : DeviceFolders()) {
        if (bus.Find(serial))
            continue;
        // Unplugged; its arrivals counted on from the last one its state knows, so that no
        // handle of an earlier arrival reaches it.
        Settings state;
        ReadSettings(DeviceFolder(serial) + "\\state.ini", state);
        BusEntry entry;
        entry.serial = serial;
        entry.generation = uint64_t(Field64(state["generation"]));
        bus.entries.push_back(entry);
    }
    if (!WriteBus(bus)) {
        error = "cannot write the bus";
        return false;
    }
    return true;
}

// The bus entry of a serial, or null with the error said.
BusEntry* Machine::EntryOf(BusState& bus, const std::string& serial, std::string& error) const {
    BusEntry* entry = bus.Find(serial);
    if (entry)
        return entry;
    error = "no device with the serial " + serial;
    if (FileExists(DeviceFolder(serial) + "\\device.ini"))
        error += " on the bus, though its folder is there: " + BusProblem() +
                 "; 'stashsim rebuild-bus' makes bus.ini again from the device folders";
    return nullptr;
}

// Pairs the letters with the volumes in order, CD first: "CD+DISK" with letters "EF" gives E as
// the CD-ROM and F as the disk. Letters outlast a departure, so an unplugged device still lists
// volumes here; test attached as well.
std::vector<Volume> BusEntry::Volumes() const {
    std::vector<Volume> volumes;
    bool cd = presentation == "CD" || presentation == "CD+DISK";
    bool disk = presentation == "DISK" || presentation == "CD+DISK";
    size_t next = 0;
    if (cd && next < letters.size())
        volumes.push_back({letters[next++], true});
    if (disk && next < letters.size())
        volumes.push_back({letters[next++], false});
    return volumes;
}

BusEntry* BusState::Find(const std::string& serial) {
    for (BusEntry& e : entries) {
        if (e.serial == serial)
            return &e;
    }
    return nullptr;
}

const BusEntry* BusState::Find(const std::string& serial) const {
    return const_cast<BusState*>(this)->Find(serial);
}

const BusEntry* BusState::Owner(char letter) const {
    letter = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const BusEntry& e : entries) {
        // The attached test matters because a device that left keeps its letters, and another
        // device may have taken them since.
        if (e.attached && e.letters.find(letter) != std::string::npos)
            return &e;
    }
    return nullptr;
}

DWORD BusState::Mask() const {
    DWORD mask = 0;
    for (const BusEntry& e : entries) {
        if (!e.attached)
            continue;
        // Bit 0 stands for A, so a device on E adds 0x10. Letters must be upper-case A to Z, or
        // the shift leaves the mask.
        for (char l : e.letters)
            mask |= 1u << (l - 'A');
    }
    return mask;
}

bool Machine::Create(const std::string& folder, unsigned speed, std::string& error) {
    if (FileExists(folder + "\\machine.ini")) {
        error = "a machine exists already in " + folder;
        return false;
    }
    if (!MakeFolder(folder)) {
        error = "cannot create the folder " + folder;
        return false;
    }
    Settings settings = {{"format", kFormat}};
    if (speed)
        settings["speed"] = std::to_string(speed);
    // machine.ini goes last because its presence is what marks a machine as existing: if bus.ini
    // cannot be written, Create can be tried again on the same folder.
    if (!WriteText(folder + "\\bus.ini", "") ||
        !WriteSettings(folder + "\\machine.ini", settings)) {
        error = "cannot write the machine's files in " + folder;
        return false;
    }
    return true;
}

bool Machine::Exists() const {
    Settings settings;
    return ReadSettings(folder_ + "\\machine.ini", settings) && settings["format"] == kFormat;
}

unsigned Machine::Speed() const {
    return Config().speed;
}

MachineConfig Machine::Config() const {
    Settings settings;
    // The result is ignored on purpose of the fallback: without a readable file the settings stay
    // empty and FromSettings supplies the defaults.
    ReadSettings(folder_ + "\\machine.ini", settings);
    return MachineConfig::FromSettings(settings);
}

bool Machine::WriteConfig(const MachineConfig& config) {
    FileLock lock(LockPath());
    Settings settings = config.ToSettings();
    // MachineConfig does not carry the format mark, and the file is replaced as a whole; without
    // this line Exists would deny the machine from then on.
    settings["format"] = kFormat;
    return WriteSettings(folder_ + "\\machine.ini", settings);
}

bool Machine::AddDevice(const DeviceConfig& config, std::string& error) {
    error = config.Problem();
    if (!error.empty())
        return false;
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    // A folder alone is enough to refuse the serial, so files already lying there are not
    // overwritten.
    if (bus.Find(config.serial) || FolderExists(DeviceFolder(config.serial))) {
        error = "a device with the serial " + config.serial + " exists already";
        return false;
    }
    std::string folder = DeviceFolder(config.serial);
    if (!MakeFolder(folder) || !WriteFactoryDevice(config) ||
        !WriteText(folder + "\\transcript.log", "")) {
        error = "cannot write the device's files in " + folder;
        return false;
    }
    // The bus entry is added only after the files are written, so a failure above leaves no device
    // on the bus without its media. The new entry is detached, with no letters and no presentation
    // until its first arrival.
    BusEntry entry;
    entry.serial = config.serial;
    bus.entries.push_back(entry);
    return WriteBus(bus) || (error = "cannot write the bus", false);
}

// A base-31 hash over the serial's characters, wrapping at 32 bits, so a serial gives the same
// number on each run. For the serial "1" it is 0x5A5A0000 * 31 + 0x31, which wraps to 0xF0E60031.
uint32_t Machine::FactoryVolumeSerial(const std::string& serial) {
    uint32_t volumeSerial = 0x5A5A0000u;
    for (char ch : serial)
        volumeSerial = volumeSerial * 31 + uint8_t(ch);
    return volumeSerial;
}

bool Machine::WriteFactoryDevice(const DeviceConfig& config) const {
    std::string folder = DeviceFolder(config.serial);
    SectorImage publicArea(folder + "\\public.img"), secureArea(folder + "\\secure.img");
    SectorImage pages(folder + "\\hidden.img");
    bool ok = FormatVolume(publicArea, config.totalSectors, FactoryVolumeSerial(config.serial)) &&
              secureArea.Recreate(0) && pages.Recreate(config.PageCount()) &&
              WriteSettings(folder + "\\device.ini", config.ToSettings()) &&
              WriteSettings(folder + "\\state.ini", DeviceState().ToSettings());
    Device::NoteFilesReplaced(folder);
    return ok;
}

std::vector<std::string> Machine::DeviceSerials() const {
    std::vector<std::string> serials;
    for (const BusEntry& e : ReadBus().entries)
        serials.push_back(e.serial);
    return serials;
}

// Parses what WriteBus wrote, word by word. Missing keys keep the BusEntry defaults and unknown
// keys are passed over, so the order of the pairs does not matter. An unreadable file gives an
// empty bus.
BusState Machine::ReadBus() const {
    BusState bus;
    std::string text;
    ReadText(BusPath(), text);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "lock") {
            VolumeLock lock;
            std::string letter;
            words >> letter >> lock.pid >> lock.handle;
            if (letter.size() == 1) {
                lock.letter = letter[0];
                bus.locks.push_back(lock);
            }
            continue;
        }
        // Lines of another kind are dropped here, and the next WriteBus removes them from the
        // file.
        if (kind != "device")
            continue;
        BusEntry e;
        words >> e.serial;
        std::string word;
        while (words >> word) {
            size_t eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (value == "-")
                value.clear();
            if (key == "attached")
                e.attached = value == "1";
            else if (key == "by")
                e.leftBy = DWORD(Field64(value));
            else if (key == "gen")
                e.generation = uint64_t(Field64(value));
            else if (key == "pres")
                e.presentation = value;
            else if (key == "letters")
                e.letters = value;
            else if (key == "reentry")
                e.reentry = value == "1";
            else if (key == "arrived")
                e.arrivedAt = Field64(value);
            else if (key == "leave")
                e.leaveAt = Field64(value);
            else if (key == "return")
                e.returnAt = Field64(value);
            else if (key == "returnas")
                e.returnAs = value;
        }
        if (!e.serial.empty())
            bus.entries.push_back(e);
    }
    return bus;
}

bool Machine::WriteBus(const BusState& bus) const {
    std::ostringstream text;
    auto dash = [](const std::string& v) { return v.empty() ? std::string("-") : v; };
    for (const BusEntry& e : bus.entries) {
        text << "device " << e.serial << " attached=" << (e.attached ? 1 : 0)
             << " gen=" << e.generation << " pres=" << dash(e.presentation)
             << " letters=" << dash(e.letters) << " reentry=" << (e.reentry ? 1 : 0)
             << " arrived=" << e.arrivedAt << " leave=" << e.leaveAt << " return=" << e.returnAt
             << " returnas=" << dash(e.returnAs) << " by=" << e.leftBy << "\n";
    }
    for (const VolumeLock& l : bus.locks) {
        text << "lock " << l.letter << " " << l.pid << " " << l.handle << "\n";
    }
    bool ok = WriteText(BusPath(), text.str());
    SetLockedNumber(LockPath(), kBusChangesSlot, LockedNumber(LockPath(), kBusChangesSlot) + 1);
    return ok;
}

void Machine::Note(const std::string& serial, const std::string& line) const {
    AppendText(DeviceFolder(serial) + "\\transcript.log", line + "\n");
}

bool Machine::Arrive(BusState& bus, BusEntry& entry, bool reentry, int64_t now) const {
    Settings settings;
    ReadSettings(DeviceFolder(entry.serial) + "\\device.ini", settings);
    DeviceConfig config = DeviceConfig::FromSettings(settings);
    if (entry.presentation.empty())
        entry.presentation = Presentation(config, Config().Windows());
    if (reentry && !entry.returnAs.empty())
        entry.presentation = entry.returnAs;
    entry.returnAs.clear();
    size_t needed = entry.presentation == "CD+DISK" ? 2 : 1;
    // A letter that a simulated drive of a device gone from it still holds is free.
    DWORD taken = (::GetLogicalDrives() & ~StaleDriveLetters()) | bus.Mask();
    std::string letters;
    std::string preferred = !config.letters.empty() ? config.letters : entry.letters;
    for (char l : preferred) {
        if (letters.size() < needed && !(taken & (1u << (l - 'A')))) {
            letters += l;
            taken |= 1u << (l - 'A');
        }
    }
    for (char l = 'D'; l <= 'Y' && letters.size() < needed; ++l) {
        if (!(taken & (1u << (l - 'A')))) {
            letters += l;
            taken |= 1u << (l - 'A');
        }
    }
    if (letters.size() < needed)
        return false; // no room in the drive table: the device stays off the bus
    entry.letters = letters;
    entry.attached = true;
    entry.reentry = reentry;
    if (!reentry)
        entry.leftBy = 0;
    entry.arrivedAt = now;
    entry.leaveAt = 0;
    entry.returnAt = 0;
    ++entry.generation;
    Note(entry.serial, "BUS arrive " + entry.presentation + " " + letters);
    return true;
}

// Drops the locks on the device's letters, since a later volume may get the same letters. The
// letters, presentation and returnAt stay, because ApplyDue needs them for the return; a caller
// that wants no return must clear returnAt itself.
void Machine::Detach(BusState& bus, BusEntry& entry) const {
    bus.locks.erase(std::remove_if(bus.locks.begin(), bus.locks.end(),
                                   [&](const VolumeLock& l) {
                                       return entry.letters.find(l.letter) != std::string::npos;
                                   }),
                    bus.locks.end());
    entry.attached = false;
    entry.leaveAt = 0;
    Note(entry.serial, "BUS leave " + entry.presentation + " " + entry.letters);
}

bool Machine::ApplyDue(BusState& bus, int64_t now) const {
    bool changed = false;
    for (BusEntry& e : bus.entries) {
        if (e.attached && e.leaveAt > 0 && now >= e.leaveAt) {
            Detach(bus, e);
            changed = true;
        }
        // Deliberately not an "else": if nobody looked for a while, both steps fall due in one
        // pass. With leaveAt 1000, returnAt 1500 and now 2000 the device leaves and returns at
        // once, under a new generation and with arrivedAt 2000. A returnAt of -1 never passes the
        // test.
        if (!e.attached && e.returnAt > 0 && now >= e.returnAt) {
            if (!Arrive(bus, e, true, now)) {
                // Clearing the time gives up the return; otherwise it would be tried again at each
                // later look at the bus.
                e.returnAt = 0;
                Note(e.serial, "BUS no free drive letter");
            }
            changed = true;
        }
    }
    return changed;
}

namespace {

// The bus as this process read it last, valid while the bus's change count (in bus.lock) is
// the one it was read at: a command looks at the bus without opening bus.ini.
struct KeptBus {
    bool loaded = false;
    uint64_t instance = 0, changes = 0;
    BusState bus;
};

std::mutex g_keptBusLock;

} // namespace

BusState Machine::CurrentBus() const {
    static auto* table = new std::map<std::string, KeptBus>;
    const uint64_t instance = LockFileInstance(LockPath(), true);
    const uint64_t changes = LockedNumber(LockPath(), kBusChangesSlot);
    {
        std::lock_guard<std::mutex> guard(g_keptBusLock);
        KeptBus& kept = (*table)[folder_];
        if (kept.loaded && kept.instance == instance && kept.changes == changes)
            return kept.bus;
    }
    // Read after the count: a writer counts after it replaced bus.ini, so this is at least
    // as new as the count says.
    BusState bus = ReadBus();
    std::lock_guard<std::mutex> guard(g_keptBusLock);
    (*table)[folder_] = {true, instance, changes, bus};
    return bus;
}

BusState Machine::Bus() const {
    BusState bus = CurrentBus();
    int64_t now = SharedNow();
    bool due = std::any_of(bus.entries.begin(), bus.entries.end(), [&](const BusEntry& e) {
        return (e.attached && e.leaveAt > 0 && now >= e.leaveAt) ||
               (!e.attached && e.returnAt > 0 && now >= e.returnAt);
    });
    if (!due)
        return bus;
    FileLock lock(LockPath());
    bus = ReadBus();
    if (ApplyDue(bus, SharedNow()))
        WriteBus(bus);
    return bus;
}

bool Machine::Plug(const std::string& serial, std::string& error) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    // Due transitions come first, so the attached test below judges the device as it stands now
    // and not as it was last written.
    ApplyDue(bus, SharedNow());
    BusEntry* entry = EntryOf(bus, serial, error);
    if (!entry)
        return false;
    if (entry->attached) {
        error = "the device " + serial + " is plugged in already";
        return false;
    }
    if (!Arrive(bus, *entry, false, SharedNow())) {
        error = "no free drive letter for the device " + serial;
        return false;
    }
    return WriteBus(bus) || (error = "cannot write the bus", false);
}

bool Machine::Unplug(const std::string& serial, std::string& error) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    ApplyDue(bus, SharedNow());
    BusEntry* entry = EntryOf(bus, serial, error);
    if (!entry)
        return false;
    // A device that is away but has a return pending can still be unplugged, which cancels the
    // return. A returnAt of -1 counts too: Unplug then succeeds once and sets it to 0.
    if (!entry->attached && entry->returnAt == 0) {
        error = "the device " + serial + " is not plugged in";
        return false;
    }
    if (entry->attached)
        Detach(bus, *entry);
    entry->returnAt = 0;
    return WriteBus(bus) || (error = "cannot write the bus", false);
}

// Only records the plan, replacing an earlier one; the device stays attached until a later call
// finds leaveAt passed. An unknown or detached device is left alone.
void Machine::ScheduleLeave(const std::string& serial, int64_t leaveMs, int64_t returnMs,
                            const std::string& returnAs) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    BusEntry* entry = bus.Find(serial);
    if (!entry || !entry->attached)
        return;
    int64_t now = SharedNow();
    entry->leaveAt = now + std::max<int64_t>(leaveMs, 1);
    // The minimum of 1 ms keeps the return after the departure. At now 1000 with leaveMs 0 and
    // returnMs 200, the device leaves at 1001 and returns at 1201.
    entry->returnAt = returnMs < 0 ? -1 : entry->leaveAt + std::max<int64_t>(returnMs, 1);
    entry->returnAs = returnAs;
    entry->leftBy = ::GetCurrentProcessId();
    WriteBus(bus);
}

void Machine::Depart(const std::string& serial) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    BusEntry* entry = bus.Find(serial);
    if (!entry || !entry->attached)
        return;
    Detach(bus, *entry);
    // Cancels a return planned earlier, so the device stays away until it is plugged in again.
    entry->returnAt = 0;
    WriteBus(bus);
}

// Keeps at most one lock per letter. Pid and handle together name the holder, since handle values
// can repeat between processes, and asking again with the same pair succeeds.
bool Machine::LockVolume(char letter, DWORD pid, uint32_t handle) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    // A process that ended without unlocking would otherwise block the volume for good.
    std::erase_if(bus.locks, [](const VolumeLock& l) { return !ProcessAlive(l.pid); });
    for (const VolumeLock& l : bus.locks) {
        if (l.letter == letter) {
            if (l.pid == pid && l.handle == handle)
                return true;
            // The request fails, but the removal of dead locks is still saved.
            WriteBus(bus);
            return false;
        }
    }
    bus.locks.push_back({letter, pid, handle});
    return WriteBus(bus);
}

void Machine::UnlockVolume(char letter, DWORD pid, uint32_t handle) {
    FileLock lock(LockPath());
    BusState bus = ReadBus();
    size_t before = bus.locks.size();
    // Only the exact holder's lock goes. If Detach has dropped it already nothing matches, and the
    // file is not rewritten.
    std::erase_if(bus.locks, [&](const VolumeLock& l) {
        return l.letter == letter && l.pid == pid && l.handle == handle;
    });
    if (bus.locks.size() != before)
        WriteBus(bus);
}

// Reads without the lock and cleans up nothing; locks of ended processes are passed over instead.
// The process test comes last, as it is needed only for a matching foreign lock.
bool Machine::LockedByOther(char letter, DWORD pid, uint32_t handle) const {
    for (const VolumeLock& l : ReadBus().locks) {
        if (l.letter == letter && !(l.pid == pid && l.handle == handle) && ProcessAlive(l.pid))
            return true;
    }
    return false;
}

} // namespace simulator
