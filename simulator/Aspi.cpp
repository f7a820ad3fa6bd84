/*
 * Turns ASPI request blocks into device commands and writes the results back into the caller's
 * block. AspiExecute rejects malformed blocks itself and hands the rest to Run, either directly or
 * through a queue that one worker thread empties in order. Finish puts the final status into the
 * block and signals the caller's event. The block and its data buffer belong to the caller and
 * must stay valid until the status is no longer pending.
 */
#include "simulator/Aspi.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "simulator/Device.h"

namespace simulator {
namespace {

constexpr uint8_t kPending = 0, kDone = 1, kError = 4, kBadCommand = 0x80, kBadAdapter = 0x81,
                  kNoDevice = 0x82;

struct Job {
    Machine machine;
    AspiAdapter adapter;
    uint8_t adapterNumber;
    uint8_t* srb;
};

// The status goes in before the event is set, so a waiter that wakes finds the final value.
void Finish(uint8_t* srb, uint8_t status) {
    srb[1] = status;
    HANDLE event = reinterpret_cast<HANDLE>(uintptr_t(Le32(srb + 24)));
    if ((srb[3] & 0x40) && event)
        ::SetEvent(event);
}

void Run(const Job& job) {
    uint8_t* srb = job.srb;
    Request request;
    request.path = "ASPI";
    request.target = std::to_string(job.adapterNumber);
    request.peripheralType = job.adapter.cdrom ? 5 : 0;
    uint8_t cdbLength = std::min<uint8_t>(srb[21], 16);
    request.cdb.assign(srb + 48, srb + 48 + cdbLength);
    uint32_t length = Le32(srb + 12);
    auto* data = reinterpret_cast<uint8_t*>(uintptr_t(Le32(srb + 16)));
    request.length = length;
    // A zero length outranks the flags; otherwise the 0x08 bit alone decides, and a transfer
    // without it counts as one to the device.
    request.direction = length == 0       ? Direction::None
                        : (srb[3] & 0x08) ? Direction::In
                                          : Direction::Out;
    if (request.direction == Direction::Out)
        request.dataOut.assign(data, data + length);
    Device device(job.machine, job.adapter.serial);
    Reply reply = device.Execute(request, job.adapter.generation);
    // The status stays pending and no event is set, which is how the caller sees a hang.
    if (reply.outcome == Outcome::Hung)
        return; // never completes
    if (reply.outcome == Outcome::Gone || reply.outcome == Outcome::NoStatus)
        return Finish(srb, kNoDevice);
    if (request.direction == Direction::In && !reply.dataIn.empty())
        std::memcpy(data, reply.dataIn.data(), std::min<size_t>(reply.dataIn.size(), length));
    if (reply.outcome == Outcome::Check) {
        srb[23] = 2;
        Bytes sense = SenseBytes(reply.senseKey, reply.senseCode, reply.senseQualifier);
        // The sense area starts at 64 and the block is 80 bytes long, so at most 16 of the 18
        // sense bytes fit.
        std::memcpy(srb + 64, sense.data(), std::min<size_t>(srb[20], 16));
        return Finish(srb, kError);
    }
    srb[23] = 0;
    Finish(srb, kDone);
}

// One worker runs the requests in turn and lives as long as the process: a short-lived
// thread per request could end in the middle of the process's exit.
class Worker {
public:
    void Post(Job* job) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            jobs_.push_back(job);
            if (!thread_) {
                ready_ = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
                thread_ = ::CreateThread(nullptr, 0, Loop, this, 0, nullptr);
            }
        }
        ::SetEvent(ready_);
    }

private:
    static DWORD WINAPI Loop(LPVOID parameter) {
        auto* self = static_cast<Worker*>(parameter);
        for (;;) {
            ::WaitForSingleObject(self->ready_, INFINITE);
            // The event resets itself and several posts can merge into one signal, so each wake-up
            // drains the whole queue.
            for (;;) {
                Job* job = nullptr;
                {
                    std::lock_guard<std::mutex> guard(self->lock_);
                    if (self->jobs_.empty())
                        break;
                    job = self->jobs_.front();
                    self->jobs_.pop_front();
                }
                // Runs outside the lock, so Post does not wait for a slow command.
                Run(*job);
                delete job;
            }
        }
    }

    std::mutex lock_;
    std::deque<Job*> jobs_;
    HANDLE ready_ = nullptr;
    HANDLE thread_ = nullptr;
};

Worker& TheWorker() {
    static auto* worker = new Worker; // outlives every static destructor
    return *worker;
}

} // namespace

std::vector<AspiAdapter> AspiAdapters(const Machine& machine) {
    std::vector<AspiAdapter> adapters;
    for (const BusEntry& e : machine.Bus().entries) {
        if (!e.attached)
            continue;
        for (const Volume& v : e.Volumes())
            adapters.push_back({e.serial, e.generation, v.letter, v.cdrom});
    }
    return adapters;
}

DWORD AspiSupportInfo(const MachineConfig& config, size_t devices) {
    if (config.aspi == "no-adapters")
        return 0xE800;
    // Adapter 0 is counted too: three devices give 0x0104. The cap keeps the count within the low
    // byte.
    return 0x0100 | DWORD(std::min<size_t>(1 + devices, 255));
}

DWORD AspiExecute(const Machine& machine, const std::vector<AspiAdapter>& adapters, uint8_t* srb,
                  bool atOnce) {
    if (!srb || ::IsBadWritePtr(srb, 80))
        return kBadCommand;
    srb[1] = kPending;
    if (srb[0] != 2) {
        srb[1] = kBadCommand;
        return kBadCommand;
    }
    const uint8_t ha = srb[2];
    if (ha == 0 || ha > adapters.size()) {
        Finish(srb, ha == 0 ? kNoDevice : kBadAdapter);
        return srb[1];
    }
    uint32_t length = Le32(srb + 12);
    void* data = reinterpret_cast<void*>(uintptr_t(Le32(srb + 16)));
    bool in = srb[3] & 0x08;
    // An inbound transfer needs a writable buffer and an outbound one a readable buffer. A nonzero
    // target or LUN is reported as no device, ahead of the other errors.
    if (srb[8] != 0 || srb[9] != 0 || srb[21] == 0 || srb[21] > 16 ||
        (length && (in ? ::IsBadWritePtr(data, length) : ::IsBadReadPtr(data, length)))) {
        Finish(srb, srb[8] || srb[9] ? kNoDevice : kBadCommand);
        return srb[1];
    }
    // The job takes copies of the machine and the adapter, so it does not depend on the caller's
    // list once queued.
    auto* job = new Job{machine, adapters[ha - 1], ha, srb};
    if (atOnce) {
        Run(*job);
        delete job;
        return srb[1];
    }
    TheWorker().Post(job);
    return kPending;
}

} // namespace simulator
