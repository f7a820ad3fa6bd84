#pragma once
// The registry entries Windows keeps for an attached device, written into the real registry
// (of the Wine prefix) while the device is attached and removed when it leaves. Which ones
// depends on the Windows played:
//   Windows 98, 98 SE: HKEY_DYN_DATA "Config Manager\Enum\<n>" "HardWareKey" = hk, one per
//     volume; HKLM "Enum\<hk>" "CurrentDriveLetterAssignment" = the letter; HKLM
//     "Enum\USB\<id>\<serial>" (or the maker's "Software\Tervalink\<id>\<serial>")
//     "SymbolicName"; the driver class entry "System\CurrentControlSet\Services\Class\USB\<n>"
//     whose driver file in the system folder carries the configured product version.
//     hk is "SCSI\DISK&VEN_<vendor 8>&PROD_<product 16>&REV_<fw 4>&000" (57 characters; the CD
//     volume's "SCSI\CDROM&...&00"), then the id "VID_%04X&PID_%04X", "\" and the serial.
//   Windows Me: HKLM "Enum\SCSI\<V>&<P>\USBSTOR&<CDROM|DISK>&VEN_<V>&PROD_<P>&REV_<fw %.2f>&
//     <serial>&0" "CurrentDriveLetterAssignment" = the letter, per volume (V, P upper-case,
//     blanks as "_").
//   Windows 2000, XP: none.
#include <string>

#include "simulator/Machine.h"

namespace simulator {

// Brings the registry in step with the bus as it stands now: entries for the attached
// devices of the machine, none for the others. One writer at a time in the whole prefix,
// each from its own reading of the bus; a parent key is removed only when no other device's
// entry is under it.
void SyncRegistry(const Machine& machine);

// The Windows 98 hardware key of a device's volume (the text of "HardWareKey").
std::string HardwareKey(const DeviceConfig& config, bool cdrom);
// The Windows Me enumeration key name of a device's volume (without the trailing "0").
std::string MeScsiKey(const DeviceConfig& config, bool cdrom);

// The driver file's name in the system folder.
inline constexpr char kDriverFile[] = "stashdrv.sys";

} // namespace simulator
