// CDepositImpl::configureDiskPartitions: divides a device into its public and secure areas,
// sets the password and the hint, follows the device through its re-enumerations and
// formats both areas.
#include "source/storage/DepositImpl.h"

#include "source/access/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/api/OperationCallback.h"
#include "source/api/PartitionDescriptor.h"
#include "source/base/Logger.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/commands/VendorCommands.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/devices/TransparentReconnect.h"
#include "source/format/FormatOptions.h"
#include "source/format/FormatRunner.h"
#include "source/storage/VolumeLocker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#define CONFIGURE_LOG(text, ...)                                                                  \
    PKT_DEBUG("CDepositImpl::configureDiskPartitions - " text __VA_OPT__(, ) __VA_ARGS__)

namespace {

using namespace deposit;

constexpr const char* kRemovableTag = "REMOVABLE";
// Configuration flags: bit 0, the host formats only the secure area and the device waits
// for nothing; bit 1, the device re-enumerates once more at the end.
constexpr std::uint32_t kFlagSecureOnly = 1;
constexpr std::uint32_t kFlagDetachAttach = 2;
constexpr std::uint32_t kSessionMode = 1;
constexpr int kSecureEnd = 49;
constexpr int kPublicStart = 50;
constexpr int kFullEnd = 100;
constexpr CFirmwareVersion kReopenFirmware{2.72};

// The step's code ends the call.
struct Failure {
    int code;
};

bool AllZero(const char* block, std::size_t length) {
    return std::all_of(block, block + length, [](char c) { return c == 0; });
}

// One configuration run: the working state of the call, released on every path.
class CPartitionRun {
public:
    CPartitionRun(const CDepositImpl& deposit, CDeviceImpl& device, COperationCallback* client)
        : m_deposit(deposit), m_device(device), m_callback(client),
          m_systemType(COSPlatform::Instance()->GetType()),
          m_direct(CSDKUtils::IsDirectAccessAvailable()) {}

    int run(const CPartitionDescriptor& request, bool unmountFirst);

private:
    void openFirst();
    void reopenAsRemovable();
    void waitForReady(const char* what);
    bool meNeedsReadyWait();
    void finish();

