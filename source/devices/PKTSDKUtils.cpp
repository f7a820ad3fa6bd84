#include "source/devices/PKTSDKUtils.h"

#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/accessmode/DeviceValidator.h"
#include "source/access/DirectAccess.h"
#include "source/access/DriveStringProvider.h"
#include "source/base/Logger.h"
#include "source/access/OSPlatform.h"
#include "source/base/Runnable.h"
#include "source/commands/SCSICommands.h"
#include "source/access/SCSIExec.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/SectorAccess.h"
#include "source/commands/VendorCommands.h"

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The environment's transport wins over the access mode's. The result can be null, which the
// callers test before running a command.
CCommandTransport* TransportFor(const CSDKUtils::Environment& environment, CDeviceHandle& handle) {
    return environment.transport ? environment.transport
                                 : CAccessModeFactory::Instance()->GetTransport(handle);
}

// The first removable-disk root of the list, else the empty text at its end.
const char* RemovableRoot(const std::vector<char>& roots) {
    // The list is a run of NUL-terminated roots closed by an empty one, so the buffer must end in
    // two NULs. With "C:\" fixed and "E:\" removable, the first step skips 4 bytes and "E:\" is
    // returned.
    const char* entry = roots.data();
    while (*entry) {
        if (platform::GetDriveTypeA(entry) == DRIVE_REMOVABLE)
            return entry;
        entry += std::strlen(entry) + 1;
    }
    return entry;
}

// Reads errno, so it must follow the failed access call directly; another library call in between
// could overwrite the reason.
void LogAccessError(const char* root) {
    switch (errno) {
    case ENOENT:
        PKT_DEBUG("CSDKUtils::WaitForAccess - Path not found, no device is mounted at %s", root);
        break;
    case EACCES:
        PKT_DEBUG("CSDKUtils::WaitForAccess - Access denied, device mounted at %s is not ready",
                  root);
        break;
    default:
        PKT_DEBUG("CSDKUtils::WaitForAccess - Error testing device mounted at %s", root);
        break;
    }
}

// REQUEST SENSE until the device reports no sense, the command fails or the time is up.
bool PollSense(CDeviceHandle& handle, const CSDKUtils::Environment& environment) {
    if (environment.executor == nullptr)
        return false;
    DWORD pause = environment.systemType == COSPlatform::kWindowsMe ? 1000 : 100;
    DWORD start = platform::GetTickCount();
    for (;;) {
        CRequestSenseCmd sense;
        // A failed command ends the polling at once; only a reported sense key is waited out.
        if (!environment.executor->execOnDevice(handle, sense))
            return false;
        if (sense.isNoSense())
            return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to
        // 0x00000100 it is 0x200, or 512 ms. The test comes after the command, so the device is
        // asked at least once.
        if (platform::GetTickCount() - start >= CSDKUtils::kReadyLimitMs)
            return false;
        platform::Sleep(pause);
    }
}

} // namespace

// Transport and sector access stay null here, because the transport depends on the handle, which
// is not known yet.
CSDKUtils::Environment CSDKUtils::Environment::Current() {
    Environment environment;
    environment.directAccess = CSDKUtils::IsDirectAccessAvailable();
    environment.systemType = COSPlatform::Instance()->GetType();
    environment.executor = COSPlatform::Instance()->GetSCSIExecutor();
    return environment;
}

bool CSDKUtils::IsDirectAccessAvailable() {
    // The leading :: picks the free function; without it the method would call itself.
    return ::IsDirectAccessAvailable();
}

int CSDKUtils::ValidateDevice(CDeviceDescriptor& descriptor) {
    CDeviceHandle handle(descriptor);
    CDeviceHandleGuard guard(handle);
    // Without direct access a device of another kind is not opened, and its validator has to work
    // from the descriptor, as the volume validators do with the drive letters.
    if (IsDirectAccessAvailable() || descriptor.GetKind() == DeviceKind::kHid)
        handle.Open(DeviceKind::kDevice, -1);
    return RunValidator(handle, descriptor);
}

int CSDKUtils::RunValidator(CDeviceHandle& handle, CDeviceDescriptor& descriptor) {
    CDeviceValidator* validator = CAccessModeFactory::Instance()->GetValidator(descriptor);
    if (validator == nullptr)
        return CDeviceValidator::kNoAccess;
    return validator->Validate(handle, &descriptor);
}

