#pragma once
#include <windows.h>

#include <cstdint>

class CDeviceHandle;
class CSCSICommand;

// Runs one command descriptor block with its data phase on a device. The device reference
// is what CDeviceHandle::Get gives: a system handle, or on Windows Me the host adapter
// number.
class CSCSIExec {
public:
    static constexpr unsigned char kNoLun = 255;
    static constexpr std::uint32_t kMaxCdbLength = 16;

    virtual ~CSCSIExec() = default;
    virtual bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength,
                      unsigned char* data, std::uint32_t dataLength, unsigned char dataIn,
                      unsigned char lun) = 0;

    // Exec with the command's block and data, then the command's own check.
    bool execCommand(HANDLE device, CSCSICommand& command);
    // On an open handle as it is; a closed one is opened on its kind-0 path for the call.
    bool execOnDevice(CDeviceHandle& handle, CSCSICommand& command);
};
