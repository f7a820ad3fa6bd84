// stashsim: the console tool for the simulated machine.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/WineDriveShared.h"
#include "simulator/Device.h"
#include "simulator/HiddenFixtures.h"
#include "simulator/Machine.h"

namespace {

using Options = std::map<std::string, std::string>;

// Printed whole only when the command is missing or unknown. The handlers carry their own short
// usage strings for a wrong word count, so a change of syntax has to be made both here and in the
// handler concerned.
const char kUsage[] =
    "usage: stashsim COMMAND MACHINE [arguments]\n"
    "  create MACHINE [--speed N] [--windows auto|win98|win98se|winme|win2k|win2k-sp3|winxp]\n"
    "  add MACHINE --serial S [--vendor V] [--product P] [--firmware F] [--capacity-mb N]\n"
    "      [--unit 256|512] [--attempts N] [--session-mode 0|1|2] [--flag4 N] [--flag5 N]\n"
    "      [--presentation auto|cd|disk|cd+disk] [--letters XY] [--not-ready-ms N]\n"
    "      [--hid 0|1] [--vid 0xVVVV] [--pid 0xPPPP]\n"
    "  plug MACHINE SERIAL\n"
    "  unplug MACHINE SERIAL\n"
    "  show MACHINE [SERIAL]\n"
    "  transcript MACHINE SERIAL\n"
    "  export MACHINE SERIAL public|secure FILE [--volume]   (--volume: the FAT partition only)\n"
    "  fault MACHINE SERIAL add \"kind=fail v=0x42 when=once sense=3/11/00\" | list | clear\n"
    "  hidden MACHINE SERIAL load empty-00|empty-ff|v2-hint|v1|v3|bad-magic|broken-chain | dump\n"
    "  config-lock MACHINE SERIAL on|off\n"
    "  set MACHINE SERIAL KEY=VALUE...   (keys of device.ini, e.g. firmware=4.20 geometry=odd;\n"
    "      total-sectors, unit-sectors and firmware rebuild an unplugged device as new)\n"
    "  machine MACHINE [KEY=VALUE...]    (machine.ini: windows, aspi, popup-settings, ...)\n"
    "  rebuild-bus MACHINE               (bus.ini again from the device folders, after damage)\n";

// Carries an error from any depth of a handler up to main, which prints the message and returns
// the code as the exit status. Code 2 marks words the user got wrong (a bad option, value or
// rule), and 1 marks an operation that did not succeed.
struct Failure {
    std::string message;
    int code;
};

// Throws instead of calling exit, so destructors of open objects run on the way out. Being
// noreturn, it lets callers go on after a check as if the condition held, without an else branch.
[[noreturn]] void Stop(const std::string& message, int code = 1) {
    throw Failure{message, code};
}

// Splits "--key value" pairs from the positional words; only the allowed keys pass.
void Parse(const std::vector<std::string>& words, const std::set<std::string>& allowed,
           std::vector<std::string>& positional, Options& options) {
    // An option takes the next word as its value, whatever that word looks like: in "--vendor --x"
    // the vendor becomes "--x". Options and positional words may be mixed in any order, and the
    // positional ones keep their order.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("--", 0) != 0) {
            positional.push_back(w);
            continue;
        }
        std::string key = w.substr(2);
        // Checked against the command's own list, so an option that belongs to another command
        // stops here instead of being silently ignored. A bare "--" gives an empty key and is
        // refused the same way.
        if (!allowed.count(key))
            Stop("unknown option " + w, 2);
        if (i + 1 >= words.size())
            Stop("option " + w + " needs a value", 2);
        // A repeated option is an error and not an override, so neither value wins by position.
        if (options.count(key))
            Stop("option " + w + " given twice", 2);
        // The increment steps over the value, so the loop does not see it again as a positional
        // word.
        options[key] = words[++i];
    }
}

// Reads a decimal option within low..high, both included. The fallback is returned as it is,
// without a range check, which lets a caller pass a value outside the range to mean "not given";
// Create does this with 0 against a lowest value of 1.
uint32_t Number(const Options& options, const char* key, uint32_t fallback, uint32_t low,
                uint32_t high) {
    auto it = options.find(key);
    if (it == options.end())
        return fallback;
    char* end = nullptr;
    unsigned long long value = std::strtoull(it->second.c_str(), &end, 10);
    // The empty test is needed on its own: for "" strtoull gives 0 with end at the terminator,
    // which would pass wherever low is 0. The end test refuses trailing text, so "64x" fails, as
    // does "0x10", where base 10 stops at the x. A number too large for 64 bits comes back as the
    // maximum and fails the upper bound.
    if (it->second.empty() || *end || value < low || value > high) {
        Stop("--" + std::string(key) + " wants a number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not '" + it->second + "'",
             2);
    }
    // Loses nothing, because the value is at most high, itself 32 bits wide.
    return uint32_t(value);
}

