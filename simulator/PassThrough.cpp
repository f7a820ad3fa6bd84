/*
 * Answers the two SCSI pass-through control codes for a simulated device. The caller's 44-byte
 * header is checked and turned into a Request, the device executes it, and the Reply is written
 * back as status, length, data and sense. The direct and buffered forms differ only in where the
 * data lies: at an address held in the header, or at an offset inside the request's own buffers.
 * Checks come before Execute, so a malformed request never reaches the device.
 */
#include "simulator/PassThrough.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"

namespace simulator {
namespace {

// The size of the 32-bit request structure: 28 bytes of fields and then 16 bytes of command block.
constexpr DWORD kHeaderSize = 44;

IoResult Refuse(DWORD error) {
    return {FALSE, error, 0};
}

bool Readable(const void* p, DWORD n) {
    return n == 0 || (p && !::IsBadReadPtr(p, n));
}
bool Writable(void* p, DWORD n) {
    return n == 0 || (p && !::IsBadWritePtr(p, n));
}

} // namespace

IoResult ScsiPassThrough(const PassThroughTarget& target, DWORD code, const void* in, DWORD inSize,
                         void* out, DWORD outSize) {
    const bool direct = code == kPassThroughDirect;
    if (inSize < kHeaderSize || outSize < kHeaderSize || !Readable(in, kHeaderSize) ||
        !Writable(out, kHeaderSize))
        return Refuse(ERROR_INVALID_PARAMETER);
    uint8_t header[kHeaderSize];
    // A copy, because in and out may be the same memory and the answer below overwrites header
    // fields.
    std::memcpy(header, in, kHeaderSize);
    const uint16_t length = Le16(header);
    const uint8_t cdbLength = header[6], senseLength = header[7], dataIn = header[8];
    const uint32_t transfer = Le32(header + 12), timeout = Le32(header + 16);
    const uint32_t buffer = Le32(header + 20), senseOffset = Le32(header + 24);
    // At most 16 command bytes fit between offset 28 and the header's end. A dataIn of 2 leaves
    // the direction unspecified, and a transfer with it is treated as inbound.
    if (length != kHeaderSize || cdbLength == 0 || cdbLength > 16 || dataIn > 2)
        return Refuse(ERROR_INVALID_PARAMETER);
    // The sum is made in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus 32 would come
    // out as 16 and pass the test.
    if (senseLength && (senseOffset < kHeaderSize || uint64_t(senseOffset) + senseLength > outSize))
        return Refuse(ERROR_INVALID_PARAMETER);

    Request request;
    request.path = direct ? "SPT-D" : "SPT-B";
    request.target = target.letter;
    request.peripheralType = target.peripheralType;
    request.cdb.assign(header + 28, header + 28 + cdbLength);
    request.length = transfer;
    request.direction = transfer == 0 ? Direction::None
                        : dataIn == 0 ? Direction::Out
                                      : Direction::In;

    // Where the data phase lies: the caller's buffer (direct) or inside the request (buffered).
    uint8_t* data = nullptr;
    if (transfer) {
        if (direct) {
            // The address field is 32 bits wide, so the direct form takes a pointer of a 32-bit
            // caller.
            data = reinterpret_cast<uint8_t*>(uintptr_t(buffer));
            bool ok = request.direction == Direction::Out ? Readable(data, transfer)
                                                          : Writable(data, transfer);
            if (!ok)
                return Refuse(ERROR_INVALID_USER_BUFFER);
        } else {
            // Outbound data lies behind the header in the input buffer, inbound data goes behind
            // it in the output buffer, so each direction is measured against its own size.
            DWORD room = request.direction == Direction::Out ? inSize : outSize;
            if (buffer < kHeaderSize || uint64_t(buffer) + transfer > room)
                return Refuse(ERROR_INVALID_PARAMETER);
            data = request.direction == Direction::Out
                       ? const_cast<uint8_t*>(static_cast<const uint8_t*>(in)) + buffer
                       : static_cast<uint8_t*>(out) + buffer;
        }
        if (request.direction == Direction::Out)
            request.dataOut.assign(data, data + transfer);
    }

    Reply reply = target.device->Execute(request, target.generation);
    if (reply.outcome == Outcome::Gone)
        return Refuse(ERROR_DEV_NOT_EXIST);
    if (reply.outcome == Outcome::NoStatus)
        return Refuse(ERROR_IO_DEVICE);
    // A hung command holds the caller for the timeout it asked for, given in seconds, before it
    // fails.
    if (reply.outcome == Outcome::Hung) {
        platform::Sleep(timeout * 1000);
        return Refuse(ERROR_SEM_TIMEOUT);
    }

    uint8_t* answer = static_cast<uint8_t*>(out);
    if (answer != in)
        std::memcpy(answer, header, kHeaderSize);
    const bool check = reply.outcome == Outcome::Check;
    // 2 is the SCSI status CHECK CONDITION. The call itself still succeeds then, so a caller has
    // to look at this byte and not only at the result.
    answer[2] = check ? 2 : 0;
    uint32_t moved = request.direction == Direction::In    ? uint32_t(reply.dataIn.size())
                     : request.direction == Direction::Out ? transfer
                                                           : 0;
    if (request.direction == Direction::In && !reply.dataIn.empty()) {
        // Only the transfer length was checked for this buffer, so the device's reply must not be
        // longer than that.
        std::memcpy(data, reply.dataIn.data(), reply.dataIn.size());
    }
    if (check)
        moved = 0;
    PutLe32(answer + 12, moved);
    DWORD returned = kHeaderSize;
    if (check && senseLength) {
        Bytes sense = SenseBytes(reply.senseKey, reply.senseCode, reply.senseQualifier);
        // Sense is cut to the room the caller offered, and byte 7 then reports what was really
        // written.
        uint8_t n = uint8_t(std::min<size_t>(senseLength, sense.size()));
        std::memcpy(answer + senseOffset, sense.data(), n);
        answer[7] = n;
        returned = std::max<DWORD>(returned, senseOffset + n);
    } else {
        answer[7] = 0;
    }
    if (!direct && moved && request.direction == Direction::In) {
        // The returned count reaches to the end of the inbound data: 512 bytes at offset 80 give
        // 592. In the direct form the data lies outside the output buffer and does not count.
        returned = std::max<DWORD>(returned, buffer + moved);
    }
    return {TRUE, 0, returned};
}

} // namespace simulator
