#include "simulator/Device.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "simulator/Session.h"
#include "simulator/Transcript.h"
#include "simulator/VolumeFormat.h"

namespace simulator {
namespace {

// Delays of the leave-and-return commands, on the device's clock.
constexpr DWORD kLeaveAfterMs = 100;
constexpr DWORD kReturnAfterMs = 1000;

std::mutex g_observerLock;
Device::CommandObserver g_observer;
std::mutex g_volumeSyncLock;
Device::VolumeSync g_volumeSync;

// The code is little-endian in bytes 1 and 2: FF 30 01 is 0x130. The size test guards the reads.
bool IsVendor(const Request& request, int code) {
    return request.cdb.size() >= 3 && request.cdb[0] == 0xFF &&
           (request.cdb[1] | request.cdb[2] << 8) == code;
}

} // namespace

// What this process keeps of a device's files: valid while the change count in the device's
// lock file is the one it was read or written at, and the lock file the one it was opened as.
// Every change of device.ini, state.ini or faults.ini by the simulator counts; the command
// counter sits in the lock file itself.
struct DeviceFiles {
    bool loaded = false;
    uint64_t instance = 0;
    uint64_t changes = 0;
    bool configOk = false, stateOk = false;
    DeviceConfig config;
    DeviceState state;
    FaultList faults;
    std::string faultsText;
};

namespace {

constexpr int kChangesSlot = 0;  // changes of the device's files
constexpr int kSequenceSlot = 1; // commands received

std::mutex g_filesLock;

DeviceFiles& FilesOf(const std::string& folder) {
    static auto* table = new std::map<std::string, std::unique_ptr<DeviceFiles>>;
    std::lock_guard<std::mutex> guard(g_filesLock);
    auto& slot = (*table)[folder];
    if (!slot)
        slot = std::make_unique<DeviceFiles>();
    return *slot;
}

std::string FaultsTextOf(const FaultList& faults) {
    std::string text;
    for (const FaultRule& rule : const_cast<FaultList&>(faults).Rules())
        text += rule.ToLine() + "\n";
    return text;
}

// The commands that change the visible area's sectors or its layout: a host's format.
bool WritesMedia(const Request& request) {
    return (!request.cdb.empty() && request.cdb[0] == 0x2A) || IsVendor(request, 0x41);
}

} // namespace

DeviceFiles& Device::Files() const {
    DeviceFiles& files = FilesOf(folder_);
    const std::string lock = Path("device.lock");
    const uint64_t instance = LockFileInstance(lock);
    const uint64_t changes = LockedNumber(lock, kChangesSlot);
    if (files.loaded && files.instance == instance && files.changes == changes)
        return files;
    if (files.instance != instance)
        ReleaseKeptFiles(folder_); // the folder was made again: its images are others
    Settings settings;
    files.configOk = ReadSettings(Path("device.ini"), settings);
    files.config = DeviceConfig::FromSettings(settings);
    settings.clear();
    files.stateOk = ReadSettings(Path("state.ini"), settings);
    files.state = DeviceState::FromSettings(settings);
    files.faults.Load(Path("faults.ini"));
    files.faultsText = FaultsTextOf(files.faults);
    files.instance = instance;
    files.changes = changes;
    files.loaded = true;
    return files;
}

void Device::Changed(DeviceFiles& files) const {
    files.changes = LockedNumber(Path("device.lock"), kChangesSlot) + 1;
    SetLockedNumber(Path("device.lock"), kChangesSlot, files.changes);
}

void Device::NoteFilesReplaced(const std::string& folder) {
    const std::string lock = folder + "\\device.lock";
    SetLockedNumber(lock, kChangesSlot, LockedNumber(lock, kChangesSlot) + 1);
}

bool Device::SaveFaults(DeviceFiles& files, const FaultList& faults) {
    std::string text = FaultsTextOf(faults);
    if (text == files.faultsText)
        return true;
    bool ok = WriteText(Path("faults.ini"), text);
    files.faults = faults;
    files.faultsText = text;
    Changed(files);
    return ok;
}

bool Device::Exists() const {
    return FileExists(Path("device.ini"));
}

bool Device::ReadConfig(DeviceConfig& config) const {
    Settings settings;
    if (!ReadSettings(Path("device.ini"), settings))
        return false;
    config = DeviceConfig::FromSettings(settings);
    return true;
}

bool Device::WriteConfig(const DeviceConfig& config) {
    FileLock lock(Path("device.lock"));
    DeviceFiles& files = Files();
    bool ok = WriteSettings(Path("device.ini"), config.ToSettings());
    files.config = config;
    files.configOk = ok;
    Changed(files);
    return ok;
}

// The settings that shape the media: the areas' sizes and the hidden-page count.
static bool SameMedia(const DeviceConfig& a, const DeviceConfig& b) {
    return a.totalSectors == b.totalSectors && a.unitSectors == b.unitSectors &&
           a.firmware == b.firmware;
}

bool Device::Reconfigure(const DeviceConfig& changed, std::string& error) {
    FileLock lock(Path("device.lock"));
    DeviceConfig config;
    error = changed.Problem();
    // A serial other than this device's is refused, since the rebuild below is told only the new
    // settings and would go by their serial.
    if (error.empty() && (!ReadConfig(config) || changed.serial != serial_))
        error = "cannot read the device " + serial_;
    if (!error.empty())
        return false;
    if (SameMedia(config, changed)) {
        return WriteConfig(changed) || (error = "cannot write the device " + serial_, false);
    }
    BusState bus = machine_.Bus();
    const BusEntry* entry = bus.Find(serial_);
    // A device that is off the bus but due to return counts as plugged in, because a rebuild would
    // replace it in the middle of its leave-and-return.
    if (entry && (entry->attached || entry->returnAt != 0)) {
        error = "unplug " + serial_ + " first: total-sectors, unit-sectors and firmware " +
                "rebuild the device";
        return false;
    }
    return machine_.WriteFactoryDevice(changed) ||
           (error = "cannot rebuild the device " + serial_, false);
}

DeviceMedia Device::Media(bool kept) const {
    return {SectorImage(Path("public.img"), kept), SectorImage(Path("secure.img"), kept),
            SectorImage(Path("hidden.img"), kept)};
}

void Device::Sync(DeviceState& state, const BusEntry* entry) {
    // The stored generation marks the last arrival handled, so the rest runs once per arrival,
    // however many processes ask.
    if (!entry || !entry->attached || state.generation == entry->generation)
        return;
    DeviceConfig config;
    ReadConfig(config);
    state.generation = entry->generation;
    // A reentry keeps the side the device had; another arrival starts on the public one.
    if (!entry->reentry)
        state.secureVisible = false;
    state.senseKey = state.senseCode = state.senseQualifier = 0;
    state.attentionLeft = 0;
    state.sessionPhase = state.sessionPid = 0; // a session does not outlive an arrival
    if (state.publicFormatDue && config.FormatsOnlySecureArea()) {
        // The host formatted only the secure area after 0x41: the device lays the public
        // area's FAT volume itself.
        SectorImage publicArea = Media().publicArea;
        FormatVolume(publicArea, state.PublicSectors(config),
                     Machine::FactoryVolumeSerial(serial_));
    }
    state.publicFormatDue = false;
    uint32_t ms = config.notReadyMs;
    uint32_t faultMs = 0;
    // A notready rule replaces the configured delay. Firing it here ties it to one arrival.
    if (FireFault("notready", &faultMs))
        ms = faultMs;
    // Counted from the arrival, not from this call, so a late first command does not prolong the
    // wait. 0 means ready at once.
    state.notReadyUntil = ms ? entry->arrivedAt + platform::RealDuration(ms) : 0;
}

bool Device::ReadState(DeviceState& state) {
    FileLock lock(Path("device.lock"));
    DeviceFiles& files = Files();
    if (!files.stateOk)
        return false;
    state = files.state;
    state.sequence = LockedNumber(Path("device.lock"), kSequenceSlot);
    BusState bus = machine_.Bus();
    uint64_t before = state.generation;
    Sync(state, bus.Find(serial_));
    return before == state.generation || WriteState(state);
}

bool Device::WriteState(const DeviceState& state) {
    FileLock lock(Path("device.lock"));
    DeviceFiles& files = Files();
    bool ok = WriteSettings(Path("state.ini"), state.ToSettings());
    files.state = state;
    files.stateOk = ok;
    Changed(files);
    return ok;
}

// Writes the state only when it changed: most commands change nothing the device remembers.
bool Device::KeepState(const DeviceState& state) {
    DeviceFiles& files = Files();
    if (files.stateOk && state.ToSettings() == files.state.ToSettings())
        return true;
    return WriteState(state);
}

uint64_t Device::CountCommand() {
    const std::string lock = Path("device.lock");
    uint64_t sequence = LockedNumber(lock, kSequenceSlot) + 1;
    SetLockedNumber(lock, kSequenceSlot, sequence);
    return sequence;
}

void Device::Run(const DeviceConfig& config, DeviceState& state, const Request& request,
                 Reply& reply) {
    DeviceMedia media = Media(true);
    DeviceModel(config, state, media, SharedNow()).Execute(request, reply);
}

// A WRITE(10) under a power-cut rule: the sectors up to the rule's count reach the medium,
// then the device is gone and the rest of the command is lost.
bool Device::LoadHiddenPages(const std::vector<uint8_t>& image) {
    FileLock lock(Path("device.lock"));
    DeviceConfig config;
    // The size is checked before Recreate, so an image of the wrong length leaves the old pages in
    // place.
    if (!ReadConfig(config) || image.size() != size_t(config.PageCount()) * 512)
        return false;
    SectorImage pages = Media().hiddenPages;
    return pages.Recreate(config.PageCount()) && pages.Write(0, config.PageCount(), image.data());
}

bool Device::ReadHiddenPages(std::vector<uint8_t>& image) const {
    FileLock lock(Path("device.lock"));
    DeviceConfig config;
    if (!ReadConfig(config))
        return false;
    image.assign(size_t(config.PageCount()) * 512, 0);
    return Media().hiddenPages.Read(0, config.PageCount(), image.data());
}

// With a count of 10, a write of 8 sectors passes; the next write of 8 lands 2 sectors and the
// device is gone. A write that ends exactly on the count still succeeds, and the next one that
// carries sectors meets the cut.
void Device::PowerCut(FaultRule& cut, const DeviceConfig& config, DeviceState& state,
                      const Request& request, Reply& reply) {
    uint32_t count = Be16(&request.cdb[7]);
    uint32_t left = cut.count > cut.seen ? cut.count - cut.seen : 0;
    if (count <= left) {
        cut.seen += count;
        Run(config, state, request, reply);
        return;
    }
    if (left > 0 && request.dataOut.size() >= left * 512) {
        Request partial = request;
        // The count in the CDB, the length and the data shrink together, so the model sees a
        // consistent shorter write.
        PutBe16(&partial.cdb[7], uint16_t(left));
        partial.length = left * 512;
        partial.dataOut.resize(partial.length);
        Run(config, state, partial, reply);
    }
    cut.seen += left;
    cut.spent = true;
    // The partial write's answer is dropped: the host sees a vanished device, not a short success.
    reply = Reply();
    reply.outcome = Outcome::Gone;
    reply.fault = cut.Name();
}

// A hidden-area page write under a page power-cut rule: the rule's count of writes land,
// then the power fails in the next one, which lands only when the rule says so.
void Device::PagePowerCut(FaultRule& cut, const DeviceConfig& config, DeviceState& state,
                          const Request& request, Reply& reply) {
    // With a count of 2, the first two writes pass and the third meets the cut.
    if (cut.seen < cut.count) {
        ++cut.seen;
        Run(config, state, request, reply);
        return;
    }
    if (cut.lands)
        Run(config, state, request, reply);
    cut.spent = true;
    reply = Reply();
    reply.outcome = Outcome::Gone;
    reply.fault = cut.Name();
}

namespace {

// The live power-cut rule for the request: page rules for page writes, the others for
// WRITE(10).
FaultRule* PowerCutRule(FaultList& faults, const Request& request) {
    const bool pageWrite = IsVendor(request, 0x130);
    if (!pageWrite && (request.cdb.size() < 10 || request.cdb[0] != 0x2A))
        return nullptr;
    for (FaultRule& rule : faults.Rules()) {
        // A page write takes a 0x130 rule, a WRITE(10) a rule with another code. The pointer leads
        // into the caller's list, so counts changed through it are saved with that list.
        if (rule.kind == "powercut" && !rule.spent && (rule.vendorCode == 0x130) == pageWrite)
            return &rule;
    }
    return nullptr;
}

} // namespace

// REQUEST SENSE under a sense script: the next key of the script.
void Device::ScriptedSense(FaultRule& script, const Request& request, Reply& reply) {
    // The index wraps for a script that repeats; others are spent after their last key, so keys 6,
    // 2, 0 answer three requests.
    uint8_t key = script.keys[script.seen % script.keys.size()];
    ++script.seen;
    if (script.when != "always" && script.seen >= script.keys.size())
        script.spent = true;
    // Key 6 goes with 0x28 (medium may have changed) and key 2 with 0x04/0x01 (becoming ready);
    // key 0 has no code.
    uint8_t code = key == 6 ? 0x28 : key == 2 ? 0x04 : key ? script.senseCode : 0;
    uint8_t qualifier = key == 2 ? 0x01 : 0;
    Bytes sense = SenseBytes(key, code, qualifier);
    sense.resize(std::min<size_t>(sense.size(), request.length));
    reply.dataIn = sense;
    reply.fault = script.Name();
}

// The answer of a present device: an injected fault, else the model's.
void Device::Answer(const DeviceConfig& config, DeviceState& state, const Request& request,
                    Reply& reply) {
    DeviceFiles& files = Files();
    FaultList faults = files.faults;
    if (FaultRule* rule = faults.Fire("gone", &request)) {
        reply.outcome = Outcome::Gone;
        reply.fault = rule->Name();
    } else if (FaultRule* rule = faults.Fire("hang", &request)) {
        reply.outcome = Outcome::Hung;
        reply.fault = rule->Name();
    } else if (FaultRule* rule = faults.Fire("fail", &request)) {
        reply.Fail(rule->senseKey, rule->senseCode, rule->senseQualifier);
        reply.fault = rule->Name();
    } else if (FaultRule* rule =
                   IsVendor(request, 0x104) ? faults.Fire("badanswer", &request) : nullptr) {
        Run(config, state, request, reply);
        ForgeChallengeAnswer(config, reply.dataIn, uint32_t(std::max(rule->byte, 0)));
        reply.fault = rule->Name();
    } else if (FaultRule* script = !request.cdb.empty() && request.cdb[0] == 0x03
                                       ? faults.Find("sense")
                                       : nullptr) {
        ScriptedSense(*script, request, reply);
    } else if (FaultRule* rule = faults.Fire("nostatus", &request)) {
        Run(config, state, request, reply);
        if (reply.outcome == Outcome::Good)
            reply.outcome = Outcome::NoStatus;
        reply.fault = rule->Name();
    } else if (FaultRule* cut = PowerCutRule(faults, request)) {
        if (cut->vendorCode == 0x130)
            PagePowerCut(*cut, config, state, request, reply);
        else
            PowerCut(*cut, config, state, request, reply);
    } else {
        Run(config, state, request, reply);
    }
    if (request.path == "HID" && reply.outcome != Outcome::Gone && reply.outcome != Outcome::Hung) {
        if (FaultRule* rule = faults.Fire("hidreport", &request)) {
            reply.hidStatus = rule->hidStatus;
            reply.hidCode = rule->hidCode;
            reply.dropReport = rule->dropReport;
            reply.fault = rule->Name();
        }
    }
    if (!faults.Rules().empty())
        SaveFaults(files, faults);
    if (reply.outcome == Outcome::Check) {
        state.senseKey = reply.senseKey;
        state.senseCode = reply.senseCode;
        state.senseQualifier = reply.senseQualifier;
    }
}

Reply Device::Execute(const Request& request, uint64_t generation) {
    FileLock lock(Path("device.lock"));
    Reply reply;
    reply.outcome = Outcome::Gone;
    DeviceFiles& files = Files();
    if (!files.configOk || !files.stateOk)
        return reply;
    const DeviceConfig config = files.config;
    DeviceState state = files.state;
    BusState bus = machine_.Bus();
    const BusEntry* entry = bus.Find(serial_);
    const bool present = entry && entry->attached && entry->generation == generation;
    bool sideChanged = false;
    if (present) {
        reply.outcome = Outcome::Good;
        Sync(state, entry);
        bool wasSecure = state.secureVisible;
        Answer(config, state, request, reply);
        sideChanged = state.secureVisible != wasSecure;
    }
    state.sequence = CountCommand();
    KeepState(state);
    if (sideChanged)
        SyncVolumeFiles(VolumeEvent::SideChanged);
    else if (present && WritesMedia(request))
        SyncVolumeFiles(VolumeEvent::Written);

    std::string lines;
    if (!reply.fault.empty())
        lines += "FAULT " + reply.fault + "\n";
    lines += TranscriptLine(state.sequence, platform::GetTickCount(), ::GetCurrentProcessId(),
                            request, reply) +
             "\n";
    AppendKept(Path("transcript.log"), lines);
    {
        std::lock_guard<std::mutex> guard(g_observerLock);
        if (g_observer)
            g_observer(serial_, request, reply);
    }
    if (!present)
        return reply;

    if (reply.outcome == Outcome::Gone)
        machine_.Depart(serial_);
    if (reply.leave != Leave::Stay) {
        uint32_t returnMs = kReturnAfterMs;
        bool never = FireFault("noreturn");
        if (never) {
            AppendKept(Path("transcript.log"), "FAULT noreturn\n");
        } else if (FireFault("late", &returnMs)) {
            AppendKept(Path("transcript.log"),
                       "FAULT late ms=" + std::to_string(returnMs) + "\n");
        }
        machine_.ScheduleLeave(serial_, platform::RealDuration(kLeaveAfterMs),
                               never ? int64_t(-1) : int64_t(platform::RealDuration(returnMs)),
                               reply.leave == Leave::SwapToDisk ? "DISK" : "");
    }
    return reply;
}

bool Device::Present(uint64_t generation) const {
    BusState bus = machine_.Bus();
    const BusEntry* entry = bus.Find(serial_);
    return entry && entry->attached && entry->generation == generation;
}

Reply Device::Record(const Request& request, uint64_t generation, Reply reply) {
    FileLock lock(Path("device.lock"));
    if (!Present(generation))
        reply = Reply(), reply.outcome = Outcome::Gone;
    uint64_t sequence = CountCommand();
    AppendKept(Path("transcript.log"), TranscriptLine(sequence, platform::GetTickCount(),
                                                      ::GetCurrentProcessId(), request, reply) +
                                           "\n");
    return reply;
}

bool Device::AddFault(const FaultRule& rule) {
    FileLock lock(Path("device.lock"));
    DeviceState state;
    ReadState(state); // the arrival that already happened is not the rule's
    DeviceFiles& files = Files();
    FaultList faults = files.faults;
    faults.Rules().push_back(rule);
    return SaveFaults(files, faults);
}

bool Device::ClearFaults() {
    FileLock lock(Path("device.lock"));
    DeviceFiles& files = Files();
    bool ok = WriteText(Path("faults.ini"), "");
    files.faults = FaultList();
    files.faultsText.clear();
    Changed(files);
    return ok;
}

std::string Device::FaultsText() const {
    FileLock lock(Path("device.lock"));
    return Files().faultsText;
}

bool Device::FireFault(const std::string& kind, uint32_t* ms) {
    FileLock lock(Path("device.lock"));
    DeviceFiles& files = Files();
    FaultList faults = files.faults;
    FaultRule* rule = faults.Fire(kind, nullptr);
    if (!rule)
        return false;
    if (ms)
        *ms = rule->ms;
    SaveFaults(files, faults);
    return true;
}

std::string Device::Transcript() const {
    std::string text;
    ReadText(Path("transcript.log"), text);
    return text;
}

void Device::SetCommandObserverForTests(CommandObserver observer) {
    std::lock_guard<std::mutex> guard(g_observerLock);
    g_observer = std::move(observer);
}

void Device::SetVolumeSync(VolumeSync sync) {
    std::lock_guard<std::mutex> guard(g_volumeSyncLock);
    g_volumeSync = std::move(sync);
}

void Device::SyncVolumeFiles(VolumeEvent event) const {
    VolumeSync sync;
    {
        std::lock_guard<std::mutex> guard(g_volumeSyncLock);
        sync = g_volumeSync;
    }
    if (sync)
        sync(machine_, serial_, event);
}

bool Device::VolumeInformation(uint32_t& serial, std::string& fileSystem, std::string& label) {
    FileLock lock(Path("device.lock"));
    DeviceState state;
    DeviceConfig config;
    if (!ReadState(state) || !ReadConfig(config))
        return false;
    if (SharedNow() < state.notReadyUntil)
        return false;
    char type[9], name[12];
    DeviceMedia media = Media();
    const SectorImage& image = state.secureVisible ? media.secureArea : media.publicArea;
    if (!ReadVolumeSerial(image, state.VisibleSectors(config), serial, type, name))
        return false;
    fileSystem = type;
    label = name;
    return true;
}

bool Device::Ready() {
    DeviceState state;
    return ReadState(state) && SharedNow() >= state.notReadyUntil;
}

bool Device::ExportArea(bool secure, const std::string& target, bool volumeOnly) {
    FileLock lock(Path("device.lock"));
    SyncVolumeFiles(VolumeEvent::Export);
    DeviceState state;
    DeviceConfig config;
    if (!ReadState(state) || !ReadConfig(config))
        return false;
    DeviceMedia media = Media();
    const SectorImage& image = secure ? media.secureArea : media.publicArea;
    uint32_t sectors = secure ? state.SecureSectors(config) : state.PublicSectors(config);
    uint32_t first = 0, count = sectors;
    if (volumeOnly) {
        uint8_t mbr[512];
        if (sectors == 0 || !image.Read(0, 1, mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA)
            return false;
        first = Le32(mbr + 454);
        count = Le32(mbr + 458);
        if (first == 0 || count == 0 || uint64_t(first) + count > sectors)
            return false;
    }
    return image.Export(target, first, count);
}

} // namespace simulator
