#pragma once
#include "source/access/SCSIExec.h"

#include <cstddef>
#include <cstdint>

// The request of the maker's Windows 98 USB storage driver, 32-bit words passed as input
// and output buffer of one device control call. 32 bytes, or 36 when a unit is addressed.
#pragma pack(push, 1)
struct CWin98DriverRequest {
    std::uint32_t form; // 0, 2 with a logical unit, 1 driver ready
    std::uint32_t cdb;  // address of the CDB
    std::uint32_t cdbLength;
    std::uint32_t data;       // address of the data buffer
    std::uint32_t dataLength; // 6 in the driver-ready request
    std::uint32_t dataIn;     // 1 data from the device
    std::uint32_t status;     // address of a status word, 0 before the call
    std::uint32_t reserved;
    std::uint32_t lun; // only in the 36-byte form
};
#pragma pack(pop)
static_assert(sizeof(CWin98DriverRequest) == 36);
static_assert(offsetof(CWin98DriverRequest, cdb) == 4);
static_assert(offsetof(CWin98DriverRequest, dataLength) == 16);
static_assert(offsetof(CWin98DriverRequest, status) == 24);
static_assert(offsetof(CWin98DriverRequest, lun) == 32);

// Windows 98 and 98 SE: requests to the maker's USB storage driver.
class CSCSIExecWin98 : public CSCSIExec {
public:
    static constexpr DWORD kControlCode = 0x220000;
    static constexpr DWORD kShortSize = 32;
    static constexpr DWORD kLunSize = 36;

    CSCSIExecWin98();

    bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength, unsigned char* data,
              std::uint32_t dataLength, unsigned char dataIn, unsigned char lun) override;
    bool driverReady(HANDLE device);

    // Whether the installed driver takes commands for a particular logical unit; decided
    // once per process from the driver file's version.
    static bool driverSupportsLun();
    // Pins the answer of driverSupportsLun for the rest of the process (tests).
    static void setDriverSupportsLun(bool supported);

    // The request for one command; its size (32 or 36 bytes) goes to size.
    static CWin98DriverRequest makeRequest(const unsigned char* cdb, std::uint32_t cdbLength,
                                           unsigned char* data, std::uint32_t dataLength,
                                           unsigned char dataIn, unsigned char lun,
                                           std::uint32_t* status, DWORD& size);
    static CWin98DriverRequest makeReadyRequest();
};

// The driver takes logical units from version 6.0.1873.1 on; a text of fewer than four
// numbers takes none.
bool DriverVersionSupportsLun(const char* versionText);