// The common entry for commands on an existing machine. It refuses a damaged bus, so the handlers
// that use it can work with the bus without checking it again. RebuildBus must not come through
// here, since it would be stopped by the very damage it repairs.
simulator::Machine OpenMachine(const std::string& folder) {
    simulator::Machine machine(folder);
    if (!machine.Exists())
        Stop("no simulated machine in " + folder);
    std::string problem = machine.BusProblem();
    if (!problem.empty())
        Stop("the bus of " + folder + " is damaged: " + problem + "; 'stashsim rebuild-bus " +
             folder + "' makes bus.ini again from the device folders");
    return machine;
}


// Hands back a device only if it exists in the machine. Callers may ignore the result and use the
// call purely as that check, as PlugOrUnplug does.
simulator::Device OpenDevice(const simulator::Machine& machine, const std::string& serial) {
    simulator::Device device(machine, serial);
    // A serial with a path or drive separator is reported like a missing device. The order
    // matters: Exists is asked only after the word has passed the two text tests.
    if (serial.empty() || serial.find_first_of("\\/:") != std::string::npos || !device.Exists())
        Stop("no device " + serial + " in " + machine.Folder());
    return device;
}

// Demands an exact count, so handlers can index the words afterwards without further checks.
// Commands with a variable number of words test the size themselves.
void Expect(const std::vector<std::string>& positional, size_t count, const char* what) {
    if (positional.size() != count)
        Stop(std::string("usage: stashsim ") + what, 2);
}

// All options are checked before anything is made on disk: a bad speed or an unknown windows value
// ends the command with no machine created.
int Create(const std::vector<std::string>& words) {
    std::vector<std::string> pos;
    Options options;
    Parse(words, {"speed", "windows"}, pos, options);
    Expect(pos, 1, "create MACHINE [--speed N] [--windows W]");
    // The 0 stands for "no --speed given" and cannot come from the user, whose lowest value is 1.
    // It is passed on unchanged to both Machine::Create and the stored configuration.
    unsigned speed = Number(options, "speed", 0, 1, 1000);
    simulator::MachineConfig config;
    std::string error;
    // Goes through Change, the same path MachineSettings uses, so both commands accept the same
    // windows values.
    if (options.count("windows") && !config.Change({{"windows", options["windows"]}}, error))
        Stop(error, 2);
    if (!simulator::Machine::Create(pos[0], speed, error))
        Stop(error);
    // The configuration is a fresh object that replaces the settings, so the speed has to be put
    // into it as well; otherwise the write below would store the default instead.
    config.speed = speed;
    simulator::Machine machine(pos[0]);
    if (!machine.WriteConfig(config))
        Stop("cannot write the machine's settings");
    std::printf("created machine %s\n", pos[0].c_str());
    return 0;
}

// Writes bus.ini again from the device folders (after it was damaged).
int RebuildBus(const std::vector<std::string>& words) {
    Expect(words, 1, "rebuild-bus MACHINE");
    simulator::Machine machine(words[0]);
    if (!machine.Exists())
        Stop("no simulated machine in " + words[0]);
    // Asked before the rebuild, because afterwards the old problem could no longer be reported.
    // The rebuild runs even when the bus was intact.
    std::string problem = machine.BusProblem(), error;
    if (!machine.RebuildBus(error))
        Stop(error);
    std::printf("%s\nthe bus lists %zu devices\n",
                problem.empty() ? "the bus was intact" : ("repaired: " + problem).c_str(),
                machine.Bus().entries.size());
    return 0;
}

