#pragma once
#include <windows.h>

#include <cstdint>

class CDeviceHandle;
class CHIDCommandHeader;

// One command exchange over HID reports: the header report, the data in 62-byte chunks and
// the device's status report. Exchanges with one device are serialised across processes by
// the device's HID mutex; every wait of an exchange has a time limit.
class CHIDChannel {
public:
    static constexpr std::uint32_t kReportSize = 63;
    static constexpr std::uint32_t kPayloadSize = 62;

    // The bytes of one report, wiped when it goes: a data report can carry part of a
    // password or of the session's values.
    struct CWipedReport {
        unsigned char bytes[kReportSize] = {};
        CWipedReport() = default;
        CWipedReport(const CWipedReport&) = delete;
        CWipedReport& operator=(const CWipedReport&) = delete;
        ~CWipedReport() { SecureZeroMemory(bytes, sizeof bytes); }
    };

    // Answers of readReport.
    static constexpr int kReportRead = 1;
    static constexpr int kReadFailed = 0; // a failed read; another may follow
    static constexpr int kNoReport = -1;  // nothing came within the time limit

    virtual ~CHIDChannel() = default;
    virtual void prepareHeader(CHIDCommandHeader& header) = 0;
    // Writes one report; after it the device is expected to answer with that many input
    // reports. A masked report's payload never reaches the dumps.
    virtual bool writeReport(CDeviceHandle& handle, const unsigned char* report,
                             CHIDCommandHeader& header, std::uint32_t expected, bool masked) = 0;
    // The next input report of the device, length bytes of it into the buffer.
    virtual int readReport(CDeviceHandle& handle, unsigned char* buffer, std::uint32_t length,
                           bool masked) = 0;

    // The whole exchange; true when the device reported success (or sends no status).
    bool execute(CDeviceHandle& handle, CHIDCommandHeader& header);
    // Ends the threads of the channel; the next exchange starts them again.
    virtual void stop() {}

    // Whether the data reports of a command carry a password or session values.
    static bool IsSecretCode(std::uint16_t code);

protected:
    // Before the first report, under the device's mutex: the device can be read, and no
    // report of an earlier exchange is left to be taken as an answer.
    virtual bool beginExchange(CDeviceHandle& handle) = 0;
    // After the exchange, also when beginExchange failed or the exchange threw.
    virtual void endExchange(CDeviceHandle& handle) = 0;

private:
    bool run(CDeviceHandle& handle, CHIDCommandHeader& header);
    // The data to the device after the header, built in the exchange's report; whether every
    // report was written. The last one asks for the answer.
    bool writeData(CDeviceHandle& handle, CHIDCommandHeader& header, std::uint32_t expected,
                   CWipedReport& report);
    // The data from the device; false when a report never came.
    bool readData(CDeviceHandle& handle, CHIDCommandHeader& header);
    // readReport, again after a failed read, at most CHIDLimits::kReadRetries more times.
    int readWithRetries(CDeviceHandle& handle, unsigned char* report, bool masked);
};
