// CDepositImpl::configureDiskPartitions: divides a device into its public and secure areas,
// sets the password and the hint, follows the device through its re-enumerations and
// formats both areas.
#include "source/storage/DepositImpl.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/apibase/OperationCallback.h"
#include "source/storage/PartitionDescriptor.h"
#include "source/base/Logger.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/commands/VendorCommands.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/devices/TransparentReconnect.h"
#include "source/format/FATLayout.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"
#include "source/storage/PartitionUtils.h"
#include "source/storage/VolumeLocker.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The text must be a string literal, since it is joined to the prefix at compile time. __VA_OPT__
// adds the comma only when arguments follow.
#define CONFIGURE_LOG(text, ...)                                                                  \
    PKT_DEBUG("CDepositImpl::configureDiskPartitions - " text __VA_OPT__(, ) __VA_ARGS__)

namespace {

using namespace deposit;

constexpr const char* kRemovableTag = "REMOVABLE";
constexpr std::uint32_t kSessionMode = 1;
constexpr int kSecureEnd = 49;
constexpr int kPublicStart = 50;
constexpr int kFullEnd = 100;
constexpr CFirmwareVersion kReopenFirmware{2.72};
// A medium above this holds an area too large for a volume whatever the split.
constexpr std::uint64_t kLargestSplitSectors =
    2 * (std::uint64_t(FATLayout::kLargestPartitionSectors) + 1);

// Tests the whole block and does not stop at a NUL: one letter followed by fifteen zero bytes is
// not all zero.
bool AllZero(const char* block, std::size_t length) {
    return std::all_of(block, block + length, [](char c) { return c == 0; });
}

// One configuration run: the working state of the call, released on every path. Each step
// returns 0 to go on or the code that ends the call.
class CPartitionRun {
public:
    // The system type and the direct-access answer are read once, so the steps of one run decide
    // on the same values. The deposit, device, request and callback are kept as references and
    // must outlive the run.
    CPartitionRun(const CDepositImpl& deposit, CDeviceImpl& device,
                  const CPartitionDescriptor& request, bool unmountFirst, CSafeCallback& callback)
        : m_deposit(deposit), m_device(device), m_request(request), m_unmountFirst(unmountFirst),
          m_secure(request.secureSize() != 0), m_callback(callback),
          m_systemType(COSPlatform::Instance()->GetType()),
          m_direct(CSDKUtils::IsDirectAccessAvailable()) {}

    // 0 when every step ran; then publicResult and hintResult tell the outcome.
    int run();
    int publicResult() const { return m_publicResult; }
    int hintResult() const { return m_hintResult; }

private:
    int checkLock();
    int unmount();
    int open();
    int checkClosed();
    int checkAreas();
    int configure();
    int readFlags();
    int reopenOldDevice();
    int waitOnMe();
    int switchToSecure();
    int storeHint();
    int swapToDisk();
    int reopenAsRemovable();
    int waitAfterReopen();
    int formatSecure();
    int switchToPublic();
    int waitBeforePublic();
    int formatPublic();
    int waitAfterPublic();
    int detachAttach();
    int finish();

    bool waits() const { return (m_flags & kFlagSecureOnly) == 0; }
    bool meNeedsReadyWait();
    // After a failure while the secure area is shown: back to the public area where the run
    // would switch back, on the run's handle or, when that fails, on a fresh one.
    void restorePublicArea();

