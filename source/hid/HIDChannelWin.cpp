#include "source/hid/HIDChannelWin.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Hid.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/hid/HIDCommandHeader.h"
#include "source/hid/HIDHandleMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

// One outstanding read. It lives on the heap: when a cancelled read never completes, the
// system may still write into it, so it is then left to the completion routine.
struct ReadContext {
    OVERLAPPED overlapped = {};
    unsigned char buffer[CHIDChannel::kReportSize] = {};
    bool done = false;
    bool abandoned = false;
    DWORD error = 0;
    DWORD transferred = 0;
};

// Runs on the reader thread during its alertable waits.
void CALLBACK OnReportRead(DWORD error, DWORD transferred, LPOVERLAPPED overlapped) {
    auto* context = static_cast<ReadContext*>(overlapped->hEvent);
    if (context->abandoned) {
        delete context;
        return;
    }
    context->error = error;
    context->transferred = transferred;
    context->done = true;
}

// Alertable waits until the read completed or the time is up; whether it completed.
bool WaitForRead(const ReadContext& context, CEvent& wake, DWORD start, DWORD limit,
                 const std::function<bool()>& cut) {
    while (!context.done) {
        if (platform::GetTickCount() - start >= limit || cut())
            return false;
        platform::WaitForSingleObjectEx(wake.Handle(), CHIDLimits::kAlertableStepMs, TRUE);
    }
    return true;
}

} // namespace

bool CHIDDeviceLane::IsStale(unsigned number) {
    CLockGuard guard(lock);
    return exchange != number;
}

void CHIDDeviceLane::Retire() {
    {
        CLockGuard guard(lock);
        ++exchange;
        reading.reset();
        owed = asked > taken ? asked - taken : 0;
        asked = 0;
        taken = 0;
    }
    wake.Set();
}

CHIDReaderWorker::CHIDReaderWorker() : m_started(false, false, nullptr) {}

CHIDReaderWorker::~CHIDReaderWorker() {
    stop();
}

void CHIDReaderWorker::stop() {
    CLockGuard guard(m_lock);
    if (!m_thread)
        return;
    m_stopping = true;
    // Wakes a reader waiting for a request; a busy one sees the flag within a step.
    m_requests.push(nullptr, 0);
    platform::WaitForSingleObject(m_thread, INFINITE);
    ::CloseHandle(m_thread);
    m_thread = nullptr;
    DropQueued(); // also the wake-up, which the next thread would take for the end
    m_stopping = false;
}

