/*
 * Wraps each command in the system's SCSI pass-through structure and sends it with one device
 * control call. fillRequest zeroes the buffer, fills the header and picks the control code with
 * matching sizes; Exec sends that and reads the SCSI status back from the same buffer. The logical
 * unit argument is not used, so the header's unit stays 0.
 */
#include "source/access/SCSIExecWinNT.h"

#include "platform/Device.h"

#include <cstring>

bool CSCSIExecWinNT::fillRequest(CPassThroughBuffer& buffer, CCall& call, const unsigned char* cdb,
                                 std::uint32_t cdbLength, unsigned char* data,
                                 std::uint32_t dataLength, unsigned char dataIn) {
    if (cdbLength > kMaxCdbLength || (cdbLength > 0 && cdb == nullptr))
        return false;
    std::memset(&buffer, 0, sizeof(buffer));
    CPassThroughHeader& header = buffer.header;
    header.length = sizeof(CPassThroughHeader);
    header.targetId = 1;
    // The announced length is fixed, whatever cdbLength is: a 10-byte block goes out followed by
    // four zero bytes.
    header.cdbLength = kCdbLength;
    header.senseInfoLength = sizeof(buffer.sense);
    header.dataIn = dataIn;
    header.timeOutValue = 10;
    header.senseInfoOffset = offsetof(CPassThroughBuffer, sense);
    if (cdbLength > 0)
        std::memcpy(header.cdb, cdb, cdbLength);
    if (dataLength > 0) {
        header.dataTransferLength = dataLength;
        header.dataBuffer = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(data));
        // In the direct form the data travels by address, so both sizes stop at 80, after header
        // and sense area.
        call = {kPassThroughDirect, offsetof(CPassThroughBuffer, data),
                offsetof(CPassThroughBuffer, data)};
    } else {
        header.dataBuffer = offsetof(CPassThroughBuffer, data);
        // With no data only the 44-byte header goes in, while 80 bytes may come back to make room
        // for the sense data.
        call = {kPassThrough, sizeof(CPassThroughHeader), offsetof(CPassThroughBuffer, data)};
    }
    return true;
}

bool CSCSIExecWinNT::Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength,
                          unsigned char* data, std::uint32_t dataLength, unsigned char dataIn,
                          unsigned char) {
    CPassThroughBuffer buffer;
    CCall call;
    if (!fillRequest(buffer, call, cdb, cdbLength, data, dataLength, dataIn))
        return false;
    DWORD returned = 0;
    BOOL ok = platform::DeviceIoControl(device, call.code, &buffer, call.inSize, &buffer,
                                        call.outSize, &returned, nullptr);
    // The call can succeed although the device refused the command, so its SCSI status must be
    // zero too.
    return ok && buffer.header.scsiStatus == 0;
}
