#include "source/storage/DepositImpl.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/hiddenarea/CookieFacade.h"
#include "source/storage/PartitionDescriptor.h"
#include "source/base/Logger.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/commands/VendorCommands.h"
#include "source/crypto/ProtectedCommand.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/storage/PartitionUtils.h"
#include "source/storage/VolumeLocker.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

using namespace deposit;

// A status command counts in sectors and the API in bytes, so sizes are multiplied by this on the
// way out.
constexpr std::uint64_t kSectorBytes = 512;
// Below firmware 4.3 the smallest secure area is 1800 sectors.
constexpr std::uint64_t kOldMinimalSecureBytes = 921600;
// From 4.3 on, four allocation units.
constexpr std::uint64_t kMinimalSecureUnits = 4;
constexpr CFirmwareVersion kFirmware25{2.5};
constexpr CFirmwareVersion kFirmware30{3.0};

// A handle on a copy of the device's record, opened on its first drive, closed when it goes.
class COpenDevice {
public:
    explicit COpenDevice(const CDeviceImpl& device)
        : m_descriptor(device.Descriptor()), m_handle(m_descriptor) {
        // A constructor has no result to return, so a failed open shows only in isOpen, which has
        // to be asked before the handle is used.
        m_handle.Open(DeviceKind::kDevice, -1);
    }
    ~COpenDevice() { m_handle.Close(); }
    COpenDevice(const COpenDevice&) = delete;
    COpenDevice& operator=(const COpenDevice&) = delete;

    bool isOpen() const { return m_handle.IsOpen(); }
    CDeviceHandle& handle() { return m_handle; }

private:
    // Declared before the handle because members are initialised in this order and the handle is
    // built on this descriptor.
    CDeviceDescriptor m_descriptor;
    CDeviceHandle m_handle;
};

// The status command on the opened device: 0, or 3 when it did not open, 1 when the command
// failed.
int ReadStatus(COpenDevice& device, CDepositStatusCmd& status) {
    if (!device.isOpen())
        return result::kFailed;
    CDeviceHandle& handle = device.handle();
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle);
    if (transport == nullptr || !transport->run(handle, status))
        return result::kStatusFailed;
    return result::kOk;
}

// With no device attached the comparison runs on a default-constructed version instead of failing.
CFirmwareVersion FirmwareOf(const CDeviceImpl* device) {
    return device ? device->Descriptor().GetFirmwareVersion() : CFirmwareVersion();
}

// Relies on the order of the platform constants: the systems up to and including kWindowsMe count
// as the 9x family.
bool IsWindows9x(int systemType) {
    return systemType <= COSPlatform::kWindowsMe;
}

} // namespace


template <typename Query> int CDepositImpl::withStatus(Query query) const {
    if (getDevice() == nullptr)
        return result::kFailed;
    COpenDevice device(*getDevice());
    CDepositStatusCmd status;
    const int result = ReadStatus(device, status);
    if (result == result::kOk)
        query(status);
    return result;
}

int CDepositImpl::isFirmware25OrLater(bool& result) const {
    result = FirmwareOf(getDevice()) >= kFirmware25;
    return result::kOk;
}

int CDepositImpl::isFirmware30OrLater(bool& result) const {
    result = FirmwareOf(getDevice()) >= kFirmware30;
    return result::kOk;
}

int CDepositImpl::getHint(char* hint) const {
    if (getDevice() == nullptr)
        return result::kNotAvailable;
    unsigned length = kHintBufferBytes;
    return CCookieFacade(*getDevice()).getCookie(kHintSection, kHintEntry, hint, length);
}

bool CDepositImpl::HintFits(const char* hint) {
    return hint == nullptr || strnlen(hint, kHintBytes + 1) <= kHintBytes;
}

int CDepositImpl::setHint(const char* hint) const {
    if (!HintFits(hint))
        return result::kInvalidArgument;
    if (getDevice() == nullptr)
        return result::kNotAvailable;
    return CCookieFacade(*getDevice()).setCookie(kHintSection, kHintEntry, hint);
}

