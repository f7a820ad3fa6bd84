#include "source/format/FATFormatter.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/SectorAccess.h"
#include "source/apibase/OperationCallback.h"
#include "source/commands/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace {

using byteorder::GetLE16;
using byteorder::GetLE32;
using byteorder::PutLE16;
using byteorder::PutLE32;

constexpr std::size_t kEntryOffset = 446;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kBootCodeSize = 446;
// Relative to the partition entry, not to the sector: the first entry's start is at 446 + 8 = 454.
// The offsets below count from the start of the boot sector.
constexpr std::size_t kEntryFirstSector = 8;
constexpr std::size_t kFatSectorsOffset = 22;
constexpr std::size_t kHeadsOffset = 26;
constexpr std::size_t kHiddenSectorsOffset = 28;
constexpr std::size_t kLabelOffset = 43;
constexpr std::size_t kTypeOffset = 54;
constexpr std::size_t kBootCodeOffset = 62;
constexpr std::uint32_t kSubstituteSectorsPerTrack = 63;
constexpr std::uint32_t kSubstituteFirstHeads = 6;
constexpr std::uint32_t kMaxHeads = 255;
constexpr std::uint32_t kMaxCylinders = 1024;
constexpr char kNoLabel[] = "NO NAME    ";

// Boot code of the built-in master boot record and boot sector: no operating system here,
// so it sets up a stack and asks the BIOS for the next boot device.
constexpr unsigned char kBootCode[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00,
                                       0x7C, 0xFB, 0xCD, 0x18, 0xEB, 0xFE};

// The built-in boot sector's fixed head.
constexpr unsigned char kBootJump[] = {0xEB, 0x3C, 0x90};
constexpr char kTemplateOemName[] = "MSWIN4.1";

void PutSignature(unsigned char* sector) {
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

CSectorImage BootSectorTemplate() {
    CSectorImage sector(CFATFormatter::kSectorSize, 0);
    std::memcpy(sector.data(), kBootJump, sizeof kBootJump);
    std::memcpy(sector.data() + 3, kTemplateOemName, 8);
    std::memcpy(sector.data() + kBootCodeOffset, kBootCode, sizeof kBootCode);
    PutSignature(sector.data());
    return sector;
}

// rand() may yield as few as 15 bits, so two results are joined: b = 0x1234 and a = 0x5678 give
// 0x12345678.
std::uint32_t VolumeSerial() {
    std::srand(static_cast<unsigned>(std::time(nullptr)) & 0xFF);
    std::uint32_t a = static_cast<std::uint32_t>(std::rand());
    std::uint32_t b = static_cast<std::uint32_t>(std::rand());
    return (b << 16) | (a & 0xFFFF);
}

} // namespace

// The label may fill its field without a terminating zero, as it does in the boot sector, so the
// copy stops at kLabelSize or at a zero, whichever comes first; the rest stays blank.
CFATVolumeLabelEntry::CFATVolumeLabelEntry(const unsigned char* label) {
    std::memset(m_bytes, ' ', CFormatOptions::kLabelSize);
    for (std::size_t i = 0; i < CFormatOptions::kLabelSize && label[i] != 0; ++i)
        m_bytes[i] = label[i];
    m_bytes[11] = kVolumeLabel;
}

CFATFormatter::CFATFormatter(CDeviceHandle& handle, COperationCallback* callback,
                             CSectorAccess* sectorAccess)
    : CFormatter(handle, callback), m_access(sectorAccess),
      m_bootSectors(1, CSectorImage(kSectorSize, 0)) {}

