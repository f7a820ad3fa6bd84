#include "source/hid/HIDChannel.h"

#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/hid/HIDCommandHeader.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/hid/HIDLimits.h"
#include "source/base/NamedMutex.h"
#include "source/commands/VendorCommands.h"

#include <algorithm>
#include <cstring>
#include <windows.h>

namespace {

// Report bytes of the status report.
constexpr std::uint32_t kStatusCodeOffset = 3;
constexpr std::uint32_t kStatusValueOffset = 7;

std::uint16_t Read16(const unsigned char* bytes) {
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

} // namespace

bool CHIDChannel::IsSecretCode(std::uint16_t code) {
    switch (code) {
    case CConfigureDepositCmd::kCode:
    case CSwitchSideCmd::kCode:
    case CChangePasswordCmd::kCode:
        return true;
    default:
        // The range is inclusive and numeric, so a new code with a value between these two also
        // counts as secret.
        return code >= CGetDeviceKeyCmd::kCode && code <= CEndSessionCmd::kCode;
    }
}

bool CHIDChannel::execute(CDeviceHandle& handle, CHIDCommandHeader& header) {
    if (!handle.IsOpen())
        return false;
    CNamedMutex* mutex = CHIDHandleMgr::Instance()->getMutexOf(handle.GetDescriptor().GetSerial());
    if (mutex == nullptr)
        return false;
    // Held until run returns, so the cleanup in endExchange also happens under the mutex.
    CNamedMutexGuard guard(*mutex, CHIDLimits::kMutexWaitMs);
    if (!guard.Locked())
        return false;
    return run(handle, header);
}

bool CHIDChannel::run(CDeviceHandle& handle, CHIDCommandHeader& header) {
    struct EndOfExchange {
        CHIDChannel& channel;
        CDeviceHandle& handle;
        ~EndOfExchange() { channel.endExchange(handle); }
    } end{*this, handle};
    // Wiped before the exchange ends, also when it throws.
    CWipedReport data;
    header.setReportCount(kPayloadSize);
    prepareHeader(header);
    if (!beginExchange(handle))
        return false;

    unsigned char report[kReportSize] = {};
    std::memcpy(report + 1, header.bytes(), header.size());
    // The reader is asked for the reports that will come: the data chunks, not the header's
    // report count, which is one too many for a length that is a multiple of 62.
    std::uint32_t chunks = (header.getDataLength() + kPayloadSize - 1) / kPayloadSize;
    std::uint32_t expected = (header.noStatusReply() ? 0 : 1) + (header.isDataIn() ? chunks : 0);
    bool dataOut = !header.isDataIn() && chunks > 0;
    bool written = writeReport(handle, report, header, dataOut ? 0 : expected, false);
    if (dataOut)
        written = writeData(handle, header, expected, data) && written;
    else if (!readData(handle, header))
        return false;
    // Without a status report only the writes can tell that the device got the command.
    if (header.noStatusReply())
        return written;
    std::memset(report, 0, sizeof report);
    if (readWithRetries(handle, report, false) != kReportRead)
        return false;
    return Read16(report + kStatusCodeOffset) == header.getCode() &&
           Read16(report + kStatusValueOffset) == 0;
}

bool CHIDChannel::writeData(CDeviceHandle& handle, CHIDCommandHeader& header,
                            std::uint32_t expected, CWipedReport& report) {
    bool secret = IsSecretCode(header.getCode());
    const unsigned char* data = header.getData();
    std::uint32_t length = header.getDataLength();
    bool written = true;
    for (std::uint32_t offset = 0; offset < length; offset += kPayloadSize) {
        std::uint32_t chunk = std::min(kPayloadSize, length - offset);
        bool last = offset + chunk == length;
        std::memset(report.bytes, 0, sizeof report.bytes);
        std::memcpy(report.bytes + 1, data + offset, chunk);
        // A failed write does not stop the exchange: the status report decides.
        written = writeReport(handle, report.bytes, header, last ? expected : 0, secret) && written;
    }
    return written;
}

bool CHIDChannel::readData(CDeviceHandle& handle, CHIDCommandHeader& header) {
    bool secret = IsSecretCode(header.getCode());
    unsigned char* data = header.getData();
    std::uint32_t length = header.getDataLength();
    CWipedReport report;
    for (std::uint32_t offset = 0; offset < length; offset += kPayloadSize) {
        std::uint32_t chunk = std::min(kPayloadSize, length - offset);
        if (readWithRetries(handle, report.bytes, secret) == kNoReport)
            return false;
        std::memcpy(data + offset, report.bytes + 1, chunk);
    }
    return true;
}

int CHIDChannel::readWithRetries(CDeviceHandle& handle, unsigned char* report, bool masked) {
    int read = kReadFailed;
    for (int attempt = 0; attempt <= CHIDLimits::kReadRetries; ++attempt) {
        std::memset(report, 0, kReportSize);
        read = readReport(handle, report, kReportSize, masked);
        // Success and kNoReport both return at once; only a failed read is repeated.
        if (read != kReadFailed)
            return read;
    }
    // Clears what the last failed attempt may have left in the buffer.
    std::memset(report, 0, kReportSize);
    return read;
}
