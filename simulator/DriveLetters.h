#pragma once
// The drive letters that the simulated machines' Wine drives hold in this prefix. A drive
// stays mapped when every process that showed it ended before its device left (it is
// written back at the next arrival), so its letter would stay taken for good; the record
// names the drive folder each letter was last mapped to (HKLM "Software\Tessary\Simulated
// Drives", one value per letter), so that an arrival can take a letter whose device is gone
// and a drive is never removed from a letter that another device's drive holds now.
#include <windows.h>

#include <string>

namespace simulator {

// The letter is mapped to the drive folder now.
void NoteDriveLetter(char letter, const std::string& folder);
// The letter's drive folder, or empty when no simulated drive holds it.
std::string DriveLetterFolder(char letter);
// The letter's drive was removed: its record goes, unless another folder holds it now.
void ForgetDriveLetter(char letter, const std::string& folder);
// Letters (a GetLogicalDrives mask) held by a simulated drive whose device is not attached
// on that letter any more: free for an arrival.
DWORD StaleDriveLetters();

} // namespace simulator
