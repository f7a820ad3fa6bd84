/*
 * Keeps one device's identity, capacity and paths in fixed-size fields. Text enters through
 * setters that clear the field, copy a bounded part and leave a final zero. GetPath serves a
 * slot's stored path and calls the resolver only when the slot is empty or another drive index is
 * wanted; SetPath fills the same slots directly.
 */
#include "source/access/DeviceDescriptor.h"

#include "source/access/OSPlatform.h"
#include "source/access/PathResolvers.h"

#include <cstring>

namespace {

// Copies at most width characters of the text into a zero-filled field.
void CopyBounded(char* field, const char* text, std::size_t width) {
    // Writes no terminator, so the field must be zeroed beforehand and be longer than width.
    std::memcpy(field, text, strnlen(text, width));
}

} // namespace

CDeviceDescriptor::CDeviceDescriptor(const CDeviceDescriptor& other) {
    CopyFrom(other);
}

CDeviceDescriptor& CDeviceDescriptor::operator=(const CDeviceDescriptor& other) {
    if (this != &other)
        CopyFrom(other);
    return *this;
}

void CDeviceDescriptor::CopyFrom(const CDeviceDescriptor& other) {
    // Needed because the setters clear their field before reading the text: a self-copy would
    // erase the strings.
    if (this == &other)
        return;
    // A new member has to be added to this list; the defaulted operator== would compare it, and a
    // copy would no longer equal its source.
    m_capacityBytes = other.m_capacityBytes;
    m_firmware = other.m_firmware;
    SetSerial(other.m_serial);
    SetVendor(other.m_vendor);
    SetProduct(other.m_product);
    m_usbVendorId = other.m_usbVendorId;
    m_usbProductId = other.m_usbProductId;
    m_driveLetters = other.m_driveLetters;
    m_status = other.m_status;
    m_kind = other.m_kind;
    m_paths = other.m_paths;
    m_totalSectors = other.m_totalSectors;
    m_unitSectors = other.m_unitSectors;
}

void CDeviceDescriptor::SetText(char* field, int width, const char* text) {
    if (text == nullptr)
        return;
    std::memset(field, 0, width + 1);
    CopyBounded(field, text, width);
    TrimTrailingSpaces(field, width);
}

void CDeviceDescriptor::SetSerial(const char* text) {
    SetText(m_serial, kSerialWidth, text);
}
void CDeviceDescriptor::SetVendor(const char* text) {
    SetText(m_vendor, kVendorWidth, text);
}
void CDeviceDescriptor::SetProduct(const char* text) {
    SetText(m_product, kProductWidth, text);
}

void CDeviceDescriptor::TrimTrailingSpaces(char* field, int width) {
    // With width 16, "AB" followed by 14 spaces becomes "AB", but "AB" with two spaces keeps them,
    // as the last character is already zero.
    for (int i = width - 1; i >= 0 && field[i] == ' '; --i)
        field[i] = 0;
}

char* CDeviceDescriptor::SlotFor(int kind) {
    switch (kind) {
    case DeviceKind::kDevice:
    case DeviceKind::kHid:
        return m_paths.devicePath;
    case DeviceKind::kDisk:
        return m_paths.diskPath;
    case DeviceKind::kCdrom:
        return m_paths.cdromPath;
    default:
        return nullptr;
    }
}

const char* CDeviceDescriptor::GetPath(int kind, int wantedIndex) {
    // Checked first so that the platform is not asked for a resolver of a kind without a slot.
    if (SlotFor(kind) == nullptr)
        return "";
    return GetPath(kind, wantedIndex, COSPlatform::Instance()->GetPathResolver(kind));
}

const char* CDeviceDescriptor::GetPath(int kind, int wantedIndex, CDevicePathResolver* resolver) {
    char* slot = SlotFor(kind);
    if (slot == nullptr)
        return "";
    // An index of -1 accepts whatever is stored. After a path was resolved for drive 3, -1 or 3
    // returns it, while 4 clears the slot and resolves again.
    if (wantedIndex != -1 && wantedIndex != m_paths.wantedIndex)
        std::memset(slot, 0, CDevicePathCache::kPathSize);
    if (slot[0] != 0)
        return slot;
    // A nonzero answer is a failure; wiping the slot drops anything the resolver wrote, and the
    // next call tries again.
    if (resolver != nullptr &&
        resolver->Resolve(*this, slot, CDevicePathCache::kPathSize, wantedIndex) != 0)
        std::memset(slot, 0, CDevicePathCache::kPathSize);
    m_paths.wantedIndex = wantedIndex;
    m_paths.lastKind = kind;
    return slot;
}

void CDeviceDescriptor::SetPath(const char* text, int kind, int wantedIndex) {
    char* slot = SlotFor(kind);
    if (text == nullptr || slot == nullptr)
        return;
    // The slot is cleared before the copy, so the text must not point into it.
    std::memset(slot, 0, CDevicePathCache::kPathSize);
    CopyBounded(slot, text, CDevicePathCache::kPathSize - 1);
    m_paths.lastKind = kind;
    m_paths.wantedIndex = wantedIndex;
}

void CDeviceDescriptor::ClearPaths() {
    m_driveLetters = 0;
    // Three kinds cover all the slots, since kHid shares the one of kDevice. The wanted index ends
    // as -1 and the last kind as kCdrom.
    for (int kind : {DeviceKind::kDevice, DeviceKind::kDisk, DeviceKind::kCdrom})
        SetPath("", kind, -1);
}

void CDeviceDescriptor::SetCapacity(int totalSectors, int unitSectors) {
    m_totalSectors = totalSectors;
    m_unitSectors = unitSectors;
}

void CDeviceDescriptor::GetCapacity(int& totalSectors, int& unitSectors) const {
    totalSectors = m_totalSectors;
    unitSectors = m_unitSectors;
}