bool CSDKUtils::GetConfigFlags(CDeviceHandle& handle, std::uint32_t& flags,
                               const Environment* environment) {
    // Cleared first, so that firmware below the threshold succeeds with no flags and without a
    // command being sent.
    flags = 0;
    if (handle.GetDescriptor().GetFirmwareVersion() < kSecureSessionFirmware)
        return true;
    Environment current = environment ? *environment : Environment::Current();
    CCapabilitiesCmd capabilities;
    CCommandTransport* transport = TransportFor(current, handle);
    if (transport == nullptr || !transport->run(handle, capabilities))
        return false;
    // Session mode 1 sets bits 0 and 1, mode 2 sets bit 1 alone, and another mode sets neither.
    // The two flag bytes add bits 2 and 3, so mode 1 with both bytes nonzero gives 3 + 4 + 8 = 15.
    if (capabilities.sessionMode() == 1)
        flags = 3;
    else if (capabilities.sessionMode() == 2)
        flags = 2;
    if (capabilities.flagByte4() != 0)
        flags |= 4;
    if (capabilities.flagByte5() != 0)
        flags |= 8;
    return true;
}

bool CSDKUtils::GetCapacity(CDeviceHandle& handle, std::uint64_t& bytes,
                            const Environment* environment) {
    Environment current = environment ? *environment : Environment::Current();
    if (handle.GetDescriptor().GetFirmwareVersion() < kStatusCapacityFirmware) {
        CSectorAccess* sectors =
            current.sectors ? current.sectors : CAccessModeFactory::Instance()->GetSectorAccess();
        // Zero kilobytes stands for failure, whether there is no sector access or it reports
        // nothing.
        std::uint32_t kilobytes = sectors ? sectors->capacityKB(handle) : 0;
        if (kilobytes == 0)
            return false;
        // Widened before the multiplication, as a 32-bit product would wrap at 4 GB. The sector
        // product below is widened for the same reason.
        bytes = std::uint64_t(kilobytes) * kBytesPerKilobyte;
        return true;
    }
    CDepositStatusCmd status;
    CCommandTransport* transport = TransportFor(current, handle);
    if (transport == nullptr || !transport->run(handle, status))
        return false;
    bytes = std::uint64_t(status.totalSectors()) * kSectorSize;
    return true;
}

bool CSDKUtils::WaitForAccess(CDeviceHandle& handle) {
    std::vector<char> roots(256, 0);
    unsigned length = static_cast<unsigned>(roots.size());
    std::uint32_t letters = handle.GetDescriptor().GetDriveLetters();
    CDriveStringProvider* provider = COSPlatform::Instance()->GetDriveStringProvider();
    if (provider == nullptr)
        return false;
    // The needed length has been written back, so the list is built again in a larger buffer. The
    // extra zero byte keeps an end for RemovableRoot to find.
    if (provider->driveMaskToRoots(letters, roots.data(), length) == kTooSmall) {
        roots.assign(length + 1, 0);
        if (provider->driveMaskToRoots(letters, roots.data(), length) != 0)
            return false;
    }
    const char* root = RemovableRoot(roots);
    // Each failure is retried, a missing path included, since the volume may still be mounting. 20
    // tries with 200 ms pauses give up after about 4 seconds.
    for (int attempt = 0; attempt < kAccessTries; ++attempt) {
        // Mode 6 asks for both read and write permission.
        if (platform::access(root, 6) == 0)
            return true;
        LogAccessError(root);
        platform::Sleep(kAccessPauseMs);
    }
    return false;
}

bool CSDKUtils::WaitForReady(CDeviceHandle& handle, const Environment* environment) {
    Environment current = environment ? *environment : Environment::Current();
    bool ok = true;
    // Without direct access there is nothing to ask, and the device counts as ready.
    if (current.directAccess) {
        if (current.systemType == COSPlatform::kWindows98SE) {
            // On this system the driver is asked instead of polling REQUEST SENSE; an executor of
            // another type, or none, makes the cast null and the wait fail.
            auto* win98 = dynamic_cast<CSCSIExecWin98*>(current.executor);
            ok = win98 != nullptr && win98->driverReady(handle.Get());
        } else {
            ok = PollSense(handle, current);
        }
    }
    if (!ok) {
        PKT_DEBUG("CSDKUtils::WaitForReady - WaitForReady failed");
        return false;
    }
    PKT_DEBUG("CSDKUtils::WaitForReady - WaitForReady ok");
    return true;
}

int CSDKUtils::DriveRootsOfMask(std::uint32_t mask, char* buffer, unsigned& length) {
    return PackDriveRoots(mask, buffer, length);
}

std::uint32_t CSDKUtils::DriveLetterToMask(const char* root) {
    // Upper case only: "D:\" gives 1 << 3 = 8, while "d:\" gives 0.
    if (root == nullptr || root[0] < 'A' || root[0] > 'Z')
        return 0;
    return 1u << (root[0] - 'A');
}