    const CDepositImpl& m_deposit;
    CDeviceImpl& m_device;
    CSafeCallback m_callback;
    const int m_systemType;
    const bool m_direct;
    CVolumeLocker m_locker;
    // The record the handle works on; refreshed from the device object after the swap, which
    // changes the device's paths.
    CDeviceDescriptor m_record;
    std::unique_ptr<CDeviceHandle> m_handle;
    std::uint32_t m_flags = 0;
    CFormatOptions m_options;
    int m_hintResult = kOk;
    int m_publicResult = kOk;
};

void CPartitionRun::openFirst() {
    m_record = m_device.Descriptor();
    m_handle = std::make_unique<CDeviceHandle>(m_record);
    if (m_handle->Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
        throw Failure{kNotOpened};
    CONFIGURE_LOG("open ok");
}

void CPartitionRun::reopenAsRemovable() {
    if (m_direct) {
        m_handle.reset();
        m_record = m_device.Descriptor();
        m_handle = std::make_unique<CDeviceHandle>(m_record);
        if (m_handle->Open(DeviceKind::kDisk, -1) == INVALID_HANDLE_VALUE)
            throw Failure{kNoRemovableDisk};
    } else {
        m_handle->Close();
        m_record = m_device.Descriptor();
        if (m_handle->Open(DeviceKind::kDisk, -1) == INVALID_HANDLE_VALUE)
            throw Failure{kNotReady};
    }
    CONFIGURE_LOG("reopen as removable ok");
}

void CPartitionRun::waitForReady(const char* what) {
    if (!CSDKUtils::WaitForReady(*m_handle))
        throw Failure{kNotReady};
    CONFIGURE_LOG("%s", what);
}

// Windows Me waits for readiness unless the device works in session mode 1 from 4.30 on.
bool CPartitionRun::meNeedsReadyWait() {
    if (m_record.GetFirmwareVersion() < CFirmwareVersion(4.30))
        return true;
    CCapabilitiesCmd capabilities;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(*m_handle);
    if (transport == nullptr || !transport->run(*m_handle, capabilities))
        return false;
    return capabilities.sessionMode() != kSessionMode;
}

void CPartitionRun::finish() {
    if (m_systemType == COSPlatform::kWindowsMe) {
        if (meNeedsReadyWait() && !CSDKUtils::WaitForReady(*m_handle) &&
            !RefreshFileSystem(*m_handle))
            throw Failure{kNotReady};
    } else if (m_systemType != COSPlatform::kWindows98SE && m_direct) {
        if (RefreshFileSystem(*m_handle))
            CONFIGURE_LOG("refresh file system ok");
    }
    m_handle->Close();
    CONFIGURE_LOG("close device ok");
}

int CPartitionRun::run(const CPartitionDescriptor& request, bool unmountFirst) {
    const bool secure = request.secureSize() != 0;
    // 2: the configuration lock; below firmware 3.0 it cannot be read and counts as open.
    bool locked = false;
    int lockResult = m_device.IsConfigurationLocked(locked);
    if (lockResult != kOk && lockResult != kNotAvailable) {
        CONFIGURE_LOG("unable to execute command");
        throw Failure{kNotOpened};
    }
    if (lockResult == kOk && locked)
        throw Failure{kConfigurationLocked};
    // 3: no program may hold a file open on the device's volumes.
    if (unmountFirst && m_direct && m_systemType > COSPlatform::kWindowsMe) {
        CDeviceDescriptor volumes = m_device.Descriptor();
        if (!m_locker.lockAndDismountAll(volumes)) {
            CONFIGURE_LOG("unable to umount device");
            throw Failure{kVolumesInUse};
        }
    }
    openFirst();
    // 5: the secure area must be closed.
    CDepositStatusCmd status;
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(*m_handle);
    if (transport == nullptr || !transport->run(*m_handle, status)) {
        CONFIGURE_LOG("read deposit configuration failed");
        throw Failure{kNotOpened};
    }
    if (status.loggedIn()) {
        CONFIGURE_LOG("device is logged to the safe partition");
        throw Failure{kLoggedIn};
    }
    // 6: the new layout and password.
    if (int code = m_deposit.configureDeposit(*m_handle, request); code != kOk) {
        CONFIGURE_LOG("configure deposit failed");
        throw Failure{code};
    }
    CONFIGURE_LOG("configure deposit ok");
    // 7: a failed read leaves the mask 0, as if the device asked for nothing.
    if (!CSDKUtils::GetConfigFlags(*m_handle, m_flags)) {
        m_flags = 0;
        CONFIGURE_LOG("configuration flags not readable, taken as 0");
    }
    CONFIGURE_LOG("mask retrieval ok");
    // 8: old firmware needs a fresh handle after the new layout.
    if (m_record.GetFirmwareVersion() <= kReopenFirmware) {
        m_handle->Close();
        if (m_handle->Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
            throw Failure{kNotOpened};
        CONFIGURE_LOG("old device, reopen ok");
    }
    // 9
    if (m_systemType == COSPlatform::kWindowsMe && meNeedsReadyWait() &&
        !CSDKUtils::WaitForReady(*m_handle))
        throw Failure{kNotReady};
    // 10: the secure area is formatted first.
    if (secure) {
        if (int code = m_deposit.switchSide(*m_handle, reinterpret_cast<const unsigned char*>(
                                                           request.password()));
            code != kOk) {
            CONFIGURE_LOG("switch sides failed");
            throw Failure{code};
        }
    }
    CONFIGURE_LOG("switch to secure area ok");
    // 11: a hint that cannot be stored does not end the call; it is its result at the end.
    m_hintResult = m_deposit.setHint(request.hint()) == kOk ? kOk : kHintNotStored;
    CONFIGURE_LOG("hint %s", m_hintResult == kOk ? "ok" : "failed");
    // 12-14: the device as a removable disk.
    if (!TransparentSwapToDisk(&m_device, nullptr))
        throw Failure{kNotReady};
    reopenAsRemovable();
    waitForReady("WaitForReady ok");
    // 15-16
    m_options.setVolumeLabel(request.secureLabel());
    m_options.setKeepExistingLayout(false);
    m_options.setActivePartition(false);
    if (secure) {
        if (int code = m_deposit.formatSecureArea(m_flags, *m_handle, m_options, &m_callback);
            code != kOk)
            throw Failure{code};
    }
    CONFIGURE_LOG("format safe area ok");
    // 17
    if (secure && m_direct) {
        if (int code = m_deposit.switchSide(*m_handle, nullptr); code != kOk)
            throw Failure{code};
    }
    CONFIGURE_LOG("switch to public area ok");
    // 18-19: a failed public format is reported at the end.
    const bool waits = (m_flags & kFlagSecureOnly) == 0;
    if (waits && !CSDKUtils::WaitForReady(*m_handle))
        throw Failure{kNotReady};
    CONFIGURE_LOG("WaitForReady ok");
    m_options.setVolumeLabel(request.publicLabel());
    m_publicResult = m_deposit.formatPublicArea(m_flags, *m_handle, m_options, &m_callback);
    CONFIGURE_LOG("format public area ok");
    // 20
    if (waits) {
        if (!CSDKUtils::WaitForReady(*m_handle))
            throw Failure{kNotReady};
        if (m_systemType == COSPlatform::kWindows98SE && !CSDKUtils::WaitForAccess(*m_handle))
            throw Failure{kNotReady};
    }
    CONFIGURE_LOG("WaitForAccess ok");
    // 21
    if ((m_flags & kFlagDetachAttach) != 0 && m_direct &&
        !TransparentDetachAttach(&m_device, nullptr))
        throw Failure{kDetachAttachFailed};
    finish();
    if (m_publicResult != kOk) {
        m_callback.opError(m_publicResult, "");
        return m_publicResult;
    }
    m_callback.opDone();
    CONFIGURE_LOG("call opDone ok");
    return m_hintResult;
}

} // namespace

int CDepositImpl::formatSecureArea(std::uint32_t flags, CDeviceHandle& handle,
                                   CFormatOptions& options, COperationCallback* callback) const {
    const int end = (flags & kFlagSecureOnly) != 0 ? kFullEnd : kSecureEnd;
    CProgressRange range(callback, 0, end);
    return CFormatRunner().format(handle, options, &range);
}

int CDepositImpl::formatPublicArea(std::uint32_t flags, CDeviceHandle& handle,
                                   CFormatOptions& options, COperationCallback* callback) const {
    if ((flags & kFlagSecureOnly) != 0)
        return kOk;
    CProgressRange range(callback, kPublicStart, kFullEnd);
    return CFormatRunner().format(handle, options, &range) == kOk ? kOk : kNotReady;
}

int CDepositImpl::configureDiskPartitions(const CPartitionDescriptor& request, bool unmountFirst,
                                          COperationCallback* callback) const {
    CSafeCallback safe(callback);
    auto fail = [&](int code) {
        safe.opError(code, "");
        return code;
    };
    if (std::strcmp(request.typeTag(), kRemovableTag) != 0)
        return fail(kInvalidArgument);
    // Sixteen zero bytes ask the device for the public area: such a password could never
    // open the secure area.
    if (request.secureSize() != 0 &&
        AllZero(request.password(), CPartitionDescriptor::kPasswordBytes))
        return fail(kInvalidArgument);
    // The reconnection waits count the departures and arrivals the poll thread sees.
    if (CDevicePollThread::IsCurrentThread()) {
        CONFIGURE_LOG("called on the poll thread, whose work its waits need");
        return fail(kNotReady);
    }
    if (getDevice() == nullptr)
        return fail(kNotOpened);
    CPartitionRun run(*this, *getDevice(), callback);
    int result = kOk;
    try {
        result = run.run(request, unmountFirst);
    } catch (const Failure& failure) {
        return fail(failure.code);
    }
    CONFIGURE_LOG("leave");
    return result;
}
