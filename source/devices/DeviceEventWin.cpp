#include "source/devices/DeviceEventWin.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/access/DeviceKeys.h"
#include "source/access/OSPlatform.h"
#include "source/access/SCSIExecWinMe.h"
#include "source/base/Logger.h"
#include "source/devices/PKTSDKUtils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr double kCdromWindowMs = 750;
constexpr int kHidWindowMs = 1000;
constexpr int kDiskWindowMs = 1500;
constexpr unsigned kFewRepeats = 2;
constexpr unsigned kManyRepeats = 4;

// The cached interface path; never resolved here, so a removal does not reach for the device.
std::string CachedPath(const CDeviceDescriptor& descriptor) {
    CDeviceDescriptor copy(descriptor);
    return copy.GetPath(DeviceKind::kDevice, -1, nullptr);
}

} // namespace

bool IsSameWindowsDevice(const CDeviceDescriptor& a, const CDeviceDescriptor& b) {
    // Once either side has drive letters, paths are not consulted: letters 0x10 against none are
    // two devices, even with equal paths.
    if (a.GetDriveLetters() != 0 || b.GetDriveLetters() != 0)
        return a.GetDriveLetters() == b.GetDriveLetters();
    std::string path = CachedPath(a);
    return !path.empty() && path == CachedPath(b);
}

CDeviceEventConnectWin::CDeviceEventConnectWin(int multiplier)
    : m_stamp(platform::GetTickCount()), m_multiplier(multiplier) {}

// With multiplier 1 a CD-ROM has 750 ms, a HID device 1000 ms and a disk 1500 ms; after the
// widening by 20 these are 15000, 20000 and 30000 ms. For other kinds the multiplier itself is the
// number of milliseconds.
DWORD CDeviceEventConnectWin::TimeWindow() const {
    switch (GetDescriptor().GetKind()) {
    case DeviceKind::kCdrom:
        return static_cast<DWORD>(m_multiplier * kCdromWindowMs);
    case DeviceKind::kHid:
        return static_cast<DWORD>(m_multiplier * kHidWindowMs);
    case DeviceKind::kDisk:
        return static_cast<DWORD>(m_multiplier * kDiskWindowMs);
    default:
        return static_cast<DWORD>(m_multiplier);
    }
}

// The first notification is not a repeat, so 2 is reached with the third notification and 4 with
// the fifth.
unsigned CDeviceEventConnectWin::RequiredRepeats() const {
    int kind = GetDescriptor().GetKind();
    return kind == DeviceKind::kCdrom || kind == DeviceKind::kHid ? kFewRepeats : kManyRepeats;
}

bool CDeviceEventConnectWin::TestReady() {
    CDeviceDescriptor& descriptor = GetDescriptor();
    long difference = static_cast<long>(platform::GetTickCount() - m_stamp);
    DWORD elapsed = static_cast<DWORD>(std::labs(difference));
    bool quickly = elapsed < TimeWindow();
    if (IsKnown(descriptor))
        PKT_DEBUG("CDeviceEventConnectWin::TestReady - ready due to registry");
    else if (quickly && GetRepeatCount() >= RequiredRepeats())
        PKT_DEBUG("CDeviceEventConnectWin::TestReady - ready due to counter");

    int answer = Validate(descriptor);
    if (answer != 0) {
        if (answer == 1)
            GiveUp();
        return false;
    }
    bool known = true;
    if (HasDirectAccess() || descriptor.GetKind() != DeviceKind::kDisk) {
        known = IsKnown(descriptor);
        if (!known && quickly && GetRepeatCount() < RequiredRepeats())
            return false;
    }
    if (!known) {
        PKT_DEBUG("CDeviceEventConnectWin::TestReady - writing device info into the registry, "
                  "%d events received",
                  static_cast<int>(GetRepeatCount()));
        Remember(descriptor);
    }
    return true;
}

int CDeviceEventConnectWin::Validate(CDeviceDescriptor& descriptor) {
    return CSDKUtils::ValidateDevice(descriptor);
}

bool CDeviceEventConnectWin::IsKnown(const CDeviceDescriptor& descriptor) {
    return DeviceKeyExists(descriptor);
}

