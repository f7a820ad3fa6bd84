/*
 * Carries reports between this process's handles and the simulated devices. HidWrite feeds an
 * exchange kept per device serial and puts the finished answer in the ring of each HID handle open
 * on the same arrival. HidRead queues a pending read; Drain pairs waiting reads with ringed
 * reports, and Complete tells the reader in the way it asked for. HidCancel and HidGone end reads
 * that will get no report. One lock guards the exchanges, rings and queues.
 */
#include "platform/SimulatedHid.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "simulator/Device.h"
#include "simulator/HidReports.h"

namespace platform::simulated {
namespace {

constexpr DWORD kNotConnected = ERROR_DEVICE_NOT_CONNECTED; // 1167
// The value HasOverlappedIoCompleted tests for, so a caller that polls its OVERLAPPED sees the
// read as unfinished.
constexpr ULONG_PTR kStatusPending = 0x103;
constexpr size_t kRingReports = 32; // a handle keeps the newest 32 unread reports, as Windows does

// One lock for the exchanges, the rings and the waiting reads of this process.
std::mutex& HidLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Keyed by serial, so handles open on the same device share one exchange; the first write creates
// it.
std::map<std::string, simulator::HidExchange>& Exchanges() {
    static auto* exchanges = new std::map<std::string, simulator::HidExchange>;
    return *exchanges;
}

// An APC carries a single parameter, so the routine's arguments travel in this heap block, which
// RunCompletion frees.
struct Completion {
    LPOVERLAPPED_COMPLETION_ROUTINE routine;
    DWORD error, bytes;
    LPOVERLAPPED overlapped;
};

void CALLBACK RunCompletion(ULONG_PTR parameter) {
    auto* c = reinterpret_cast<Completion*>(parameter);
    c->routine(c->error, c->bytes, c->overlapped);
    delete c;
}

// Finishes one read with a report (or with an error and no report), as Windows does.
void Complete(Handle& h, PendingRead& read, const uint8_t* report, DWORD error) {
    // HidRead refuses buffers under 63 bytes, so a report is copied whole; an error completes with
    // 0 bytes.
    DWORD n = report ? std::min<DWORD>(read.size, 63) : 0;
    if (report)
        std::memcpy(read.buffer, report, n);
    if (read.overlapped) {
        // The error is stored in the form of a failure status: 1167 is 0x48F and becomes
        // 0xC000048F.
        read.overlapped->Internal = error ? ULONG_PTR(0xC0000000 | error) : 0;
        read.overlapped->InternalHigh = n;
    }
    // One of three ways applies: a routine queued to the reading thread, the private event of a
    // blocking read, or the caller's own event. The bytes and error pointers lead into HidRead's
    // stack frame, which lasts because that thread waits until the event is set; they must be
    // written first.
    if (read.completion) {
        auto* c = new Completion{read.completion, error, n, read.overlapped};
        if (!::QueueUserAPC(RunCompletion, read.thread, reinterpret_cast<ULONG_PTR>(c)))
            delete c;
        ::CloseHandle(read.thread);
    } else if (read.done) {
        *read.bytes = n;
        *read.error = error;
        ::SetEvent(read.done);
    } else if (read.overlapped && read.overlapped->hEvent) {
        ::SetEvent(read.overlapped->hEvent);
    }
    ::SetEvent(h.value); // the file handle is signalled too
}

// Hands reports in the ring to the reads that wait. Caller holds the lock.
void Drain(Handle& h) {
    // Oldest read gets oldest report. Afterwards at least one of the two queues is empty, which
    // HidRead relies on.
    while (!h.reads.empty() && !h.reports.empty()) {
        PendingRead read = h.reads.front();
        h.reads.pop_front();
        std::array<uint8_t, 63> report = h.reports.front();
        h.reports.pop_front();
        Complete(h, read, report.data(), 0);
    }
}

// True only for the arrival the handle was opened on; the same device after a return has another
// generation.
bool Present(const Handle& h) {
    for (const HidInterface& i : HidInterfaces()) {
        if (i.serial == h.serial && i.generation == h.generation)
            return true;
    }
    return false;
}

BOOL Refuse(DWORD error) {
    ::SetLastError(error);
    return FALSE;
}

} // namespace

std::vector<HidInterface> HidInterfaces() {
    std::vector<HidInterface> interfaces;
    simulator::Machine* machine = BoundMachine();
    if (!machine || machine->Config().WindowsFamily() != simulator::Family::NT)
        return interfaces;
    for (const simulator::BusEntry& e : machine->Bus().entries) {
        simulator::DeviceConfig config;
        // A device that is detached, has no readable configuration or has HID turned off shows no
        // interface.
        if (!e.attached || !simulator::Device(*machine, e.serial).ReadConfig(config) || !config.hid)
            continue;
        interfaces.push_back({simulator::HidInterfacePath(config), e.serial, e.generation});
    }
    return interfaces;
}

HANDLE OpenHid(const char* name, bool& handled) {
    handled = false;
    // The first 8 characters, \\?\hid#, are compared without regard to case. A path with this
    // prefix that is not on the bus also leaves handled false.
    if (!BoundMachine() || !name || _strnicmp(name, "\\\\?\\hid#", 8) != 0)
        return INVALID_HANDLE_VALUE;
    for (const HidInterface& i : HidInterfaces()) {
        if (_stricmp(i.path.c_str(), name) != 0)
            continue;
        handled = true;
        auto h = std::make_shared<Handle>();
        h->kind = Handle::Kind::Hid;
        h->serial = i.serial;
        h->generation = i.generation;
        return Add(h);
    }
    return INVALID_HANDLE_VALUE;
}

BOOL HidWrite(Handle& h, const void* buffer, DWORD size, LPDWORD written) {
    // Cleared first, so a refused write reports no bytes.
    if (written)
        *written = 0;
    if (size != 63 || !buffer)
        return Refuse(ERROR_INVALID_PARAMETER);
    if (!Present(h))
        return Refuse(kNotConnected);
    simulator::Device device(*BoundMachine(), h.serial);
    std::vector<simulator::HidReport> answer;
    bool gone = false;
    {
        std::lock_guard<std::mutex> guard(HidLock());
        answer = Exchanges()[h.serial].Write(device, h.generation,
                                             static_cast<const uint8_t*>(buffer), gone);
    }
    // The report that completes a command is answered as the device ran it, also when the
    // command makes the device leave soon after.
    if (gone)
        return Refuse(kNotConnected);
    if (!answer.empty()) {
        // Handles() takes the handle table's lock while this one is held, so code that holds the
        // table's lock must not ask for this one.
        std::lock_guard<std::mutex> guard(HidLock());
        for (const std::shared_ptr<Handle>& other : Handles()) {
            if (other->kind != Handle::Kind::Hid || other->serial != h.serial ||
                other->generation != h.generation)
                continue;
            for (const simulator::HidReport& r : answer) {
                other->reports.push_back(r);
                // A handle that does not read loses its oldest report: the 33rd pushes out the
                // first.
                if (other->reports.size() > kRingReports)
                    other->reports.pop_front();
            }
            Drain(*other);
        }
    }
    if (written)
        *written = size;
    return TRUE;
}

BOOL HidRead(Handle& h, void* buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped,
             LPOVERLAPPED_COMPLETION_ROUTINE completion) {
    if (read)
        *read = 0;
    if (!buffer || size < 63)
        return Refuse(ERROR_INVALID_USER_BUFFER);
    if (!Present(h))
        return Refuse(kNotConnected);
    PendingRead pending;
    pending.buffer = static_cast<uint8_t*>(buffer);
    pending.size = size;
    pending.overlapped = overlapped;
    pending.completion = completion;
    DWORD bytes = 0, error = 0;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The read may be
    // completed from another thread, so a real handle is needed to queue the routine to this one;
    // Complete closes it.
    if (completion) {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                          &pending.thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
    } else if (!overlapped) {
        pending.done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        pending.bytes = &bytes;
        pending.error = &error;
    }
    // Must come before the read is queued: Drain may complete it at once, and resetting the fields
    // or the event afterwards would lose the result.
    if (overlapped) {
        overlapped->Internal = kStatusPending;
        overlapped->InternalHigh = 0;
        if (!completion && overlapped->hEvent)
            ::ResetEvent(overlapped->hEvent);
    }
    bool immediate = false;
    {
        std::lock_guard<std::mutex> guard(HidLock());
        // Taken before Drain empties the ring. If a report is there, no older read is waiting, so
        // this read is the one that gets it.
        immediate = !completion && !h.reports.empty();
        h.reads.push_back(pending);
        Drain(h);
    }
    if (completion)
        return TRUE; // the routine runs in the thread's next alertable wait
    if (overlapped) {
        if (immediate) {
            if (read)
                *read = DWORD(overlapped->InternalHigh);
            return TRUE;
        }
        // The Win32 answer for an overlapped read under way: FALSE with this error, and the result
        // follows in the OVERLAPPED.
        return Refuse(ERROR_IO_PENDING);
    }
    ::WaitForSingleObject(pending.done, INFINITE); // a blocking read waits for its report
    ::CloseHandle(pending.done);
    if (error)
        return Refuse(error);
    if (read)
        *read = bytes;
    return TRUE;
}

BOOL HidFlush(Handle& h) {
    if (!Present(h))
        return Refuse(kNotConnected);
    std::lock_guard<std::mutex> guard(HidLock());
    // Only unread reports go; reads that wait stay queued for the next one.
    h.reports.clear();
    return TRUE;
}

// Takes the lock itself, so the caller must not hold it. The reads finish oldest first, with no
// data.
void HidCancel(Handle& h, DWORD error) {
    std::lock_guard<std::mutex> guard(HidLock());
    while (!h.reads.empty()) {
        PendingRead read = h.reads.front();
        h.reads.pop_front();
        Complete(h, read, nullptr, error);
    }
}

void HidGone(const std::string& serial) {
    // The Present test spares handles already opened on a new arrival of the same device. The lock
    // is taken only after this loop, because HidCancel locks it too and the mutex is not
    // recursive.
    for (const std::shared_ptr<Handle>& h : Handles()) {
        if (h->kind == Handle::Kind::Hid && h->serial == serial && !Present(*h))
            HidCancel(*h, kNotConnected);
    }
    std::lock_guard<std::mutex> guard(HidLock());
    Exchanges().erase(serial); // a half-sent command does not outlive the arrival
}

} // namespace platform::simulated
