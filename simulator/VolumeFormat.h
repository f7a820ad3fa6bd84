#pragma once
// Lays the volume the product's formatter writes (an MBR with one FAT12/FAT16 partition)
// over an empty image: the state in which a new device leaves the factory.
#include <cstdint>

#include "simulator/Files.h"

namespace simulator {

// Geometry the device reports in MODE SENSE: 32 sectors per track, 64 heads.
inline constexpr uint32_t kSectorsPerTrack = 32;
inline constexpr uint32_t kHeads = 64;

bool FormatVolume(SectorImage& image, uint32_t sectors, uint32_t volumeSerial);

// The volume serial of an area: from sector 0 when it holds a FAT boot sector, else from the
// boot sector the MBR's first entry names. False when there is no FAT volume.
bool ReadVolumeSerial(const SectorImage& image, uint32_t sectors, uint32_t& serial,
                      char fileSystem[9], char label[12]);

} // namespace simulator
