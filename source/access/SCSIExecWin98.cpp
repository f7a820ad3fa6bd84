/*
 * Turns each SCSI command into one device control call whose request block carries the addresses
 * of the command bytes, the data and a status word. Exec first refuses a command for a particular
 * unit if the installed driver is too old for it, then builds the request and sends it. The
 * driver's ability is worked out from its file version and kept in a process-wide atomic that all
 * instances share. Success needs both the call and the status word to be good.
 */
#include "source/access/SCSIExecWin98.h"

#include "platform/Device.h"
#include "source/access/LibraryConfig.h"
#include "source/base/Logger.h"
#include "source/access/UsbDriverInfo.h"

#include <atomic>
#include <cstdio>

namespace {

// 0 not yet decided, 1 units supported, 2 not supported.
std::atomic<int> g_lunSupport{0};

// The request has room for 32 bits per address, so a pointer must fit in 32 bits to survive the
// cast.
std::uint32_t Address(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

} // namespace

bool DriverVersionSupportsLun(const char* versionText) {
    unsigned v[4];
    if (versionText == nullptr ||
        std::sscanf(versionText, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    if (v[0] != 6)
        return v[0] > 6;
    if (v[1] != 0)
        return true;
    if (v[2] != 1873)
        return v[2] > 1873;
    return v[3] != 0;
}

CSCSIExecWin98::CSCSIExecWin98() {
    // The answer is worked out here, so the registry and file lookup need not wait for the first
    // addressed command.
    driverSupportsLun();
}

bool CSCSIExecWin98::driverSupportsLun() {
    int answer = g_lunSupport.load();
    if (answer == 0) {
        std::string version = CUsbDriverInfo(config::kMakerUsbVendorId).DriverFileVersion();
        // A version that cannot be parsed is stored as 2, not left at 0, so a failed lookup is not
        // repeated.
        answer = DriverVersionSupportsLun(version.c_str()) ? 1 : 2;
        g_lunSupport.store(answer);
    }
    return answer == 1;
}

void CSCSIExecWin98::setDriverSupportsLun(bool supported) {
    g_lunSupport.store(supported ? 1 : 2);
}

CWin98DriverRequest CSCSIExecWin98::makeRequest(const unsigned char* cdb, std::uint32_t cdbLength,
                                                unsigned char* data, std::uint32_t dataLength,
                                                unsigned char dataIn, unsigned char lun,
                                                std::uint32_t* status, DWORD& size) {
    CWin98DriverRequest request = {};
    bool addressed = lun != kNoLun;
    request.form = addressed ? 2 : 0;
    request.cdb = Address(cdb);
    request.cdbLength = cdbLength;
    request.data = Address(data);
    request.dataLength = dataLength;
    // Only the exact value 1 asks for data from the device; other nonzero values are sent as 0.
    request.dataIn = dataIn == 1 ? 1 : 0;
    request.status = Address(status);
    request.lun = addressed ? lun : 0;
    size = addressed ? kLunSize : kShortSize;
    return request;
}

CWin98DriverRequest CSCSIExecWin98::makeReadyRequest() {
    CWin98DriverRequest request = {};
    request.form = 1;
    request.dataLength = 6;
    return request;
}

bool CSCSIExecWin98::Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength,
                          unsigned char* data, std::uint32_t dataLength, unsigned char dataIn,
                          unsigned char lun) {
    if (lun != kNoLun && !driverSupportsLun()) {
        PKT_ERROR("CSCSIExecWin98::Exec:SCSI command to specific lun not supported with "
                  "installed driver\n");
        return false;
    }
    // The driver gets the address of this local, so it must outlive the call. Starting at zero
    // means an untouched status counts as success and the call's result decides.
    std::uint32_t status = 0;
    DWORD size = 0;
    CWin98DriverRequest request =
        makeRequest(cdb, cdbLength, data, dataLength, dataIn, lun, &status, size);
    DWORD returned = 0;
    BOOL ok = platform::DeviceIoControl(device, kControlCode, &request, size, &request, size,
                                        &returned, nullptr);
    return ok && status == 0;
}

bool CSCSIExecWin98::driverReady(HANDLE device) {
    CWin98DriverRequest request = makeReadyRequest();
    DWORD returned = 0;
    return platform::DeviceIoControl(device, kControlCode, &request, kShortSize, &request,
                                     kShortSize, &returned, nullptr) != FALSE;
}
