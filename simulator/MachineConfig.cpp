#include "simulator/MachineConfig.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace simulator {
namespace {

// The longest pop-up delay: ten minutes on the program clock.
constexpr uint32_t kMaxPopupDelayMs = 600000;

const char* const kWindows[] = {"auto", "win98", "win98se", "winme", "win2k", "win2k-sp3", "winxp"};

bool OneOf(const std::string& value, std::initializer_list<const char*> names) {
    for (const char* n : names) {
        if (value == n)
            return true;
    }
    return false;
}

std::string Text(const Settings& s, const char* key, const std::string& fallback) {
    auto it = s.find(key);
    return it == s.end() ? fallback : it->second;
}

// Base 0 lets a value be decimal or hexadecimal: "0x10" gives 16, but a leading zero means octal,
// so "010" gives 8. Text that starts with no number gives 0, not the fallback, which is for a
// missing key.
uint32_t Number(const Settings& s, const char* key, uint32_t fallback) {
    auto it = s.find(key);
    return it == s.end() ? fallback : uint32_t(std::strtoul(it->second.c_str(), nullptr, 0));
}

} // namespace

std::string HostWindows() {
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)))
        return "winxp";
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (info.dwMinorVersion >= 90)
            return "winme";
        // On the Windows 9x line the high word of the build number repeats the version, so only
        // the low word is compared. Build 1998 gives "win98" and 2222 gives "win98se".
        return (info.dwBuildNumber & 0xFFFF) >= 2222 ? "win98se" : "win98";
    }
    if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0)
        return info.wServicePackMajor >= 3 ? "win2k-sp3" : "win2k";
    // Whatever is left on the NT line, newer systems included, is played as XP, as is a system
    // whose version cannot be read.
    return "winxp";
}

std::string MachineConfig::Windows() const {
    return windows == "auto" ? HostWindows() : windows;
}

Family MachineConfig::WindowsFamily() const {
    std::string w = Windows();
    if (w == "win98" || w == "win98se")
        return Family::Win98;
    if (w == "winme")
        return Family::Me;
    return Family::NT;
}

// A new setting needs its key here and in FromSettings; Change accepts only keys that this map
// holds.
Settings MachineConfig::ToSettings() const {
    Settings s = {{"windows", windows},
                  {"aspi", aspi},
                  {"aspi-at-once", aspiAtOnce ? "1" : "0"},
                  {"driver-version", driverVersion},
                  {"symbolic-key", symbolicKey},
                  {"driver-status", std::to_string(driverStatus)},
                  {"driver-ready", driverReady ? "1" : "0"},
                  {"popup-settings", popupSettings},
                  {"popup-unsafe", popupUnsafe},
                  {"popup-wizard", popupWizard},
                  {"popup-delay-ms", std::to_string(popupDelayMs)},
                  {"wine-drives", wineDrives ? "1" : "0"}};
    if (speed)
        s["speed"] = std::to_string(speed);
    return s;
}

// Text settings fall back to the member defaults in the header, but the numeric fallbacks are
// written out here and must be kept in step with it. Unknown keys, such as the file's format mark,
// are ignored.
MachineConfig MachineConfig::FromSettings(const Settings& s) {
    MachineConfig c;
    c.speed = Number(s, "speed", 0);
    c.windows = Text(s, "windows", c.windows);
    c.aspi = Text(s, "aspi", c.aspi);
    c.aspiAtOnce = Number(s, "aspi-at-once", 0) != 0;
    c.driverVersion = Text(s, "driver-version", c.driverVersion);
    c.symbolicKey = Text(s, "symbolic-key", c.symbolicKey);
    c.driverStatus = Number(s, "driver-status", 0);
    c.driverReady = Number(s, "driver-ready", 1) != 0;
    c.popupSettings = Text(s, "popup-settings", c.popupSettings);
    c.popupUnsafe = Text(s, "popup-unsafe", c.popupUnsafe);
    c.popupWizard = Text(s, "popup-wizard", c.popupWizard);
    c.popupDelayMs = Number(s, "popup-delay-ms", 0);
    c.wineDrives = Number(s, "wine-drives", 0) != 0;
    return c;
}

std::string MachineConfig::Problem() const {
    bool known = false;
    for (const char* w : kWindows)
        known = known || windows == w;
    if (!known)
        return "windows must be auto, win98, win98se, winme, win2k, win2k-sp3 or winxp";
    if (!OneOf(aspi, {"present", "no-adapters", "missing"}))
        return "aspi must be present, no-adapters or missing";
    unsigned a, b, c, d;
    char extra;
    if (std::sscanf(driverVersion.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &extra) != 4 ||
        a > 65535 || b > 65535 || c > 65535 || d > 65535)
        return "driver-version must be four numbers like 6.0.1873.1";
    if (!OneOf(symbolicKey, {"enum", "maker"}))
        return "symbolic-key must be enum or maker";
    if (!OneOf(popupSettings, {"off", "close", "no", "never"}))
        return "popup-settings must be off, close, no or never";
    if (!OneOf(popupUnsafe, {"off", "close", "never"}) ||
        !OneOf(popupWizard, {"off", "close", "never"}))
        return "popup-unsafe and popup-wizard must be off, close or never";
    if (popupDelayMs > kMaxPopupDelayMs)
        return "popup-delay-ms must be a number from 0 to " + std::to_string(kMaxPopupDelayMs);
    return "";
}

bool MachineConfig::Change(const Settings& changes, std::string& error) {
    Settings settings = ToSettings();
    settings["speed"] = std::to_string(speed);
    for (const auto& [key, value] : changes) {
        if (!settings.count(key)) {
            error = "no machine setting '" + key + "'";
            return false;
        }
        settings[key] = value;
    }
    MachineConfig changed = FromSettings(settings);
    Settings back = changed.ToSettings();
    back["speed"] = std::to_string(changed.speed);
    for (const auto& [key, value] : changes) {
        if (back[key] != value) {
            error = "'" + value + "' is not a value of " + key;
            return false;
        }
    }
    error = changed.Problem();
    if (!error.empty())
        return false;
    *this = changed;
    return true;
}

} // namespace simulator