    const CDepositImpl& m_deposit;
    CDeviceImpl& m_device;
    const CPartitionDescriptor& m_request;
    const bool m_unmountFirst;
    const bool m_secure;
    CSafeCallback& m_callback;
    const int m_systemType;
    const bool m_direct;
    CVolumeLocker m_locker;
    // The record the handle works on; taken again from the device object after the swap,
    // which changes the device's paths.
    CDeviceDescriptor m_record;
    std::unique_ptr<CDeviceHandle> m_handle;
    std::uint32_t m_flags = 0;
    CFormatOptions m_options;
    int m_hintResult = result::kOk;
    int m_publicResult = result::kOk;
    // The run switched the device to its secure area and has not switched back yet.
    bool m_secureShown = false;
};

int CPartitionRun::run() {
    using Step = int (CPartitionRun::*)();
    static constexpr Step kSteps[] = {
        &CPartitionRun::checkLock,
        &CPartitionRun::unmount,
        &CPartitionRun::open,
        &CPartitionRun::checkClosed,
        &CPartitionRun::checkAreas,
        &CPartitionRun::configure,
        &CPartitionRun::readFlags,
        &CPartitionRun::reopenOldDevice,
        &CPartitionRun::waitOnMe,
        &CPartitionRun::switchToSecure,
        &CPartitionRun::storeHint,
        &CPartitionRun::swapToDisk,
        &CPartitionRun::reopenAsRemovable,
        &CPartitionRun::waitAfterReopen,
        &CPartitionRun::formatSecure,
        &CPartitionRun::switchToPublic,
        &CPartitionRun::waitBeforePublic,
        &CPartitionRun::formatPublic,
        &CPartitionRun::waitAfterPublic,
        &CPartitionRun::detachAttach,
        &CPartitionRun::finish,
    };
    for (Step step : kSteps) {
        if (int code = (this->*step)(); code != result::kOk) {
            if (m_secureShown)
                restorePublicArea();
            return code;
        }
    }
    return result::kOk;
}

void CPartitionRun::restorePublicArea() {
    if (!m_direct)
        return;
    if (m_handle && m_handle->IsOpen() && m_deposit.switchSide(*m_handle, nullptr) == result::kOk) {
        CONFIGURE_LOG("failed run, switched back to the public area");
        return;
    }
    CDeviceDescriptor record = m_device.Descriptor();
    CDeviceHandle handle(record);
    CDeviceHandleGuard guard(handle);
    const bool back = handle.Open(DeviceKind::kDevice, -1) != INVALID_HANDLE_VALUE &&
                      m_deposit.switchSide(handle, nullptr) == result::kOk;
    CONFIGURE_LOG("failed run, switch back to the public area %s", back ? "ok" : "failed");
}

// Below firmware 3.0 the lock cannot be read and counts as open.
int CPartitionRun::checkLock() {
    bool locked = false;
    const int result = m_device.IsConfigurationLocked(locked);
    if (result != result::kOk && result != result::kNotAvailable) {
        CONFIGURE_LOG("unable to execute command");
        return result::kFailed;
    }
    return result == result::kOk && locked ? result::kConfigurationLocked : result::kOk;
}

// No program may hold a file open on the device's volumes.
int CPartitionRun::unmount() {
    if (!m_unmountFirst || !m_direct || m_systemType <= COSPlatform::kWindowsMe)
        return result::kOk;
    CDeviceDescriptor volumes = m_device.Descriptor();
    if (m_locker.lockAndDismountAll(volumes))
        return result::kOk;
    CONFIGURE_LOG("unable to umount device");
    return result::kDeviceInUse;
}

int CPartitionRun::open() {
    m_record = m_device.Descriptor();
    m_handle = std::make_unique<CDeviceHandle>(m_record);
    if (m_handle->Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
        return result::kFailed;
    CONFIGURE_LOG("open ok");
    return result::kOk;
}

int CPartitionRun::checkClosed() {
    CDepositStatusCmd status;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(*m_handle);
    if (transport == nullptr || !transport->run(*m_handle, status)) {
        CONFIGURE_LOG("read deposit configuration failed");
        return result::kFailed;
    }
    if (status.loggedIn()) {
        CONFIGURE_LOG("device is logged to the safe partition");
        return result::kLoggedIn;
    }
    return result::kOk;
}

// Both areas of the request must take a volume; the device is left as it is when one cannot.
int CPartitionRun::checkAreas() {
    std::uint32_t total = 0;
    std::uint32_t unitSectors = 0;
    if (mediumSectors(*m_handle, total, unitSectors) != result::kOk)
        return result::kFailed;
    if (total > kLargestSplitSectors) {
        CONFIGURE_LOG("device larger than any split the formatter serves");
        return result::kDeviceTooLarge;
    }
    std::uint64_t secure = 0;
    if (m_secure) {
        std::uint32_t units = 0;
        const auto size = static_cast<std::uint32_t>(m_request.secureSize());
        if (int code = computeSecureUnits(*m_handle, size, units, unitSectors); code != result::kOk)
            return code;
        secure = std::uint64_t(units) * unitSectors;
    }
    const std::uint64_t publicSectors = total > secure ? total - secure : 0;
    if ((m_secure && !AreaCanBeFormatted(static_cast<std::uint32_t>(secure))) ||
        !AreaCanBeFormatted(static_cast<std::uint32_t>(publicSectors))) {
        CONFIGURE_LOG("an area of the request cannot be formatted");
        return result::kInvalidArgument;
    }
    return result::kOk;
}

int CPartitionRun::configure() {
    if (int code = m_deposit.configureDeposit(*m_handle, m_request); code != result::kOk) {
        CONFIGURE_LOG("configure deposit failed");
        return code;
    }
    CONFIGURE_LOG("configure deposit ok");
    return result::kOk;
}

// A flag read that fails leaves the mask 0, as if the device asked for nothing.
int CPartitionRun::readFlags() {
    if (!CSDKUtils::GetConfigFlags(*m_handle, m_flags)) {
        m_flags = 0;
        CONFIGURE_LOG("configuration flags not readable, taken as 0");
    }
    CONFIGURE_LOG("mask retrieval ok");
    return result::kOk;
}

// Old firmware needs a fresh handle after the new layout.
int CPartitionRun::reopenOldDevice() {
    if (m_record.GetFirmwareVersion() > kReopenFirmware)
        return result::kOk;
    m_handle->Close();
    if (m_handle->Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
        return result::kFailed;
    CONFIGURE_LOG("old device, reopen ok");
    return result::kOk;
}

// Windows Me waits for readiness unless the device works in session mode 1 from 4.30 on.
bool CPartitionRun::meNeedsReadyWait() {
    if (m_record.GetFirmwareVersion() < CFirmwareVersion(4.30))
        return true;
    CCapabilitiesCmd capabilities;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(*m_handle);
    // When the capabilities cannot be read the wait is skipped, and the run goes on without an
    // error.
    if (transport == nullptr || !transport->run(*m_handle, capabilities))
        return false;
    return capabilities.sessionMode() != kSessionMode;
}

int CPartitionRun::waitOnMe() {
    if (m_systemType == COSPlatform::kWindowsMe && meNeedsReadyWait() &&
        !CSDKUtils::WaitForReady(*m_handle))
        return result::kStepFailed;
    return result::kOk;
}

// The secure area is formatted first.
int CPartitionRun::switchToSecure() {
    if (m_secure) {
        const auto* password = reinterpret_cast<const unsigned char*>(m_request.password());
        if (int code = m_deposit.switchSide(*m_handle, password); code != result::kOk) {
            CONFIGURE_LOG("switch sides failed");
            return code;
        }
        m_secureShown = true;
    }
    CONFIGURE_LOG("switch to secure area ok");
    return result::kOk;
}

// A hint that cannot be stored does not end the call; it becomes the result at the end.
int CPartitionRun::storeHint() {
    m_hintResult = m_deposit.setHint(m_request.hint()) == result::kOk ? result::kOk : result::kHintNotStored;
    CONFIGURE_LOG("hint %s", m_hintResult == result::kOk ? "ok" : "failed");
    return result::kOk;
}

int CPartitionRun::swapToDisk() {
    return TransparentSwapToDisk(&m_device, nullptr) ? result::kOk : result::kStepFailed;
}

int CPartitionRun::reopenAsRemovable() {
    if (m_direct) {
        m_handle.reset();
        m_record = m_device.Descriptor();
        m_handle = std::make_unique<CDeviceHandle>(m_record);
        if (m_handle->Open(DeviceKind::kDisk, -1) == INVALID_HANDLE_VALUE)
            return result::kNoDriveLetter;
    } else {
        m_handle->Close();
        m_record = m_device.Descriptor();
        if (m_handle->Open(DeviceKind::kDisk, -1) == INVALID_HANDLE_VALUE)
            return result::kStepFailed;
    }
    CONFIGURE_LOG("reopen as removable ok");
    return result::kOk;
}

int CPartitionRun::waitAfterReopen() {
    if (!CSDKUtils::WaitForReady(*m_handle))
        return result::kStepFailed;
    CONFIGURE_LOG("WaitForReady ok");
    return result::kOk;
}

// Both areas get a fresh master boot record and boot sector with an inactive partition.
int CPartitionRun::formatSecure() {
    m_options.setVolumeLabel(m_request.secureLabel());
    m_options.setKeepExistingLayout(false);
    m_options.setActivePartition(false);
    if (m_secure) {
        if (int code = m_deposit.formatSecureArea(m_flags, *m_handle, m_options, &m_callback);
            code != result::kOk)
            return code;
    }
    CONFIGURE_LOG("format safe area ok");
    return result::kOk;
}

int CPartitionRun::switchToPublic() {
    if (m_secure && m_direct) {
        if (int code = m_deposit.switchSide(*m_handle, nullptr); code != result::kOk)
            return code;
        m_secureShown = false;
    }
    CONFIGURE_LOG("switch to public area ok");
    return result::kOk;
}

int CPartitionRun::waitBeforePublic() {
    if (waits() && !CSDKUtils::WaitForReady(*m_handle))
        return result::kStepFailed;
    CONFIGURE_LOG("WaitForReady ok");
    return result::kOk;
}

// A failed public format does not end the call; it is reported at the end.
int CPartitionRun::formatPublic() {
    m_options.setVolumeLabel(m_request.publicLabel());
    m_publicResult = m_deposit.formatPublicArea(m_flags, *m_handle, m_options, &m_callback);
    CONFIGURE_LOG("format public area ok");
    return result::kOk;
}

int CPartitionRun::waitAfterPublic() {
    if (waits()) {
        if (!CSDKUtils::WaitForReady(*m_handle))
            return result::kStepFailed;
        if (m_systemType == COSPlatform::kWindows98SE && !CSDKUtils::WaitForAccess(*m_handle))
            return result::kStepFailed;
    }
    CONFIGURE_LOG("WaitForAccess ok");
    return result::kOk;
}

int CPartitionRun::detachAttach() {
    if ((m_flags & kFlagDetachAttach) != 0 && m_direct &&
        !TransparentDetachAttach(&m_device, nullptr))
        return result::kReconnectFailed;
    return result::kOk;
}

int CPartitionRun::finish() {
    if (m_systemType == COSPlatform::kWindowsMe) {
        if (meNeedsReadyWait() && !CSDKUtils::WaitForReady(*m_handle) &&
            !RefreshFileSystem(*m_handle))
            return result::kStepFailed;
    } else if (m_systemType != COSPlatform::kWindows98SE && m_direct) {
        if (RefreshFileSystem(*m_handle))
            CONFIGURE_LOG("refresh file system ok");
    }
    m_handle->Close();
    CONFIGURE_LOG("close device ok");
    return result::kOk;
}

} // namespace

int CDepositImpl::formatSecureArea(std::uint32_t flags, CDeviceHandle& handle,
                                   CFormatOptions& options, COperationCallback* callback) const {
    // When the host formats only this area, its progress covers the full range, as no second
    // format follows to report the rest.
    const int end = (flags & kFlagSecureOnly) != 0 ? kFullEnd : kSecureEnd;
    CProgressRange range(callback, 0, end);
    return CFormatRunner().format(handle, options, &range);
}

int CDepositImpl::formatPublicArea(std::uint32_t flags, CDeviceHandle& handle,
                                   CFormatOptions& options, COperationCallback* callback) const {
    if ((flags & kFlagSecureOnly) != 0)
        return result::kOk;
    CProgressRange range(callback, kPublicStart, kFullEnd);
    return CFormatRunner().format(handle, options, &range) == result::kOk ? result::kOk : result::kStepFailed;
}

int CDepositImpl::configureDiskPartitions(const CPartitionDescriptor& request, bool unmountFirst,
                                          COperationCallback* callback) const {
    CSafeCallback safe(callback);
    auto fail = [&](int code) {
        safe.opError(code, "");
        return code;
    };
    if (std::strcmp(request.typeTag(), kRemovableTag) != 0 || request.overlong())
        return fail(result::kInvalidArgument);
    // Sixteen zero bytes ask the device for the public area: such a password could never
    // open the secure area.
    if (request.secureSize() != 0 &&
        AllZero(request.password(), CPartitionDescriptor::kPasswordBytes))
        return fail(result::kInvalidArgument);
    // The reconnection waits count the departures and arrivals the poll thread sees.
    if (CDevicePollThread::IsCurrentThread()) {
        CONFIGURE_LOG("called on the poll thread, whose work its waits need");
        return fail(result::kStepFailed);
    }
    if (getDevice() == nullptr)
        return fail(result::kFailed);
    CPartitionRun run(*this, *getDevice(), request, unmountFirst, safe);
    if (int code = run.run(); code != result::kOk)
        return fail(code);
    if (run.publicResult() != result::kOk) {
        safe.opError(run.publicResult(), "");
    } else {
        safe.opDone();
        CONFIGURE_LOG("call opDone ok");
    }
    CONFIGURE_LOG("leave");
    return run.publicResult() != result::kOk ? run.publicResult() : run.hintResult();
}