// Starts from the default DeviceConfig and overwrites only what was given, then lets Problem judge
// the whole before the device is added. Combinations of values are therefore checked there, and
// the ranges here are only the first filter.
int Add(const std::vector<std::string>& words) {
    std::vector<std::string> pos;
    Options o;
    Parse(words,
          {"serial", "vendor", "product", "firmware", "capacity-mb", "unit", "attempts",
           "session-mode", "flag4", "flag5", "presentation", "letters", "not-ready-ms", "hid",
           "vid", "pid"},
          pos, o);
    Expect(pos, 1, "add MACHINE --serial S [options]");
    simulator::Machine machine = OpenMachine(pos[0]);
    if (!o.count("serial"))
        Stop("add needs --serial (16 characters)", 2);
    simulator::DeviceConfig c;
    c.serial = o["serial"];
    if (o.count("vendor"))
        c.vendor = o["vendor"];
    if (o.count("product"))
        c.product = o["product"];
    if (o.count("firmware"))
        c.firmware = o["firmware"];
    // Converts megabytes to sectors at 2048 per megabyte, so 64 gives 131072. The default takes
    // the same route, divided and multiplied again, which rounds it down to a whole megabyte. The
    // limit of 2047 keeps the product at 4192256, well inside 32 bits.
    c.totalSectors = Number(o, "capacity-mb", c.totalSectors / 2048, 1, 2047) * 2048;
    c.unitSectors = Number(o, "unit", c.unitSectors, 256, 512);
    c.attemptLimit = Number(o, "attempts", c.attemptLimit, 0, 1000);
    c.sessionMode = Number(o, "session-mode", c.sessionMode, 0, 2);
    // Both flags fall back to a literal 0 here, unlike the fields above, which keep the value of
    // the default configuration.
    c.flag4 = Number(o, "flag4", 0, 0, 255);
    c.flag5 = Number(o, "flag5", 0, 0, 255);
    if (o.count("presentation"))
        c.presentation = o["presentation"];
    if (o.count("letters")) {
        c.letters = o["letters"];
        // The cast matters: toupper is undefined for negative values, which a plain char holds for
        // bytes above 127.
        for (char& ch : c.letters)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
    }
    c.notReadyMs = Number(o, "not-ready-ms", 0, 0, 600000);
    c.hid = Number(o, "hid", 0, 0, 1) != 0;
    for (const char* key : {"vid", "pid"}) {
        if (!o.count(key))
            continue;
        char* end = nullptr;
        // Base 0 lets the prefix choose the notation: 0x3A5D is hexadecimal, 14941 is the same
        // number in decimal, and a leading 0 means octal, so 010 is 8. This is why these two
        // options do not use Number, which reads decimal only.
        unsigned long v = std::strtoul(o[key].c_str(), &end, 0);
        if (o[key].empty() || *end || v > 0xFFFF)
            Stop(std::string("--") + key + " wants a 16-bit number such as 0x3A5D", 2);
        (key[0] == 'v' ? c.vid : c.pid) = uint32_t(v);
    }
    std::string error = c.Problem();
    if (!error.empty())
        Stop(error, 2);
    if (!machine.AddDevice(c, error))
        Stop(error);
    std::printf("added device %s\n", c.serial.c_str());
    return 0;
}

// Serves both commands, with the flag choosing the call and the messages. The device is looked up
// first so that a wrong serial gets the same message as in the other commands.
int PlugOrUnplug(const std::vector<std::string>& words, bool plug) {
    Expect(words, 2, plug ? "plug MACHINE SERIAL" : "unplug MACHINE SERIAL");
    simulator::Machine machine = OpenMachine(words[0]);
    OpenDevice(machine, words[1]);
    std::string error;
    if (plug ? !machine.Plug(words[1], error) : !machine.Unplug(words[1], error))
        Stop(error);
    // Read after the change, so the entry shows the presentation and letters that the plugging
    // settled on. The entry points into this local copy, which has to outlive it.
    simulator::BusState bus = machine.Bus();
    const simulator::BusEntry* entry = bus.Find(words[1]);
    if (plug && entry) {
        std::printf("plugged %s as %s on %s\n", words[1].c_str(), entry->presentation.c_str(),
                    entry->letters.c_str());
    } else {
        std::printf("unplugged %s\n", words[1].c_str());
    }
    return 0;
}