void CDeviceEventConnectWin::Remember(const CDeviceDescriptor& descriptor) {
    EnsureDeviceKey(descriptor);
}

bool CDeviceEventConnectWin::HasDirectAccess() {
    return CSDKUtils::IsDirectAccessAvailable();
}

bool CDeviceEventConnectWin::IsSameDevice(const CDeviceEvent& other) {
    return IsSameWindowsDevice(GetDescriptor(), other.GetDescriptor());
}

std::unique_ptr<CDeviceEvent> CDeviceEventConnectWin::Clone() const {
    return std::make_unique<CDeviceEventConnectWin>(*this);
}

void CDeviceEventConnectWin::OnRepeat(const CDeviceEvent&) {
    m_stamp = platform::GetTickCount();
    // AddRepeat has already raised the count, so this holds on the second repeat only and the
    // multiplier grows just once.
    if (GetRepeatCount() == kRepeatStep)
        m_multiplier *= kWindowWidening;
}

namespace {

std::string EnumName(const char* text) {
    std::string name;
    // Turns "Flash Disk" into "FLASH_DISK", the spelling searched for in the key names. The cast
    // to unsigned char is needed because toupper is undefined for negative values.
    for (const char* c = text; *c; ++c)
        name += *c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return name;
}

// Whether a letter of the value (only within its length) is one of the set's.
bool AssignmentMatches(const char* value, DWORD length, std::uint32_t letters) {
    // A registry string need not end in a NUL, hence the bound by length as well. Bit 0 of the
    // mask is A, so "E" matches 0x10.
    for (DWORD i = 0; i < length && value[i]; ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z' && (letters & (1u << (c - 'A'))))
            return true;
    }
    return false;
}

// The answer of the first device key under the entry whose name holds the key text; -1 when
// none could be read.
int SearchEntry(HKEY entry, const std::string& keyText, std::uint32_t letters) {
    char name[256];
    for (DWORD index = 0;; ++index) {
        // RegEnumKeyExA overwrites the size with the length of the name found, so it must be set
        // back to the full buffer before each call.
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(entry, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return -1;
        if (std::strstr(name, keyText.c_str()) == nullptr)
            continue;
        HKEY device = nullptr;
        if (::RegOpenKeyExA(entry, name, 0, KEY_READ, &device) != ERROR_SUCCESS)
            continue;
        char value[256] = {};
        DWORD length = sizeof value;
        DWORD type = 0;
        LONG read = ::RegQueryValueExA(device, "CurrentDriveLetterAssignment", nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &length);
        ::RegCloseKey(device);
        // The first value that can be read settles the answer, even when it is 0; an unreadable
        // one lets the search go on.
        if (read == ERROR_SUCCESS)
            return AssignmentMatches(value, length, letters) ? 1 : 0;
    }
}

} // namespace

// An executor of another type, or none, leaves m_aspi null, and TestReady then fails each time
// until the event runs out of tests.
CDeviceEventConnectWinMe::CDeviceEventConnectWinMe(CSCSIExec* executor)
    : CDeviceEventConnectWin(0), m_aspi(dynamic_cast<CSCSIExecWinMe*>(executor)) {
    if (m_aspi) {
        m_aspi->uninit();
        m_aspi->init();
    }
}

void CDeviceEventConnectWinMe::AdapterPath(unsigned adapter, char (&path)[7]) {
    // Three zeros, three digits and the NUL fill the seven bytes exactly; the remainder keeps the
    // number to three digits. Adapter 12 gives "000012".
    std::snprintf(path, sizeof path, "000%03u", adapter % 1000);
}

bool CDeviceEventConnectWinMe::TestReady() {
    if (m_aspi == nullptr)
        return false;
    unsigned count = m_aspi->hostAdapterCount() & 0xFF;
    CDeviceDescriptor& descriptor = GetDescriptor();
    for (unsigned adapter = 1; adapter <= count && adapter <= kMaxAdapters; ++adapter) {
        char path[7];
        AdapterPath(adapter, path);
        // The address is stored for the descriptor's own kind and for the device kind before
        // validation. On success it stays there, so the dispatched descriptor carries the address
        // that answered.
        descriptor.SetPath(path, descriptor.GetKind(), -1);
        descriptor.SetPath(path, DeviceKind::kDevice, -1);
        if (CSDKUtils::ValidateDevice(descriptor) == 0 && FindDriveInScsiEnum(descriptor))
            return true;
    }
    return false;
}

std::unique_ptr<CDeviceEvent> CDeviceEventConnectWinMe::Clone() const {
    return std::make_unique<CDeviceEventConnectWinMe>(*this);
}

bool CDeviceEventConnectWinMe::FindDriveInScsiEnum(const CDeviceDescriptor& descriptor) {
    char roots[256];
    unsigned length = sizeof roots;
    CSDKUtils::DriveRootsOfMask(descriptor.GetDriveLetters(), roots, length);
    std::string vendor = EnumName(descriptor.GetVendor());
    std::string product = EnumName(descriptor.GetProduct());
    char keyText[160];
    // A disk of vendor "Kemo", product "Stick 2" and firmware number 2 gives
    // "USBSTOR&DISK&VEN_KEMO&PROD_STICK_2&REV_2.00&", followed by the serial and a closing "&".
    std::snprintf(keyText, sizeof keyText, "USBSTOR&%s&VEN_%s&PROD_%s&REV_%.2f&%s&",
                  platform::GetDriveTypeA(roots) == DRIVE_CDROM ? "CDROM" : "DISK",
                  vendor.c_str(), product.c_str(), descriptor.GetFirmwareVersion().Number(),
                  descriptor.GetSerial());
    HKEY scsi = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum\\SCSI", 0, KEY_READ, &scsi) != ERROR_SUCCESS)
        return false;
    int answer = -1;
    char name[256];
    for (DWORD index = 0; answer < 0; ++index) {
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(scsi, index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        // Either name is enough to look into an entry; the full key text is compared one level
        // below, in SearchEntry.
        if (std::strstr(name, vendor.c_str()) == nullptr &&
            std::strstr(name, product.c_str()) == nullptr)
            continue;
        HKEY entry = nullptr;
        if (::RegOpenKeyExA(scsi, name, 0, KEY_READ, &entry) != ERROR_SUCCESS) {
            // A matching entry that cannot be opened ends the whole search as not found, unlike an
            // entry without a readable value, which leaves -1 and lets the loop continue.
            answer = 0;
            break;
        }
        answer = SearchEntry(entry, keyText, descriptor.GetDriveLetters());
        ::RegCloseKey(entry);
    }
    ::RegCloseKey(scsi);
    return answer == 1;
}

bool CDeviceEventDisconnectWin::IsSameDevice(const CDeviceEvent& other) {
    return IsSameWindowsDevice(GetDescriptor(), other.GetDescriptor());
}

std::unique_ptr<CDeviceEvent> CDeviceEventDisconnectWin::Clone() const {
    return std::make_unique<CDeviceEventDisconnectWin>(*this);
}

namespace {

// The time multiplier of a connection event's readiness window; -1 for a system without
// device events.
int ConnectMultiplier(int type) {
    switch (type) {
    case COSPlatform::kWindows98:
    case COSPlatform::kWindows98SE:
    case COSPlatform::kWindowsMe:
        return 0;
    case COSPlatform::kWindows2000:
    case COSPlatform::kWindows2000SP3:
        return 6;
    case COSPlatform::kWindowsXP:
        return 8;
    default:
        return -1;
    }
}

} // namespace

CDeviceEvent* CreateConnectEvent(COSPlatform& platform) {
    if (platform.GetType() == COSPlatform::kWindowsMe)
        return new CDeviceEventConnectWinMe(platform.GetSCSIExecutor());
    int multiplier = ConnectMultiplier(platform.GetType());
    return multiplier < 0 ? nullptr : new CDeviceEventConnectWin(multiplier);
}

CDeviceEvent* CreateDisconnectEvent(const COSPlatform& platform) {
    return ConnectMultiplier(platform.GetType()) < 0 ? nullptr : new CDeviceEventDisconnectWin();
}
