#pragma once
// The Windows 98 access path: the maker's USB storage driver on "\\.\<SymbolicName>", reached
// with DeviceIoControl(handle, 0x220000, request, n, request, n). The request is u32 words:
//   0 form (0; 2 with a logical unit; 1 the driver-ready request); 1 CDB address; 2 CDB
//   length; 3 data address; 4 data length (6 in the ready request); 5 1 for data in;
//   6 address of the status word; 7 0; 8 the logical unit (36-byte form only).
// Forms 0 and 2 answer TRUE with status word 0 (good) or 2 (CHECK CONDITION); the ready
// request answers TRUE while the device is attached and touches no memory.
#include <windows.h>

#include <vector>

#include "simulator/Device.h"
#include "simulator/PassThrough.h"

namespace simulator {

inline constexpr DWORD kDriverRequest = 0x220000;

struct DriverTarget {
    Device* device;
    uint64_t generation;
    std::vector<Volume> volumes; // logical unit n is volume n, the CD-ROM first
    uint32_t status = 0;         // a status word the driver reports for every command (fault)
    bool ready = true;           // the driver-ready answer while attached
};

IoResult DriverRequest(const DriverTarget& target, DWORD code, const void* in, DWORD inSize,
                       void* out, DWORD outSize);

// The driver's device name for a device: "STASHDRV_<serial>".
std::string SymbolicName(const std::string& serial);

} // namespace simulator
