#include "simulator/DriveLetters.h"

#include "simulator/Files.h"
#include "simulator/Machine.h"

namespace simulator {
namespace {

constexpr char kKey[] = "Software\\Tessary\\Simulated Drives";

std::string Parent(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? "" : path.substr(0, at);
}

std::string Name(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Whether the drive folder's device (<machine>\<serial>\drive) is on its bus on the letter.
bool Attached(const std::string& folder, char letter) {
    const std::string device = Parent(folder);
    const std::string machine = Parent(device);
    if (!FileExists(device + "\\device.ini"))
        return false;
    BusState bus = Machine(machine).Bus();
    const BusEntry* entry = bus.Find(Name(device));
    return entry && entry->attached && entry->letters.find(letter) != std::string::npos;
}

} // namespace

void NoteDriveLetter(char letter, const std::string& folder) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const char name[2] = {letter, 0};
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     DWORD(folder.size() + 1));
    ::RegCloseKey(key);
}

std::string DriveLetterFolder(char letter) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    const char name[2] = {letter, 0};
    char folder[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH, type = 0;
    LONG result = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(folder),
                                     &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? folder : "";
}

void ForgetDriveLetter(char letter, const std::string& folder) {
    if (DriveLetterFolder(letter) != folder)
        return;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    const char name[2] = {letter, 0};
    ::RegDeleteValueA(key, name);
    ::RegCloseKey(key);
}

DWORD StaleDriveLetters() {
    DWORD stale = 0;
    for (char letter = 'D'; letter <= 'Y'; ++letter) {
        std::string folder = DriveLetterFolder(letter);
        if (!folder.empty() && !Attached(folder, letter))
            stale |= 1u << (letter - 'A');
    }
    return stale;
}

} // namespace simulator
