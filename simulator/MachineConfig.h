#pragma once
// The machine's own settings (machine.ini): which Windows it plays, how its ASPI layer and
// Windows 98 driver behave, and which pop-ups a re-attachment raises.
#include <cstdint>
#include <string>

#include "simulator/Files.h"

namespace simulator {

enum class Family { Win98, Me, NT };

struct MachineConfig {
    unsigned speed = 0;                       // clock speed of the bound processes; 0: not set
    std::string windows = "auto";             // auto (the running system), win98, win98se, winme,
                                              // win2k, win2k-sp3, winxp
    std::string aspi = "present";             // present, no-adapters (0xE800), missing (no DLL)
    bool aspiAtOnce = false;                  // ASPI requests complete inside SendASPI32Command
    std::string driverVersion = "6.0.1873.1"; // product version of the 98 driver file
    std::string symbolicKey = "enum";         // 98: SymbolicName under "enum" or the "maker" key
    uint32_t driverStatus = 0;                // 98: a non-zero status word for every command
    bool driverReady = true;                  // 98: the driver-ready request answers TRUE
    std::string popupSettings = "off";        // "System Settings Change": off, close, no, never
    std::string popupUnsafe = "off";          // "Unsafe Removal of Device": off, close, never
    std::string popupWizard = "off";          // "Found New Hardware Wizard": off, close, never
    uint32_t popupDelayMs = 0;                // after the departure or return (device clock)
    bool wineDrives = false;                  // disk volumes are also Wine drives (files)

    // The Windows played: auto resolves to the running system's name.
    std::string Windows() const;
    Family WindowsFamily() const;

    Settings ToSettings() const;
    static MachineConfig FromSettings(const Settings& settings);
    // Changes named settings; false with a reason for an unknown key or a bad value.
    bool Change(const Settings& changes, std::string& error);
    std::string Problem() const;
};

// The running system as one of the names above (Wine's per-program version setting).
std::string HostWindows();

} // namespace simulator