// Joins three sources: the configuration, the changing state and the bus entry. A device that
// cannot be read stops the command, so in a listing of the whole machine the devices after it are
// not shown.
void ShowDevice(simulator::Machine& machine, const std::string& serial) {
    simulator::Device device = OpenDevice(machine, serial);
    simulator::DeviceConfig c;
    simulator::DeviceState s;
    if (!device.ReadConfig(c) || !device.ReadState(s))
        Stop("cannot read the device " + serial);
    simulator::BusState bus = machine.Bus();
    const simulator::BusEntry* e = bus.Find(serial);
    std::string where = "unplugged";
    // Builds text such as "plugged cd+disk E:(cd) F:(disk)". A device that is not attached may
    // still have an entry: a negative returnAt means it will not come back, a positive one that it
    // will, and 0 leaves the plain "unplugged".
    if (e && e->attached) {
        where = "plugged " + e->presentation;
        for (const simulator::Volume& v : e->Volumes()) {
            where += std::string(" ") + v.letter + ":" + (v.cdrom ? "(cd)" : "(disk)");
        }
    } else if (e && e->returnAt != 0) {
        where = e->returnAt < 0 ? "left the bus, not returning" : "left the bus, returning";
    }
    std::printf("device %s\n", serial.c_str());
    std::printf("  bus            %s\n", where.c_str());
    std::printf("  identity       vendor \"%s\" product \"%s\" firmware \"%s\"\n", c.vendor.c_str(),
                c.product.c_str(), c.firmware.c_str());
    if (c.hid) {
        std::printf("  hid            vid 0x%04lX pid 0x%04lX (on Windows 2000 and XP)\n",
                    (unsigned long)c.vid, (unsigned long)c.pid);
    }
    std::printf("  capacity       %lu sectors, allocation unit %lu sectors\n",
                (unsigned long)c.totalSectors, (unsigned long)c.unitSectors);
    // Zero units means there is no secure area, so open or closed would say nothing. Sector counts
    // are asked of the state with the configuration passed in, since the state alone does not hold
    // the device's sizes.
    if (s.secureUnits == 0) {
        std::printf("  secure area    none\n");
    } else {
        std::printf("  secure area    %lu units (%lu sectors), %s\n", (unsigned long)s.secureUnits,
                    (unsigned long)s.SecureSectors(c), s.secureVisible ? "open" : "closed");
    }
    std::printf("  visible area   %s (%lu sectors)\n", s.secureVisible ? "secure" : "public",
                (unsigned long)s.VisibleSectors(c));
    std::printf("  attempts       %lu of %lu\n", (unsigned long)s.wrongAttempts,
                (unsigned long)c.attemptLimit);
    std::printf("  session mode   %lu\n", (unsigned long)c.sessionMode);
    std::printf("  config lock    %s\n", s.configLocked ? "on" : "off");
    std::printf("  commands       %llu\n", (unsigned long long)s.sequence);
    std::string faults = device.FaultsText();
    if (!faults.empty())
        std::printf("  faults\n%s", faults.c_str());
}

// The second word is optional, so the count is checked by hand. Without a serial each device of
// the machine is shown in the order DeviceSerials gives.
int Show(const std::vector<std::string>& words) {
    if (words.empty() || words.size() > 2)
        Stop("usage: stashsim show MACHINE [SERIAL]", 2);
    simulator::Machine machine = OpenMachine(words[0]);
    std::printf("machine %s\n", machine.Folder().c_str());
    if (words.size() == 2) {
        ShowDevice(machine, words[1]);
        return 0;
    }
    for (const std::string& serial : machine.DeviceSerials())
        ShowDevice(machine, serial);
    return 0;
}

int Transcript(const std::vector<std::string>& words) {
    Expect(words, 2, "transcript MACHINE SERIAL");
    // The Machine is a temporary that is gone once this statement ends; only the Device lives on.
    // The other handlers that nest the two calls rely on the same thing.
    simulator::Device device = OpenDevice(OpenMachine(words[0]), words[1]);
    // Written with fputs because the text is data: a percent sign in it would be taken as a format
    // by printf.
    std::fputs(device.Transcript().c_str(), stdout);
    return 0;
}

int Export(const std::vector<std::string>& words) {
    std::vector<std::string> pos(words);
    // This switch takes no value, so Parse, which expects one after each option, cannot handle it.
    // It is recognised only as the last word; anywhere else it stays among the positional words
    // and the count check fails.
    bool volumeOnly = !pos.empty() && pos.back() == "--volume";
    if (volumeOnly)
        pos.pop_back();
    Expect(pos, 4, "export MACHINE SERIAL public|secure FILE [--volume]");
    simulator::Device device = OpenDevice(OpenMachine(pos[0]), pos[1]);
    if (pos[2] != "public" && pos[2] != "secure")
        Stop("the area is public or secure", 2);
    if (!device.ExportArea(pos[2] == "secure", pos[3], volumeOnly)) {
        Stop("cannot export the " + pos[2] + (volumeOnly ? " volume" : " area") + " to " + pos[3]);
    }
    std::printf("exported the %s %s to %s\n", pos[2].c_str(), volumeOnly ? "volume" : "area",
                pos[3].c_str());
    return 0;
}

