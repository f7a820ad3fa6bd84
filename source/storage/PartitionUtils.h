#pragma once
// Sector counts of the medium and the secure area's size in allocation units.
#include <cstdint>

class CCommandTransport;
class CDeviceHandle;

// The deposit status command: total sectors and sectors per allocation unit into the
// handle's descriptor. 0; 3 when the command fails. transport: none for the access mode's.
int refreshSectorCounts(CDeviceHandle& handle, CCommandTransport* transport = nullptr);

// The medium's total sectors and sectors per allocation unit, from the handle's descriptor,
// read with refreshSectorCounts while not known. 0; 3 when they cannot be read or are 0.
int mediumSectors(CDeviceHandle& handle, std::uint32_t& totalSectors, std::uint32_t& unitSectors,
                  CCommandTransport* transport = nullptr);

// The requested size in bytes as secure units the device can take, with the version's
// reserves, such that both areas can be described by a disk geometry. 0; 3 when the counts
// cannot be read, are 0, or no geometry fits in 20 trials; 39 when the request is below
// one unit, above the version's limit or leaves the public area less than nothing.
int computeSecureUnits(CDeviceHandle& handle, std::uint32_t size, std::uint32_t& units,
                       std::uint32_t& unitSectors, CCommandTransport* transport = nullptr);

// An area of units + 1 units described by heads (up to 63) and fewer than 1023 cylinders;
// the smallest head count that does.
bool geometryFits(std::uint32_t units, std::uint32_t unitSectors, std::uint32_t& divisor,
                  std::uint32_t& quotient);
