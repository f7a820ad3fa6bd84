/*
 * Answers one DeviceIoControl request as the simulated driver would. DriverRequest copies the
 * request words, checks every address it will use, then turns the words into a Request for the
 * device and the Reply into a status word, returned data and an error code. The ready form leaves
 * early, before any address is looked at. Each request that passes the checks reaches the device
 * through Record or Execute.
 */
#include "simulator/Win98Driver.h"

#include <algorithm>
#include <cstring>

namespace simulator {
namespace {

IoResult Refuse(DWORD error) {
    return {FALSE, error, 0};
}

// A zero length passes with any address, so a command without data may carry a null data pointer.
bool Readable(uint32_t address, uint32_t n) {
    return n == 0 ||
           (address && !::IsBadReadPtr(reinterpret_cast<const void*>(uintptr_t(address)), n));
}
bool Writable(uint32_t address, uint32_t n) {
    return n == 0 || (address && !::IsBadWritePtr(reinterpret_cast<void*>(uintptr_t(address)), n));
}

std::string Letter(const DriverTarget& t, size_t lun) {
    return lun < t.volumes.size() ? std::string(1, t.volumes[lun].letter)
                                  : "lun" + std::to_string(lun);
}

} // namespace

std::string SymbolicName(const std::string& serial) {
    return "STASHDRV_" + serial;
}

IoResult DriverRequest(const DriverTarget& target, DWORD code, const void* in, DWORD inSize,
                       void* out, DWORD outSize) {
    if (code != kDriverRequest)
        return Refuse(ERROR_INVALID_FUNCTION);
    // The output buffer must hold the whole request, because the request is copied back into it at
    // the end.
    if ((inSize != 32 && inSize != 36) || !in || ::IsBadReadPtr(in, inSize) || outSize < inSize)
        return Refuse(ERROR_INVALID_PARAMETER);
    // Nine zeroed words: the 32-byte form fills eight and leaves the logical unit 0.
    uint32_t w[9] = {};
    std::memcpy(w, in, inSize);
    const uint32_t form = w[0];

    if (form == 1) {
        Request ready;
        ready.path = "W98-RDY";
        ready.target = Letter(target, 0);
        ready.length = w[4];
        // A detached device is reported ahead of the ready flag, so Gone wins even when the target
        // is not ready.
        Reply reply = target.device->Record(ready, target.generation, Reply());
        if (reply.outcome == Outcome::Gone)
            return Refuse(ERROR_DEV_NOT_EXIST);
        return target.ready ? IoResult{TRUE, 0, 0} : Refuse(ERROR_NOT_READY);
    }
    if ((form != 0 && form != 2) || (form == 2 && inSize != 36) || w[2] == 0 || w[2] > 16 ||
        !Readable(w[1], w[2]) || !Writable(w[6], 4))
        return Refuse(ERROR_INVALID_PARAMETER);
    const bool dataIn = w[5] == 1;
    if (dataIn ? !Writable(w[3], w[4]) : !Readable(w[3], w[4]))
        return Refuse(ERROR_INVALID_USER_BUFFER);

    const size_t lun = form == 2 ? w[8] : 0;
    Request request;
    request.path = "W98";
    request.target = Letter(target, lun);
    request.peripheralType = lun < target.volumes.size() && target.volumes[lun].cdrom ? 5 : 0;
    const auto* cdb = reinterpret_cast<const uint8_t*>(uintptr_t(w[1]));
    request.cdb.assign(cdb, cdb + w[2]);
    request.length = w[4];
    // A zero length means no data phase, whatever the direction word says; otherwise any direction
    // value but 1 counts as out.
    request.direction = w[4] == 0 ? Direction::None : dataIn ? Direction::In : Direction::Out;
    auto* data = reinterpret_cast<uint8_t*>(uintptr_t(w[3]));
    if (request.direction == Direction::Out)
        request.dataOut.assign(data, data + w[4]);

    Reply reply;
    if (lun >= target.volumes.size()) {
        // Sense key 5 is an illegal request. The command goes to Record instead of Execute, since
        // no volume can carry it out.
        reply.Fail(5, 0x25); // no such logical unit
        reply = target.device->Record(request, target.generation, reply);
    } else {
        reply = target.device->Execute(request, target.generation);
    }
    // These refusals return before the caller's data buffer and status word are touched.
    if (reply.outcome == Outcome::Gone || reply.outcome == Outcome::NoStatus)
        return Refuse(ERROR_DEV_NOT_EXIST);
    if (reply.outcome == Outcome::Hung)
        return Refuse(ERROR_SEM_TIMEOUT);
    // The copy stops at the shorter length: 36 bytes returned for a 64-byte request leave the last
    // 28 as they were.
    if (request.direction == Direction::In && !reply.dataIn.empty())
        std::memcpy(data, reply.dataIn.data(), std::min<size_t>(reply.dataIn.size(), w[4]));
    // A failed command reports 2 even when a fault status is configured.
    uint32_t status = reply.outcome == Outcome::Check ? 2 : target.status;
    std::memcpy(reinterpret_cast<void*>(uintptr_t(w[6])), &status, 4);
    if (out != in && out && !::IsBadWritePtr(out, inSize))
        std::memcpy(out, w, inSize); // the driver hands the request back
    return {TRUE, 0, inSize};
}

} // namespace simulator
