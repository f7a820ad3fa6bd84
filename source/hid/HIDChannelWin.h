#pragma once
#include "source/hid/BlockingQueue.h"
#include "source/base/CriticalSection.h"
#include "source/base/Event.h"
#include "source/hid/HIDChannel.h"
#include "source/hid/HIDLimits.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

class CDeviceHandle;

// One input report; a failed one carries no bytes, and after an ended one no report of its
// request follows.
struct CHIDReport {
    bool failed = false;
    bool ended = false;
    unsigned exchange = 0;
    unsigned char bytes[CHIDChannel::kReportSize] = {};
};

// The reports of one device. Each exchange with the device has its own number; reports and
// read requests of another exchange are dropped, and a new exchange starts once the reader
// is done with the requests of the earlier ones.
struct CHIDDeviceLane {
    static constexpr std::size_t kCapacity = 256;
    CBlockingQueue<CHIDReport> reports{kCapacity};
    CCriticalSection lock;                  // the fields below
    unsigned exchange = 0;                  // the exchange under way, or the next one
    unsigned pending = 0;                   // requests queued or being served
    CEvent idle{true, true, nullptr};       // set while no request is pending
    CEvent wake{false, false, nullptr};     // the reader looks again at its read
    std::shared_ptr<CDeviceHandle> reading; // the exchange's reading handle
    unsigned asked = 0;                     // reports the exchange under way asked for
    unsigned taken = 0;                     // of them, read by the exchange
    unsigned owed = 0;                      // reports an exchange that gave up may still get

    // Whether the request's exchange has ended.
    bool IsStale(unsigned number);
    // The exchange under way has ended: its requests are dropped, and the reports it asked
    // for and never read are owed.
    void Retire();
};

// A request to the reader: read that many reports from the handle for one exchange.
struct CHIDReadRequest {
    std::shared_ptr<CDeviceHandle> handle;
    std::uint32_t count = 0;
    std::shared_ptr<CHIDDeviceLane> lane;
    unsigned exchange = 0;
};

// The thread that keeps one overlapped read outstanding on a device's reading handle and
// hands the reports to the device's lane. Every read has its limit (CHIDLimits).
class CHIDReaderWorker {
public:
    static constexpr std::size_t kRequestCapacity = 100;

    CHIDReaderWorker();
    // Ends the thread and waits until it has ended.
    ~CHIDReaderWorker();
    CHIDReaderWorker(const CHIDReaderWorker&) = delete;
    CHIDReaderWorker& operator=(const CHIDReaderWorker&) = delete;

    // Starts the thread unless it runs; whether it runs.
    bool start();
    // Ends the thread and waits until it has ended; requests still queued are dropped. A
    // later start runs it again.
    void stop();
    // Queues the request; false (nothing pending) when there is no room.
    bool queue(std::unique_ptr<CHIDReadRequest> request);

private:
    enum class ReadResult { kRead, kFailed, kGiveUp, kStale };

    static DWORD WINAPI ThreadProc(void* worker);
    void loop();
    void serve(const CHIDReadRequest& request);
    ReadResult readOne(const CHIDReadRequest& request, CHIDReport& report);
    bool isStale(const CHIDReadRequest& request);
    static void Done(CHIDDeviceLane& lane);
    void DropQueued();

    CEvent m_started;
    CCriticalSection m_lock;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    HANDLE m_thread = nullptr;
    CBlockingQueue<CHIDReadRequest> m_requests{kRequestCapacity};
};

// The HID channel of Windows: reports written with WriteFile on the caller's handle, read
// by the reader thread on the device's second, overlapped handle (CHIDHandleMgr).
class CHIDChannelWin : public CHIDChannel {
public:
    CHIDChannelWin();
    ~CHIDChannelWin() override;

    void prepareHeader(CHIDCommandHeader& header) override;
    void stop() override { m_reader.stop(); }
    bool writeReport(CDeviceHandle& handle, const unsigned char* report, CHIDCommandHeader& header,
                     std::uint32_t expected, bool masked) override;
    int readReport(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t length,
                   bool masked) override;

    // "write: " or "read: ", the bytes as "0x%.2x ", a line end; a masked report shows its
    // report ID and "0x** " for every payload byte.
    static void DumpReport(std::FILE* out, const char* label, const unsigned char* bytes,
                           std::uint32_t count, bool masked);

protected:
    bool beginExchange(CDeviceHandle& handle) override;
    void endExchange(CDeviceHandle& handle) override;

private:
    std::shared_ptr<CHIDDeviceLane> laneOf(CDeviceHandle& handle);
    // Reads and drops the reports an exchange that gave up is still owed, each within one
    // read's limit, so that none of them is taken for an answer of the next exchange; false
    // when the reader does not become idle again.
    bool dropLateReports(const std::shared_ptr<CHIDDeviceLane>& lane,
                         const std::shared_ptr<CDeviceHandle>& reading);

    CCriticalSection m_lock; // the lanes
    std::map<std::string, std::shared_ptr<CHIDDeviceLane>> m_lanes;
    CHIDReaderWorker m_reader;
};