int CDepositImpl::getAreaSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes) const {
    return withStatus([&](const CDepositStatusCmd& status) {
        // Widened before the multiplication: in 32 bits the product would overflow from 8388608
        // sectors (4 GiB) on. With 1000000 sectors in total and 200000 secure, the secure area is
        // 102400000 bytes and the public one 409600000.
        secureBytes = std::uint64_t(status.secureSectors()) * kSectorBytes;
        // A secure area the device reports larger than the medium leaves no public area.
        std::uint32_t total = status.totalSectors();
        std::uint32_t secure = status.secureSectors();
        publicBytes = std::uint64_t(total > secure ? total - secure : 0) * kSectorBytes;
    });
}

int CDepositImpl::isLoggedIn(bool& result) const {
    return withStatus([&](const CDepositStatusCmd& status) { result = status.loggedIn(); });
}

int CDepositImpl::hasSecureArea(bool& result) const {
    return withStatus(
        [&](const CDepositStatusCmd& status) { result = status.secureSectors() != 0; });
}

int CDepositImpl::getMinimalSecureSize(std::uint64_t& bytes) const {
    std::uint64_t size = kOldMinimalSecureBytes;
    if (FirmwareOf(getDevice()) >= kSecureSessionFirmware) {
        int result = withStatus([&](const CDepositStatusCmd& status) {
            size = std::uint64_t(status.unitSectors()) * kMinimalSecureUnits * kSectorBytes;
        });
        if (result != result::kOk)
            return result::kFailed;
    }
    std::uint64_t rounded = size;
    int result = roundSecureSize(size, rounded);
    if (result == result::kOk)
        bytes = rounded;
    return result;
}

int CDepositImpl::roundSecureSize(std::uint64_t requested, std::uint64_t& rounded) const {
    if ((requested >> 32) != 0)
        return result::kInvalidArgument;
    if (getDevice() == nullptr)
        return result::kFailed;
    COpenDevice device(*getDevice());
    if (!device.isOpen())
        return result::kFailed;
    std::uint32_t units = 0;
    std::uint32_t unitSectors = 0;
    int result = computeSecureUnits(device.handle(), static_cast<std::uint32_t>(requested), units,
                                    unitSectors);
    if (result != result::kOk)
        return result;
    rounded = std::uint64_t(units) * unitSectors * kSectorBytes;
    return result::kOk;
}

// True means the caller may go on, also when there was nothing to do: not asked, no direct access,
// or not an NT system. False means that the volumes could not be locked and dismounted. The device
// must be attached, which switchArea checks first.
bool CDepositImpl::unmountIfAsked(bool unmountFirst) const {
    if (!unmountFirst || !CSDKUtils::IsDirectAccessAvailable() ||
        !COSPlatform::Instance()->IsNTFamily())
        return true;
    CDeviceDescriptor descriptor = getDevice()->Descriptor();
    CVolumeLocker locker;
    return locker.lockAndDismountAll(descriptor);
}

int CDepositImpl::switchArea(const unsigned char* password, bool unmountFirst) const {
    if (getDevice() == nullptr)
        return result::kFailed;
    if (!unmountIfAsked(unmountFirst))
        return result::kDeviceInUse;
    COpenDevice device(*getDevice());
    CDepositStatusCmd status;
    if (const int result = ReadStatus(device, status); result != result::kOk)
        return result;
    if (status.secureSectors() == 0)
        return result::kNoSecureArea;
    const bool opening = password != nullptr;
    // Already on the wanted side: nothing to send.
    if (status.loggedIn() == opening)
        return result::kOk;
    const int result = switchSide(device.handle(), password);
    const int systemType = COSPlatform::Instance()->GetType();
    if (result == result::kOk && IsWindows9x(systemType))
        CSDKUtils::WaitForReady(device.handle());
    if (systemType != COSPlatform::kWindows98SE)
        return result;
    // After a logout the access wait runs only when flag bit 0 is clear; a flag read that
    // fails counts as no flags.
    std::uint32_t flags = 0;
    if (!opening && !CSDKUtils::GetConfigFlags(device.handle(), flags)) {
        flags = 0;
        PKT_DEBUG("CDepositImpl::logout - configuration flags not readable, taken as 0");
    }
    if ((flags & kFlagSecureOnly) == 0)
        CSDKUtils::WaitForAccess(device.handle());
    return result;
}