// The device is opened before the action word is examined, so with a wrong serial and a wrong
// action it is the serial that gets reported.
int Fault(const std::vector<std::string>& words) {
    if (words.size() < 3)
        Stop("usage: stashsim fault MACHINE SERIAL add RULE | list | clear", 2);
    simulator::Device device = OpenDevice(OpenMachine(words[0]), words[1]);
    if (words[2] == "list" && words.size() == 3) {
        std::fputs(device.FaultsText().c_str(), stdout);
    } else if (words[2] == "clear" && words.size() == 3) {
        if (!device.ClearFaults())
            Stop("cannot clear the faults");
    } else if (words[2] == "add" && words.size() >= 4) {
        std::string line;
        // Joins the remaining words with single spaces, so the rule may be typed with or without
        // quotes: kind=fail and v=0x42 as two words become "kind=fail v=0x42".
        for (size_t i = 3; i < words.size(); ++i)
            line += (i > 3 ? " " : "") + words[i];
        simulator::FaultRule rule;
        std::string error;
        // Parsed completely before it is stored, so a malformed rule leaves the existing faults as
        // they were.
        if (!simulator::FaultRule::FromLine(line, rule, error))
            Stop(error, 2);
        if (!device.AddFault(rule))
            Stop("cannot store the fault");
        std::printf("fault %s\n", rule.Name().c_str());
    } else {
        Stop("usage: stashsim fault MACHINE SERIAL add RULE | list | clear", 2);
    }
    return 0;
}

// Loads a hidden-area fixture into the device's pages, or shows the pages readably.
int Hidden(const std::vector<std::string>& words) {
    const char* usage = "hidden MACHINE SERIAL load FIXTURE | dump";
    if (words.size() < 3)
        Stop(std::string("usage: stashsim ") + usage, 2);
    simulator::Device device = OpenDevice(OpenMachine(words[0]), words[1]);
    simulator::DeviceConfig config;
    // Needed by load for the page count and the serial, but read before the action is chosen, so
    // dump also stops if the configuration is unreadable.
    if (!device.ReadConfig(config))
        Stop("cannot read the device's configuration");
    if (words[2] == "dump" && words.size() == 3) {
        std::vector<uint8_t> image;
        if (!device.ReadHiddenPages(image))
            Stop("cannot read the hidden pages");
        // Cuts the flat image into pages of 512 bytes: 1024 bytes make two pages, and page 1
        // starts at offset 512. The division rounds down, so the copy never reads past the end of
        // the image.
        simulator::HiddenPages pages(image.size() / 512);
        for (size_t p = 0; p < pages.size(); ++p)
            std::copy_n(image.begin() + p * 512, 512, pages[p].begin());
        std::fputs(simulator::DumpHiddenPages(pages).c_str(), stdout);
        return 0;
    }
    if (words[2] != "load" || words.size() != 4)
        Stop(std::string("usage: stashsim ") + usage, 2);
    simulator::HiddenPages pages;
    // The fixture is built for this particular device, from its page count and serial, so the same
    // fixture name can give different pages on another one.
    if (!simulator::HiddenFixture(words[3], config.PageCount(), config.serial, pages))
        Stop("unknown hidden-area fixture " + words[3], 2);
    std::vector<uint8_t> image;
    // The reverse of the split in dump: pages are laid end to end in order, and the device takes
    // them as one image in a single call.
    for (const simulator::HiddenPage& page : pages)
        image.insert(image.end(), page.begin(), page.end());
    if (!device.LoadHiddenPages(image))
        Stop("cannot write the hidden pages");
    std::printf("loaded %s into %zu hidden pages\n", words[3].c_str(), pages.size());
    return 0;
}

int ConfigLock(const std::vector<std::string>& words) {
    Expect(words, 3, "config-lock MACHINE SERIAL on|off");
    if (words[2] != "on" && words[2] != "off")
        Stop("config-lock wants on or off", 2);
    simulator::Device device = OpenDevice(OpenMachine(words[0]), words[1]);
    // The state is read, changed in one field and written back whole. Skipping the read would
    // reset the rest, such as the attempt count and the visible area, to defaults.
    simulator::DeviceState state;
    if (!device.ReadState(state))
        Stop("cannot read the device");
    state.configLocked = words[2] == "on";
    if (!device.WriteState(state))
        Stop("cannot write the device");
    return 0;
}

