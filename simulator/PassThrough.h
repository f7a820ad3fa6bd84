#pragma once
// The Windows 2000/XP access path: the 32-bit SCSI pass-through requests that
// DeviceIoControl carries on a volume handle, decoded by their byte offsets and handed to the
// device's executor.
//
// Header (44 bytes): 0 Length (u16, 44); 2 ScsiStatus; 3-5 PathId, TargetId, Lun; 6 CdbLength;
// 7 SenseInfoLength; 8 DataIn; 12 DataTransferLength; 16 TimeOutValue (s); 20 DataBuffer
// (direct: an address; buffered: an offset into the buffer); 24 SenseInfoOffset; 28 Cdb[16].
#include <windows.h>

#include <cstdint>
#include <string>

#include "simulator/Device.h"

namespace simulator {

inline constexpr DWORD kPassThrough = 0x4D004;       // IOCTL_SCSI_PASS_THROUGH
inline constexpr DWORD kPassThroughDirect = 0x4D014; // IOCTL_SCSI_PASS_THROUGH_DIRECT

struct PassThroughTarget {
    Device* device;
    uint64_t generation; // the arrival the handle was opened on
    std::string letter;
    uint8_t peripheralType; // 5 on the CD-ROM volume, 0 on the disk
};

// The DeviceIoControl result: TRUE or FALSE with the last error to set.
struct IoResult {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD returned = 0;
};

IoResult ScsiPassThrough(const PassThroughTarget& target, DWORD code, const void* in, DWORD inSize,
                         void* out, DWORD outSize);

} // namespace simulator