int CDepositImpl::login(const unsigned char* password, bool unmountFirst) const {
    if (password == nullptr)
        return result::kInvalidArgument;
    return switchArea(password, unmountFirst);
}

int CDepositImpl::logout(bool unmountFirst) const {
    return switchArea(nullptr, unmountFirst);
}

// The device decides how a password travels: enciphered in a secure session in session
// mode 1, in the clear when it reports any other mode (as the device protocol has it).
int CDepositImpl::switchSide(CDeviceHandle& handle, const unsigned char* password) const {
    if (getDevice() == nullptr)
        return result::kFailed;
    CSwitchSideCmd command(password);
    return RunProtectedCommand(*getDevice(), handle, command);
}

int CDepositImpl::configureDeposit(CDeviceHandle& handle,
                                   const CPartitionDescriptor& descriptor) const {
    if (getDevice() == nullptr)
        return result::kFailed;
    std::uint32_t units = 0;
    if (descriptor.secureSize() != 0) {
        std::uint32_t unitSectors = 0;
        if (computeSecureUnits(handle, static_cast<std::uint32_t>(descriptor.secureSize()), units,
                               unitSectors) != result::kOk)
            return result::kFailed;
    }
    unsigned char password[kPasswordBytes];
    std::memcpy(password, descriptor.password(), sizeof password);
    CConfigureDepositCmd command(units, password);
    SecureZeroMemory(password, sizeof password);
    command.adjustForVersion(handle.GetDescriptor().GetFirmwareVersion());
    return RunProtectedCommand(*getDevice(), handle, command);
}

int CDepositExtensionImpl::changePassword(const char* oldPassword, const char* newPassword,
                                          const char* hint) const {
    if (oldPassword == nullptr || newPassword == nullptr)
        return result::kInvalidArgument;
    const std::size_t oldLength = strnlen(oldPassword, CDepositImpl::kPasswordBytes + 1);
    const std::size_t newLength = strnlen(newPassword, CDepositImpl::kPasswordBytes + 1);
    if (oldLength > CDepositImpl::kPasswordBytes || newLength > CDepositImpl::kPasswordBytes ||
        newLength == 0 || !CDepositImpl::HintFits(hint))
        return result::kInvalidArgument;
    if (getDevice() == nullptr)
        return result::kFailed;
    COpenDevice device(*getDevice());
    if (!device.isOpen())
        return result::kFailed;
    unsigned char oldBlock[CDepositImpl::kPasswordBytes] = {};
    unsigned char newBlock[CDepositImpl::kPasswordBytes] = {};
    std::memcpy(oldBlock, oldPassword, oldLength);
    std::memcpy(newBlock, newPassword, newLength);
    CChangePasswordCmd command(CDepositImpl::kPasswordBytes, oldBlock, CDepositImpl::kPasswordBytes,
                               newBlock);
    SecureZeroMemory(oldBlock, sizeof oldBlock);
    SecureZeroMemory(newBlock, sizeof newBlock);
    command.adjustForVersion(device.handle().GetDescriptor().GetFirmwareVersion());
    const int result = RunProtectedCommand(*getDevice(), device.handle(), command);
    if (result != result::kOk || hint == nullptr)
        return result;
    CDepositImpl hintStore;
    hintStore.attach(getDevice());
    return hintStore.setHint(hint);
}