int Set(const std::vector<std::string>& words) {
    if (words.size() < 3)
        Stop("usage: stashsim set MACHINE SERIAL KEY=VALUE...", 2);
    simulator::Device device = OpenDevice(OpenMachine(words[0]), words[1]);
    // Gathers the changes first and applies them together, so one malformed word stops the command
    // before the device is touched.
    simulator::Settings changes;
    for (size_t i = 2; i < words.size(); ++i) {
        // Splits at the first equals sign: "product=A=B" sets product to "A=B", and "product="
        // sets it to an empty text. Only an empty key is refused here; whether the key and value
        // are acceptable is left to Change. If a key is repeated, the last value counts.
        size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0)
            Stop("'" + words[i] + "' is not KEY=VALUE", 2);
        changes[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    simulator::DeviceConfig config;
    std::string error;
    if (!device.ReadConfig(config))
        Stop("cannot read the device " + words[1]);
    if (!config.Change(changes, error))
        Stop(error, 2);
    // Change above touched only the local configuration; this call is what brings it to the
    // device. It can refuse changes that are well formed in themselves, hence the exit code 1
    // instead of 2.
    if (!device.Reconfigure(config, error))
        Stop(error);
    return 0;
}

// Shows the machine's settings, or changes them.
int MachineSettings(const std::vector<std::string>& words) {
    if (words.empty())
        Stop("usage: stashsim machine MACHINE [KEY=VALUE...]", 2);
    simulator::Machine machine = OpenMachine(words[0]);
    // A local copy: edits to it reach the machine only through WriteConfig, so a refused change
    // leaves the stored settings alone.
    simulator::MachineConfig config = machine.Config();
    if (words.size() == 1) {
        // Prints the setting as stored and, in brackets, what Windows() makes of it, since a
        // stored value such as auto does not name a version by itself.
        std::printf("machine %s\n  windows        %s (%s)\n", machine.Folder().c_str(),
                    config.windows.c_str(), config.Windows().c_str());
        for (const auto& [key, value] : config.ToSettings())
            std::printf("  %s=%s\n", key.c_str(), value.c_str());
        return 0;
    }
    simulator::Settings changes;
    for (size_t i = 1; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0)
            Stop("'" + words[i] + "' is not KEY=VALUE", 2);
        changes[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    std::string error;
    if (!config.Change(changes, error))
        Stop(error, 2);
    if (!machine.WriteConfig(config))
        Stop("cannot write the machine's settings");
    return 0;
}

} // namespace

// Finds the handler by name and turns its outcome into the exit status: the handler's own result,
// or the code of a Failure. The table lookup comes first, so an unknown command touches no
// machine.
int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string command = words[0];
    // Drops the command name, so in each handler words[0] is the machine folder or, for those
    // using Parse, possibly an option.
    words.erase(words.begin());
    platform::winedrive::KeepDrivesInStep(); // an export while attached takes the drive's files
    using Handler = int (*)(const std::vector<std::string>&);
    // The lambdas capture nothing, which is what allows them to convert to the plain function
    // pointer type; one that captured a variable would not compile here. A new command needs an
    // entry here as well as its lines in the usage text.
    const std::map<std::string, Handler> commands = {
        {"create", Create},
        {"add", Add},
        {"plug", [](const std::vector<std::string>& w) { return PlugOrUnplug(w, true); }},
        {"unplug", [](const std::vector<std::string>& w) { return PlugOrUnplug(w, false); }},
        {"show", Show},
        {"transcript", Transcript},
        {"export", Export},
        {"fault", Fault},
        {"hidden", Hidden},
        {"config-lock", ConfigLock},
        {"set", Set},
        {"machine", MachineSettings},
        {"rebuild-bus", RebuildBus}};
    auto it = commands.find(command);
    if (it == commands.end()) {
        std::fprintf(stderr, "stashsim: unknown command '%s'\n%s", command.c_str(), kUsage);
        return 2;
    }
    // Handlers report errors by throwing, so the call has to stay inside this try. Output already
    // printed before the failure remains, with the message following on stderr.
    try {
        return it->second(words);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "stashsim: %s\n", failure.message.c_str());
        return failure.code;
    }
}
