#pragma once
#include "source/commands/FirmwareVersion.h"

#include <cstdint>

class CDevicePathResolver;

// Device kinds, also the kinds of device paths.
namespace DeviceKind {
inline constexpr int kDevice = 0; // the device itself, through any of its drives
inline constexpr int kCdrom = 2;  // its CD-ROM volume
inline constexpr int kHid = 4;    // its HID interface
inline constexpr int kDisk = 6;   // its removable-disk volume
} // namespace DeviceKind

// The device paths of one descriptor. Kinds 0 and 4 share a slot; the wanted index (a drive
// number, or -1 for the first suitable drive) and the last kind describe the most recent
// store or resolution.
struct CDevicePathCache {
    static constexpr int kPathSize = 256;

    int wantedIndex = 0;
    int lastKind = 0;
    char devicePath[kPathSize] = {}; // kinds 0 and 4
    char diskPath[kPathSize] = {};   // kind 6
    char cdromPath[kPathSize] = {};  // kind 2

    bool operator==(const CDevicePathCache&) const = default;
};

// The library's fixed-size record of one device. A plain value, copied whole.
class CDeviceDescriptor {
public:
    static constexpr int kSerialWidth = 16;
    static constexpr int kVendorWidth = 8;
    static constexpr int kProductWidth = 16;

    static constexpr int kStatusConnected = 0;
    static constexpr int kStatusDisconnected = 9;
    static constexpr int kStatusVolumeSerialOnly = 12;

    CDeviceDescriptor() = default;
    CDeviceDescriptor(const CDeviceDescriptor& other);
    CDeviceDescriptor& operator=(const CDeviceDescriptor& other);
    void CopyFrom(const CDeviceDescriptor& other);

    bool operator==(const CDeviceDescriptor&) const = default;

    // A null text is ignored; otherwise the text is cut to the field's width and the
    // spaces that end the full width are removed.
    void SetSerial(const char* text);
    void SetVendor(const char* text);
    void SetProduct(const char* text);
    const char* GetSerial() const { return m_serial; }
    const char* GetVendor() const { return m_vendor; }
    const char* GetProduct() const { return m_product; }

    // From the field's last character towards its start, turns spaces into zeros and stops
    // at the first character that is not a space.
    static void TrimTrailingSpaces(char* field, int width);

    // The path of the kind, resolved by the platform's resolver when the slot is empty or
    // when a different drive index is wanted. "" for a kind without a slot.
    const char* GetPath(int kind, int wantedIndex);
    // The same with the given resolver (none: the slot stays empty when it has no path).
    const char* GetPath(int kind, int wantedIndex, CDevicePathResolver* resolver);
    // A null text is ignored; otherwise it replaces the slot's path, cut to 255 characters.
    void SetPath(const char* text, int kind, int wantedIndex);
    // Empties the drive-letter set and every path.
    void ClearPaths();
    const CDevicePathCache& GetPathCache() const { return m_paths; }

    void SetCapacity(int totalSectors, int unitSectors);
    void GetCapacity(int& totalSectors, int& unitSectors) const;

    // Capacity in bytes; -1 while not known.
    std::int64_t GetCapacityBytes() const { return m_capacityBytes; }
    void SetCapacityBytes(std::int64_t bytes) { m_capacityBytes = bytes; }

    const CFirmwareVersion& GetFirmwareVersion() const { return m_firmware; }
    void SetFirmwareVersion(const CFirmwareVersion& version) { m_firmware = version; }

    int GetUsbVendorId() const { return m_usbVendorId; }
    void SetUsbVendorId(int id) { m_usbVendorId = id; }
    int GetUsbProductId() const { return m_usbProductId; }
    void SetUsbProductId(int id) { m_usbProductId = id; }

    // Bit 0 is drive A, bit 25 drive Z.
    std::uint32_t GetDriveLetters() const { return m_driveLetters; }
    void SetDriveLetters(std::uint32_t mask) { m_driveLetters = mask & kAllDrives; }

    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }

private:
    static constexpr std::uint32_t kAllDrives = (1u << 26) - 1;

    static void SetText(char* field, int width, const char* text);
    char* SlotFor(int kind);

    std::int64_t m_capacityBytes = -1;
    CFirmwareVersion m_firmware;
    char m_serial[kSerialWidth + 1] = {};
    char m_vendor[kVendorWidth + 1] = {};
    char m_product[kProductWidth + 1] = {};
    int m_usbVendorId = -1;
    int m_usbProductId = -1;
    std::uint32_t m_driveLetters = 0;
    int m_status = kStatusDisconnected;
    int m_kind = DeviceKind::kDevice;
    CDevicePathCache m_paths;
    int m_totalSectors = 0;
    int m_unitSectors = 0;
};