int CFATFormatter::format(CFormatOptions& options) {
    if (m_access == nullptr)
        m_access = CAccessModeFactory::Instance()->GetSectorAccess();
    bool takenOver = options.keepExistingLayout() && TakeOverLayout();
    if (!takenOver)
        UseTemplates(options);
    Geometry geometry;
    std::uint32_t total = 0;
    int result = ChooseGeometry(options, takenOver, geometry, total);
    if (result != result::kOk)
        return result;
    std::uint32_t partitionSectors = total - geometry.sectorsPerTrack;
    FATLayout layout;
    if (!ComputeFATLayout(partitionSectors, layout))
        return result::kInvalidArgument;
    FillPartitionEntry(total, geometry, options.activePartition());
    FillBootSector(partitionSectors, geometry, layout, options.volumeLabel());
    m_writeLabel = m_writeLabel && options.volumeLabel()[0] != 0;
    try {
        options.prepareImages(m_mbrImage, m_bootSectors);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
    if (Write(m_mbrImage, 0, 1) != result::kOk)
        return result::kStepFailed;
    return WriteFileSystem() == result::kOk ? result::kOk : result::kStepFailed;
}

int CFATFormatter::ChooseGeometry(const CFormatOptions& options, bool takenOver, Geometry& geometry,
                                  std::uint32_t& total) {
    if (!takenOver || !KeptGeometry(geometry)) {
        int result = QueryGeometry(geometry);
        if (result != result::kOk)
            return result;
    }
    total = m_access->sectorCount(m_handle);
    if (total == 0)
        return result::kFailed;
    if (options.useOwnGeometry()) {
        geometry.heads = options.heads();
        geometry.sectorsPerTrack = options.partitionStart();
    }
    // At least one cylinder: the partition entry divides by all three.
    if (geometry.heads == 0 || geometry.sectorsPerTrack == 0 ||
        total / geometry.heads / geometry.sectorsPerTrack == 0)
        return result::kInvalidArgument;
    return result::kOk;
}

// The device's own master boot record and boot sector, when both look like ours.
bool CFATFormatter::TakeOverLayout() {
    unsigned char mbr[kSectorSize];
    if (m_access->readSectors(m_handle, mbr, 0, 1) != result::kOk)
        return false;
    const unsigned char* entry = mbr + kEntryOffset;
    if (entry[5] == 0 || (entry[0] != 0x80 && entry[0] != 0x00))
        return false;
    CSectorImage boot(kSectorSize, 0);
    if (m_access->readSectors(m_handle, boot.data(), GetLE32(entry + kEntryFirstSector), 1) != result::kOk)
        return false;
    std::string type(reinterpret_cast<const char*>(boot.data()) + kTypeOffset, 8);
    bool fatType = type.find("16") != std::string::npos || type.find("12") != std::string::npos;
    bool hasCode = boot[kBootCodeOffset] != 0 || boot[kBootCodeOffset + 1] != 0 ||
                   boot[kBootCodeOffset + 2] != 0;
    if (!fatType || !hasCode)
        return false;
    std::memcpy(m_mbrImage, mbr, kSectorSize);
    m_bootSectors[0] = boot;
    m_bootSectorKept = true;
    return true;
}

void CFATFormatter::UseTemplates(const CFormatOptions& options) {
    m_bootSectorKept = false;
    std::memset(m_mbrImage, 0, kSectorSize);
    if (options.useMbrImage())
        std::memcpy(m_mbrImage, options.mbrImage(), kSectorSize);
    else
        std::memcpy(m_mbrImage, kBootCode, sizeof kBootCode);
    if (options.useBootSectorImage()) {
        m_bootSectors[0].assign(options.bootSectorImage(), options.bootSectorImage() + kSectorSize);
        // A supplied boot sector counts as kept, so its fixed head stays and only the layout
        // fields, serial, label and type are rewritten.
        m_bootSectorKept = true;
    } else {
        m_bootSectors[0] = BootSectorTemplate();
    }
    m_writeLabel = options.labelSet();
}

// A kept layout brings its geometry: the partition start and the boot sector's heads.
bool CFATFormatter::KeptGeometry(Geometry& geometry) const {
    std::uint32_t start = GetLE32(m_mbrImage + kEntryOffset + kEntryFirstSector);
    std::uint32_t heads = GetLE16(m_bootSectors[0].data() + kHeadsOffset);
    // The start must fit the boot sector's 16-bit track length field, and zero in either value
    // would lead to a division by zero later.
    if (start == 0 || start > 0xFFFF || heads == 0 || heads > kMaxHeads)
        return false;
    geometry.sectorsPerTrack = start;
    geometry.heads = heads;
    return true;
}

int CFATFormatter::QueryGeometry(Geometry& geometry) {
    std::uint8_t sectorsPerTrack = 0, heads = 0;
    std::uint16_t cylinders = 0;
    int result = m_access->getGeometry(m_handle, sectorsPerTrack, cylinders, heads);
    if (result != result::kOk)
        return result;
    geometry.sectorsPerTrack = sectorsPerTrack;
    geometry.heads = heads;
    if (sectorsPerTrack != 0 && cylinders != 0 && heads != 0)
        return result::kOk;
    std::uint32_t k = 2 * m_access->capacityKB(m_handle);
    if (k == 0)
        return result::kFailed;
    geometry.sectorsPerTrack = kSubstituteSectorsPerTrack;
    geometry.heads = kSubstituteFirstHeads;
    while (k / kSubstituteSectorsPerTrack / geometry.heads >= kMaxCylinders &&
           geometry.heads < kMaxHeads)
        ++geometry.heads;
    return result::kOk;
}

void CFATFormatter::FillPartitionEntry(std::uint32_t total, const Geometry& geometry, bool active) {
    const std::uint32_t t = total, h = geometry.heads, s = geometry.sectorsPerTrack;
    // Relies on ChooseGeometry's check: with at least one cylinder, t / h is not zero and c - 1
    // does not wrap.
    const std::uint32_t n = t - s, c = t / h / s;
    unsigned char* entry = m_mbrImage + kEntryOffset;
    std::memset(entry, 0, 4 * kEntrySize);
    entry[0] = active ? 0x80 : 0x00;
    entry[1] = static_cast<unsigned char>(s / (t / h) + 1);
    entry[2] = 1;
    entry[3] = 0;
    // The type follows the partition's size: FAT12, FAT16 with a 16-bit sector count, larger
    // FAT16, and FAT16 addressed by LBA.
    entry[4] = n < 32680 ? 0x01 : n <= 65535 ? 0x04 : n <= 262140 ? 0x06 : 0x0E;
    // The last head. With t = 160650, h = 255 and s = 63, t / h is 630 and n is 160587, which
    // gives 254.
    entry[5] = static_cast<unsigned char>(n / (t / h));
    // Cylinder bits 8 and 9 share this byte with the sector number. For c = 1000 the last cylinder
    // is 999, or 0x3E7: 0xC0 is merged in here and 0xE7 goes into the next byte.
    entry[6] = static_cast<unsigned char>((s & 0xFF) | (((c - 1) >> 2) & 0xC0));
    entry[7] = static_cast<unsigned char>((c - 1) & 0xFF);
    PutLE32(entry + kEntryFirstSector, s);
    PutLE32(entry + 12, n);
    PutSignature(m_mbrImage);
}

void CFATFormatter::FillBootSector(std::uint32_t partitionSectors, const Geometry& geometry,
                                   const FATLayout& layout, const char* label) {
    unsigned char* boot = m_bootSectors[0].data();
    const std::uint32_t n = partitionSectors;
    if (!m_bootSectorKept) {
        std::memcpy(boot, kBootJump, sizeof kBootJump);
        char oem[9];
        std::snprintf(oem, sizeof oem, "PKT%.2d.%.2d", 1, 1);
        std::memcpy(boot + 3, oem, 8);
        boot[21] = 0xF8;
        boot[36] = 0x80;
        boot[37] = 0;
        boot[38] = 0x29;
    }
    PutLE16(boot + 11, static_cast<std::uint16_t>(kSectorSize));
    boot[13] = static_cast<unsigned char>(layout.sectorsPerCluster);
    // One reserved sector, two FATs and 512 root entries; WriteFileSystem's sector arithmetic
    // assumes the first two, so they must change together.
    PutLE16(boot + 14, 1);
    boot[16] = 2;
    PutLE16(boot + 17, 512);
    // The sector count goes into just one of two fields and the other is zero: 65535 is stored
    // here, 65536 in the 32-bit field at offset 32.
    PutLE16(boot + 19, static_cast<std::uint16_t>(n <= 0xFFFF ? n : 0));
    PutLE16(boot + kFatSectorsOffset, static_cast<std::uint16_t>(layout.fatSectors));
    PutLE16(boot + 24, static_cast<std::uint16_t>(geometry.sectorsPerTrack));
    PutLE16(boot + kHeadsOffset, static_cast<std::uint16_t>(geometry.heads));
    PutLE32(boot + kHiddenSectorsOffset, geometry.sectorsPerTrack);
    PutLE32(boot + 32, n > 0xFFFF ? n : 0);
    PutLE32(boot + 39, VolumeSerial());
    if (label[0] == 0) {
        std::memcpy(boot + kLabelOffset, kNoLabel, CFormatOptions::kLabelSize);
    } else {
        std::memset(boot + kLabelOffset, ' ', CFormatOptions::kLabelSize);
        for (std::size_t i = 0; i < CFormatOptions::kLabelSize && label[i] != 0; ++i)
            boot[kLabelOffset + i] = static_cast<unsigned char>(label[i]);
    }
    char type[9];
    // The padding makes eight characters of a two-digit width, filling the field; WriteFileSystem
    // compares the first five to tell FAT16 from FAT12.
    std::snprintf(type, sizeof type, "FAT%d   ", layout.bits);
    std::memcpy(boot + kTypeOffset, type, 8);
    PutSignature(boot);
}

int CFATFormatter::Write(const unsigned char* buffer, std::uint32_t first, std::uint32_t count) {
    return m_access->writeSectors(m_handle, buffer, first, count);
}

void CFATFormatter::Progress(std::uint32_t sectors, std::uint32_t fatSectors) {
    // The share of this call's sectors alone, not a running total: 64 sectors with a FAT of 222
    // give 6400 / 256 = 25.
    if (m_callback != nullptr)
        m_callback->progress(static_cast<int>(sectors * 100 / (fatSectors + 34)));
}

int CFATFormatter::WriteFileSystem() {
    const unsigned char* boot = m_bootSectors[0].data();
    const std::uint32_t f = GetLE16(boot + kFatSectorsOffset);
    const std::uint32_t start = GetLE32(boot + kHiddenSectorsOffset);
    const bool fat16 = std::memcmp(boot + kTypeOffset, "FAT16", 5) == 0;
    int result = Write(boot, start, 1);
    if (result != result::kOk)
        return result;
    unsigned char first[kSectorSize] = {0xF8, 0xFF, 0xFF};
    if (fat16)
        first[3] = 0xFF;
    if ((result = Write(first, start + 1, 1)) != result::kOk ||
        (result = Write(first, start + f + 1, 1)) != result::kOk)
        return result;
    std::vector<unsigned char> zeros(kZeroChunk * kSectorSize, 0);
    for (std::uint32_t written = 0; written < f - 1;) {
        std::uint32_t chunk = std::min(kZeroChunk, f - 1 - written);
        if ((result = Write(zeros.data(), start + 2 + written, chunk)) != result::kOk ||
            (result = Write(zeros.data(), start + f + 2 + written, chunk)) != result::kOk)
            return result;
        written += chunk;
        Progress(chunk, f);
    }
    // The root directory in one write, its first entry naming the volume when it has a label.
    if (m_writeLabel) {
        CFATVolumeLabelEntry entry(boot + kLabelOffset);
        std::memcpy(zeros.data(), entry.bytes(), CFATVolumeLabelEntry::kSize);
    }
    if ((result = Write(zeros.data(), start + 2 * f + 1, FATLayout::kRootSectors)) != result::kOk)
        return result;
    if (m_writeLabel)
        Progress(FATLayout::kRootSectors, f);
    return result::kOk;
}