bool CHIDReaderWorker::start() {
    CLockGuard guard(m_lock);
    if (m_running)
        return true;
    if (m_thread) {
        ::CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_thread = ::CreateThread(nullptr, 0, &ThreadProc, this, 0, nullptr);
    if (!m_thread)
        return false;
    m_started.WaitFor(CHIDLimits::kQueueWaitMs);
    return m_running;
}

bool CHIDReaderWorker::queue(std::unique_ptr<CHIDReadRequest> request) {
    std::shared_ptr<CHIDDeviceLane> lane = request->lane;
    {
        CLockGuard guard(lane->lock);
        ++lane->pending;
        lane->idle.Reset();
    }
    if (m_requests.push(std::move(request), CHIDLimits::kQueueWaitMs))
        return true;
    Done(*lane);
    return false;
}

void CHIDReaderWorker::Done(CHIDDeviceLane& lane) {
    CLockGuard guard(lane.lock);
    if (--lane.pending == 0)
        lane.idle.Set();
}

DWORD WINAPI CHIDReaderWorker::ThreadProc(void* worker) {
    static_cast<CHIDReaderWorker*>(worker)->loop();
    return 0;
}

void CHIDReaderWorker::loop() {
    m_running = true;
    m_started.Set();
    while (!m_stopping) {
        std::unique_ptr<CHIDReadRequest> request;
        if (!m_requests.pop(request, INFINITE) || !request)
            break;
        serve(*request);
        Done(*request->lane);
    }
    DropQueued();
    m_running = false;
}

// What is still queued is dropped; the lanes learn it is done.
void CHIDReaderWorker::DropQueued() {
    for (std::unique_ptr<CHIDReadRequest> left; m_requests.pop(left, 0);) {
        if (left)
            Done(*left->lane);
    }
}

bool CHIDReaderWorker::isStale(const CHIDReadRequest& request) {
    return m_stopping || request.lane->IsStale(request.exchange);
}

void CHIDReaderWorker::serve(const CHIDReadRequest& request) {
    for (std::uint32_t i = 0; i < request.count; ++i) {
        int failures = 0;
        for (;;) {
            if (isStale(request))
                return;
            auto report = std::make_unique<CHIDReport>();
            report->exchange = request.exchange;
            ReadResult result = readOne(request, *report);
            if (result == ReadResult::kStale)
                return;
            // A read that cannot be issued or never completes ends the request; a read that
            // completed badly is tried again as often as the exchange asks again.
            report->failed = result != ReadResult::kRead;
            report->ended = result == ReadResult::kGiveUp ||
                            (report->failed && ++failures > CHIDLimits::kReadRetries);
            bool ended = report->ended;
            request.lane->reports.push(std::move(report), CHIDLimits::kQueueWaitMs);
            if (ended)
                return;
            if (result == ReadResult::kRead)
                break;
        }
    }
}

CHIDReaderWorker::ReadResult CHIDReaderWorker::readOne(const CHIDReadRequest& request,
                                                       CHIDReport& report) {
    HANDLE handle = request.handle->Get();
    auto* context = new ReadContext;
    context->overlapped.hEvent = context;
    if (!platform::ReadFileEx(handle, context->buffer, CHIDChannel::kReportSize,
                              &context->overlapped, &OnReportRead)) {
        delete context;
        return ReadResult::kGiveUp;
    }
    CEvent& wake = request.lane->wake;
    auto stale = [&] { return isStale(request); };
    if (!WaitForRead(*context, wake, platform::GetTickCount(), CHIDLimits::kReadLimitMs, stale)) {
        bool cut = stale();
        platform::CancelIo(handle);
        if (!WaitForRead(*context, wake, platform::GetTickCount(), CHIDLimits::kCancelWaitMs,
                         [] { return false; })) {
            context->abandoned = true;
            return cut ? ReadResult::kStale : ReadResult::kGiveUp;
        }
        delete context;
        return cut ? ReadResult::kStale : ReadResult::kGiveUp;
    }
    bool good = context->error == 0 && context->transferred == CHIDChannel::kReportSize;
    if (good)
        std::memcpy(report.bytes, context->buffer, sizeof report.bytes);
    delete context;
    return good ? ReadResult::kRead : ReadResult::kFailed;
}

CHIDChannelWin::CHIDChannelWin() {
    m_reader.start();
}

CHIDChannelWin::~CHIDChannelWin() = default;

void CHIDChannelWin::prepareHeader(CHIDCommandHeader& header) {
    header.setChannelByte(0);
}

std::shared_ptr<CHIDDeviceLane> CHIDChannelWin::laneOf(CDeviceHandle& handle) {
    CLockGuard guard(m_lock);
    std::shared_ptr<CHIDDeviceLane>& lane = m_lanes[handle.GetDescriptor().GetSerial()];
    if (!lane)
        lane = std::make_shared<CHIDDeviceLane>();
    return lane;
}

bool CHIDChannelWin::beginExchange(CDeviceHandle& handle) {
    std::shared_ptr<CHIDDeviceLane> lane = laneOf(handle);
    // No read of an earlier exchange is left to take this one's reports.
    if (!lane->idle.WaitFor(CHIDLimits::kReportWaitMs))
        return false;
    lane->reports.clear();
    std::shared_ptr<CDeviceHandle> reading = CHIDHandleMgr::Instance()->getHandleOf(handle);
    if (!reading->IsOpen() || !m_reader.start())
        return false;
    // Reports that came after an earlier exchange gave up are no answer to this one: those
    // still to come are waited for, those already there flushed. A handle that is no HID
    // interface has no queue to flush.
    if (!dropLateReports(lane, reading))
        return false;
    platform::HidD_FlushQueue(reading->Get());
    CLockGuard guard(lane->lock);
    lane->reading = std::move(reading);
    return true;
}

bool CHIDChannelWin::dropLateReports(const std::shared_ptr<CHIDDeviceLane>& lane,
                                     const std::shared_ptr<CDeviceHandle>& reading) {
    auto request = std::make_unique<CHIDReadRequest>();
    {
        CLockGuard guard(lane->lock);
        if (lane->owed == 0)
            return true;
        request->count = lane->owed;
        request->exchange = lane->exchange;
        lane->reading = reading;
    }
    request->handle = reading;
    request->lane = lane;
    std::uint32_t owed = request->count;
    if (m_reader.queue(std::move(request))) {
        for (std::uint32_t dropped = 0; dropped < owed;) {
            std::unique_ptr<CHIDReport> report;
            if (!lane->reports.pop(report, CHIDLimits::kReportWaitMs) || !report || report->ended)
                break;
            if (!report->failed)
                ++dropped;
        }
    }
    lane->Retire(); // owes nothing more: the drop asked for no answer
    if (!lane->idle.WaitFor(CHIDLimits::kReportWaitMs))
        return false;
    lane->reports.clear();
    return true;
}

void CHIDChannelWin::endExchange(CDeviceHandle& handle) {
    laneOf(handle)->Retire();
}

bool CHIDChannelWin::writeReport(CDeviceHandle& handle, const unsigned char* report,
                                 CHIDCommandHeader&, std::uint32_t expected, bool masked) {
    DWORD written = 0;
    BOOL ok = platform::WriteFile(handle.Get(), report, kReportSize, &written, nullptr);
    if (ok && written == kReportSize)
        DumpReport(stdout, "write: ", report, kReportSize, masked);
    if (expected > 0) {
        // Asked after the write, so that a read's limit starts once the command is out; the
        // reading handle keeps the reports that come before.
        auto request = std::make_unique<CHIDReadRequest>();
        request->lane = laneOf(handle);
        request->count = expected;
        {
            CLockGuard guard(request->lane->lock);
            request->exchange = request->lane->exchange;
            request->handle = request->lane->reading;
            if (request->handle)
                request->lane->asked += expected;
        }
        if (request->handle)
            m_reader.queue(std::move(request));
    }
    return ok && written == kReportSize;
}

int CHIDChannelWin::readReport(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t length,
                               bool masked) {
    std::shared_ptr<CHIDDeviceLane> lane = laneOf(handle);
    unsigned exchange;
    {
        CLockGuard guard(lane->lock);
        exchange = lane->exchange;
    }
    for (;;) {
        std::unique_ptr<CHIDReport> report;
        if (!lane->reports.pop(report, CHIDLimits::kReportWaitMs))
            return kNoReport;
        if (!report || report->exchange != exchange)
            continue;
        if (report->ended)
            return kNoReport;
        if (report->failed)
            return kReadFailed;
        {
            CLockGuard guard(lane->lock);
            ++lane->taken;
        }
        std::uint32_t count = std::min(length, kReportSize);
        std::memcpy(buffer, report->bytes, count);
        DumpReport(stdout, "read: ", buffer, count, masked);
        return kReportRead;
    }
}

void CHIDChannelWin::DumpReport(std::FILE* out, const char* label, const unsigned char* bytes,
                                std::uint32_t count, bool masked) {
    // One write per line, so that lines of two exchanges do not interleave.
    std::string line = label;
    char value[8];
    for (std::uint32_t i = 0; i < count; ++i) {
        if (masked && i > 0) {
            line += "0x** ";
            continue;
        }
        std::snprintf(value, sizeof value, "0x%.2x ", bytes[i]);
        line += value;
    }
    line += "\n";
    std::fputs(line.c_str(), out);
    std::fflush(out);
}
