#include "source/hid/HIDChannelWin.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/hid/HIDCommandHeader.h"
#include "source/hid/HIDHandleMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kAlertableStepMs = 500;
constexpr int kCancelSteps = 100;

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

} // namespace

CHIDReaderWorker::CHIDReaderWorker()
    : m_started(false, false, nullptr), m_stopped(false, false, nullptr) {}

CHIDReaderWorker::~CHIDReaderWorker() {
    if (m_running && m_requests.push(nullptr, kStartStopWaitMs))
        m_stopped.WaitFor(kStartStopWaitMs);
    if (m_thread)
        ::CloseHandle(m_thread);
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
    m_started.WaitFor(kStartStopWaitMs);
    return m_running;
}

bool CHIDReaderWorker::queue(std::unique_ptr<CHIDReadRequest> request) {
    return m_requests.push(std::move(request), CHIDChannelWin::kQueueWaitMs);
}

DWORD WINAPI CHIDReaderWorker::ThreadProc(void* worker) {
    static_cast<CHIDReaderWorker*>(worker)->loop();
    return 0;
}

void CHIDReaderWorker::loop() {
    m_running = true;
    m_started.Set();
    for (;;) {
        std::unique_ptr<CHIDReadRequest> request;
        if (!m_requests.pop(request, INFINITE) || !request)
            break;
        serve(*request);
    }
    m_running = false;
    m_stopped.Set();
}

bool CHIDReaderWorker::IsStale(const CHIDReadRequest& request) {
    return request.lane->exchange.load() != request.exchange;
}

void CHIDReaderWorker::serve(const CHIDReadRequest& request) {
    for (std::uint32_t i = 0; i < request.count; ++i) {
        int failures = 0;
        for (;;) {
            if (IsStale(request))
                return;
            auto report = std::make_unique<CHIDReport>();
            report->exchange = request.exchange;
            ReadResult result = readOne(request, *report);
            if (result == ReadResult::kStale)
                return;
            report->failed = result != ReadResult::kRead;
            request.lane->reports.push(std::move(report), CHIDChannelWin::kQueueWaitMs);
            if (result == ReadResult::kRead)
                break;
            // A read that cannot be issued or never completes ends the request; a read that
            // completed badly is tried again as often as the exchange asks again.
            if (result == ReadResult::kGiveUp || ++failures > CHIDChannel::kReadRetries)
                return;
        }
    }
}

CHIDReaderWorker::ReadResult CHIDReaderWorker::readOne(const CHIDReadRequest& request,
                                                       CHIDReport& report) {
    auto* context = new ReadContext;
    context->overlapped.hEvent = context;
    if (!platform::ReadFileEx(request.handle, context->buffer, CHIDChannel::kReportSize,
                              &context->overlapped, &OnReportRead)) {
        delete context;
        return ReadResult::kGiveUp;
    }
    DWORD start = platform::GetTickCount();
    while (!context->done) {
        platform::SleepEx(kAlertableStepMs, TRUE);
        if (context->done)
            break;
        bool stale = IsStale(request);
        if (!stale && platform::GetTickCount() - start < kReadLimitMs)
            continue;
        platform::CancelIo(request.handle);
        for (int step = 0; step < kCancelSteps && !context->done; ++step)
            platform::SleepEx(kAlertableStepMs / 5, TRUE);
        if (!context->done) {
            context->abandoned = true;
            return stale ? ReadResult::kStale : ReadResult::kGiveUp;
        }
        if (stale || context->error != 0) {
            delete context;
            return stale ? ReadResult::kStale : ReadResult::kGiveUp;
        }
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
    ++lane->exchange;
    lane->reports.clear();
    CDeviceHandle* reading = CHIDHandleMgr::Instance()->getHandleOf(handle);
    if (reading == nullptr || !reading->IsOpen() || !m_reader.start())
        return false;
    CLockGuard guard(m_lock);
    m_readHandles[handle.GetDescriptor().GetSerial()] = reading->Get();
    return true;
}

bool CHIDChannelWin::writeReport(CDeviceHandle& handle, const unsigned char* report,
                                 CHIDCommandHeader&, std::uint32_t expected, bool masked) {
    if (expected > 0) {
        auto request = std::make_unique<CHIDReadRequest>();
        request->lane = laneOf(handle);
        request->exchange = request->lane->exchange.load();
        request->count = expected;
        {
            CLockGuard guard(m_lock);
            request->handle = m_readHandles[handle.GetDescriptor().GetSerial()];
        }
        // Queued before the report goes out, so that the read is outstanding in time.
        if (!m_reader.start() || !m_reader.queue(std::move(request)))
            return false;
    }
    DWORD written = 0;
    BOOL ok = platform::WriteFile(handle.Get(), report, kReportSize, &written, nullptr);
    if (!ok || written != kReportSize)
        return false;
    DumpReport(stdout, "write: ", report, kReportSize, masked);
    return true;
}

int CHIDChannelWin::readReport(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t length,
                               bool masked) {
    std::shared_ptr<CHIDDeviceLane> lane = laneOf(handle);
    unsigned exchange = lane->exchange.load();
    for (;;) {
        std::unique_ptr<CHIDReport> report;
        if (!lane->reports.pop(report, kReportWaitMs))
            return kNoReport;
        if (!report || report->exchange != exchange)
            continue;
        if (report->failed)
            return kReadFailed;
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
