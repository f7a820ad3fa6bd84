#include "source/access/PathResolvers.h"

#include "source/base/ResultCodes.h"
#include "platform/Device.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DriveStringProvider.h"
#include "source/access/RegistryHelpers.h"

#include <cstdio>
#include <cstring>

namespace {

// The maker's USB disk: a 57-character prefix naming the disk and its USB ids, the
// 17-character device id, one separator and the 16-character serial.
constexpr std::size_t kIdOffset = 57;
constexpr std::size_t kIdLength = 17;
// The id fills offsets 57 to 73 and the separator sits at 74, so the serial starts at 75. A usable
// key thus has at least 75 + 16 = 91 characters.
constexpr std::size_t kSerialOffset = 75;
constexpr std::size_t kSerialLength = 16;
constexpr DWORD kTextSize = 256;

bool IsDiskHardwareKey(const char* hardwareKey) {
    return std::strstr(hardwareKey, "ESDI\\") != nullptr ||
           std::strstr(hardwareKey, "SCSI\\") != nullptr;
}

} // namespace

bool CDevicePathResolver::Accept(const char* letter, bool wanted) {
    // Only kind 0 looks at the wanted index. Other kinds ignore it and go by drive type, so they
    // may settle on a drive other than the wanted one.
    if (m_kind == 0)
        return wanted;
    return pathKindOfDrive(letter) == m_kind;
}

int CDevicePathResolver::pathKindOfDrive(const char* text) {
    if (text == nullptr || text[0] == 0)
        return 0;
    // Only the first character of the text counts. GetDriveTypeA expects a root with its trailing
    // backslash, which DriveRoot supplies.
    switch (platform::GetDriveTypeA(DriveRoot(text[0]).data())) {
    case DRIVE_REMOVABLE:
        return 6;
    case DRIVE_CDROM:
        return 2;
    default:
        return 0;
    }
}

int CDevicePathResolver::ChooseDrive(const CDeviceDescriptor& descriptor, unsigned size,
                                     unsigned minimum, int wantedIndex, char& letter) {
    std::uint32_t drives = descriptor.GetDriveLetters();
    if (drives == 0)
        return kNoPath;
    if (size < minimum)
        return result::kBufferTooSmall;
    for (unsigned n = 0; n < kDriveLetterCount; ++n) {
        if ((drives & (1u << n)) == 0)
            continue;
        char text[] = {DriveLetter(n), 0};
        if (Accept(text, wantedIndex == -1 || wantedIndex == static_cast<int>(n))) {
            letter = text[0];
            return kResolved;
        }
    }
    return kNoPath;
}

int CNullPathResolver::Resolve(const CDeviceDescriptor&, char*, unsigned, int) {
    // Nothing is written to the buffer, so success here does not mean it holds a new path.
    return kResolved;
}

int CNTPathResolver::Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                             int wantedIndex) {
    char letter = 0;
    int result = ChooseDrive(descriptor, size, kMinimumSize, wantedIndex, letter);
    if (result != kResolved)
        return result;
    // The text has six characters, such as \\.\C:, and with the NUL fills exactly the 7 bytes of
    // kMinimumSize.
    std::snprintf(out, size, "\\\\.\\%c:", letter);
    return kResolved;
}

CWin98PathResolver::CWin98PathResolver(int kind, CWin98EnumKeys keys)
    : CDevicePathResolver(kind), m_keys(std::move(keys)) {}

int CWin98PathResolver::Resolve(const CDeviceDescriptor& descriptor, char* out, unsigned size,
                                int wantedIndex) {
    char letter = 0;
    int result = ChooseDrive(descriptor, size, kMinimumSize, wantedIndex, letter);
    if (result != kResolved)
        return result;
    std::string id, serial, name;
    if (!FindHardwareIdForLetter(letter, id, serial) || !FindSymbolicName(id, serial, name))
        return kNoPath;
    std::snprintf(out, size, "\\\\.\\%s", name.c_str());
    return kResolved;
}

bool CWin98PathResolver::FindHardwareIdForLetter(char letter, std::string& id,
                                                 std::string& serial) {
    HKEY enumKey;
    if (RegOpenKeyExA(m_keys.dynamicHive, m_keys.dynamicEnum.c_str(), 0, KEY_ALL_ACCESS,
                      &enumKey) != ERROR_SUCCESS)
        return false;
    bool found = false;
    char subkey[kTextSize];
    for (DWORD index = 0; !found; ++index) {
        // RegEnumKeyExA overwrites the length with that of the name found, so it must be set again
        // for each subkey.
        DWORD length = sizeof(subkey);
        if (RegEnumKeyExA(enumKey, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        char hardwareKey[kTextSize];
        // An entry that lacks a value or is no disk is skipped, not treated as a failure; the
        // search ends at the first match or when the enumeration returns an error.
        if (!ReadRegistryText(enumKey, subkey, "HardWareKey", hardwareKey, kTextSize,
                              KEY_ALL_ACCESS) ||
            !IsDiskHardwareKey(hardwareKey))
            continue;
        // Only a key long enough to hold the id and the serial can be the maker's disk.
        if (std::strlen(hardwareKey) < kSerialOffset + kSerialLength)
            continue;
        char assignment[kTextSize];
        // The hardware key read above is itself a path below hardwareRoot, and the drive letter is
        // stored there. Only its first character is compared, with the upper-case letter from
        // ChooseDrive.
        if (!ReadRegistryText(m_keys.machineHive, m_keys.hardwareRoot + hardwareKey,
                              "CurrentDriveLetterAssignment", assignment, kTextSize,
                              KEY_ALL_ACCESS) ||
            assignment[0] != letter)
            continue;
        id.assign(hardwareKey + kIdOffset, kIdLength);
        serial.assign(hardwareKey + kSerialOffset, kSerialLength);
        found = true;
    }
    RegCloseKey(enumKey);
    return found;
}

bool CWin98PathResolver::FindSymbolicName(const std::string& id, const std::string& serial,
                                          std::string& name) {
    // The id and serial become key names: a backslash or a control character would lead
    // the lookup elsewhere.
    if (!IsSafeKeyName(id.c_str(), kIdLength) || !IsSafeKeyName(serial.c_str(), kSerialLength))
        return false;
    char text[kTextSize];
    std::string tail = id + "\\" + serial;
    // The USB key is asked first. An empty name there counts as missing, so the maker's key still
    // gets its turn.
    for (const std::string* root : {&m_keys.usbRoot, &m_keys.makerRoot}) {
        if (ReadRegistryText(m_keys.machineHive, *root + tail, "SymbolicName", text, kTextSize,
                             KEY_ALL_ACCESS) &&
            text[0] != 0) {
            name = text;
            return true;
        }
    }
    return false;
}
