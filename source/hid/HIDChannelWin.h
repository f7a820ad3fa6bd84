#pragma once
#include "source/hid/BlockingQueue.h"
#include "source/base/CriticalSection.h"
#include "source/base/Event.h"
#include "source/hid/HIDChannel.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

// One input report; a failed one carries no bytes.
struct CHIDReport {
    bool failed = false;
    unsigned exchange = 0;
    unsigned char bytes[CHIDChannel::kReportSize] = {};
};

// The reports of one device. Each exchange with the device gets a new number; reports and
// read requests of an earlier exchange are dropped.
struct CHIDDeviceLane {
    static constexpr std::size_t kCapacity = 256;
    CBlockingQueue<CHIDReport> reports{kCapacity};
    std::atomic<unsigned> exchange{0};
};

// A request to the reader: read that many reports from the handle for one exchange.
struct CHIDReadRequest {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint32_t count = 0;
    std::shared_ptr<CHIDDeviceLane> lane;
    unsigned exchange = 0;
};

// The thread that keeps one overlapped read outstanding on a device's reading handle and
// hands the reports to the device's lane. A read gets kReadLimitMs to complete.
class CHIDReaderWorker {
public:
    static constexpr std::size_t kRequestCapacity = 100;
    static constexpr DWORD kReadLimitMs = 5000;
    static constexpr DWORD kStartStopWaitMs = 10000;

    CHIDReaderWorker();
    // Stops the thread when it runs.
    ~CHIDReaderWorker();
    CHIDReaderWorker(const CHIDReaderWorker&) = delete;
    CHIDReaderWorker& operator=(const CHIDReaderWorker&) = delete;

    // Starts the thread unless it runs; whether it runs.
    bool start();
    bool queue(std::unique_ptr<CHIDReadRequest> request);

private:
    enum class ReadResult { kRead, kFailed, kGiveUp, kStale };

    static DWORD WINAPI ThreadProc(void* worker);
    void loop();
    void serve(const CHIDReadRequest& request);
    ReadResult readOne(const CHIDReadRequest& request, CHIDReport& report);
    static bool IsStale(const CHIDReadRequest& request);

    CEvent m_started;
    CEvent m_stopped;
    CCriticalSection m_lock;
    std::atomic<bool> m_running{false};
    HANDLE m_thread = nullptr;
    CBlockingQueue<CHIDReadRequest> m_requests{kRequestCapacity};
};

// The HID channel of Windows: reports written with WriteFile on the caller's handle, read
// by the reader thread on the device's second, overlapped handle (CHIDHandleMgr).
class CHIDChannelWin : public CHIDChannel {
public:
    static constexpr DWORD kQueueWaitMs = 10000;

    CHIDChannelWin();
    ~CHIDChannelWin() override;

    void prepareHeader(CHIDCommandHeader& header) override;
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

private:
    std::shared_ptr<CHIDDeviceLane> laneOf(CDeviceHandle& handle);

    CCriticalSection m_lock; // the lanes and reading handles
    std::map<std::string, std::shared_ptr<CHIDDeviceLane>> m_lanes;
    std::map<std::string, HANDLE> m_readHandles;
    CHIDReaderWorker m_reader;
};
