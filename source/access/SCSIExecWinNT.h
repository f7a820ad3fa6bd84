#pragma once
#include "source/access/SCSIExec.h"

#include <cstddef>
#include <cstdint>

// The system's SCSI pass-through header, 44 bytes.
#pragma pack(push, 1)
struct CPassThroughHeader {
    std::uint16_t length; // 44
    std::uint8_t scsiStatus;
    std::uint8_t pathId;
    std::uint8_t targetId;
    std::uint8_t lun;
    std::uint8_t cdbLength;
    std::uint8_t senseInfoLength;
    std::uint8_t dataIn;
    std::uint8_t padding[3];
    std::uint32_t dataTransferLength;
    std::uint32_t timeOutValue; // seconds
    std::uint32_t dataBuffer;   // address (direct form) or offset (buffered form)
    std::uint32_t senseInfoOffset;
    std::uint8_t cdb[16];
};

// The zeroed buffer around the header: sense data at 48, the buffered form's data at 80.
struct CPassThroughBuffer {
    CPassThroughHeader header;
    std::uint8_t padding[4];
    std::uint8_t sense[24];
    std::uint8_t padding2[8];
    std::uint8_t data[32];
};
#pragma pack(pop)
static_assert(sizeof(CPassThroughHeader) == 44);
static_assert(offsetof(CPassThroughHeader, scsiStatus) == 2);
static_assert(offsetof(CPassThroughHeader, cdbLength) == 6);
static_assert(offsetof(CPassThroughHeader, dataIn) == 8);
static_assert(offsetof(CPassThroughHeader, dataTransferLength) == 12);
static_assert(offsetof(CPassThroughHeader, timeOutValue) == 16);
static_assert(offsetof(CPassThroughHeader, dataBuffer) == 20);
static_assert(offsetof(CPassThroughHeader, senseInfoOffset) == 24);
static_assert(offsetof(CPassThroughHeader, cdb) == 28);
static_assert(offsetof(CPassThroughBuffer, sense) == 48);
static_assert(offsetof(CPassThroughBuffer, data) == 80);
static_assert(sizeof(CPassThroughBuffer) == 112);

// Windows 2000 and XP: the system's SCSI pass-through on the volume handle.
class CSCSIExecWinNT : public CSCSIExec {
public:
    static constexpr DWORD kPassThrough = 0x4D004;
    static constexpr DWORD kPassThroughDirect = 0x4D014;
    static constexpr std::uint8_t kCdbLength = 14;

    // Which call carries a request: control code and buffer sizes.
    struct CCall {
        DWORD code;
        DWORD inSize;
        DWORD outSize;
    };

    bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength, unsigned char* data,
              std::uint32_t dataLength, unsigned char dataIn, unsigned char lun) override;

    // Fills the zeroed buffer for one command: the direct form when there is data, the
    // buffered form otherwise. False when the CDB cannot be sent.
    static bool fillRequest(CPassThroughBuffer& buffer, CCall& call, const unsigned char* cdb,
                            std::uint32_t cdbLength, unsigned char* data, std::uint32_t dataLength,
                            unsigned char dataIn);
};
