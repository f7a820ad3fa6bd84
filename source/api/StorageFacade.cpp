#include "source/api/StorageFacade.h"

#include "source/api/APIObjects.h"
#include "source/api/SDKDevice.h"
#include "source/devices/DeviceImpl.h"

#include <windows.h>

#include <cstring>

CStorageFacade::CStorageFacade(const CSDKDevice& device) {
    CDeviceImpl* impl = device.device();
    // With no implementation behind the device, all three references stay null, as in a
    // default-constructed facade.
    if (impl == nullptr)
        return;
    m_deposit = impl->FindApi(kDepositApiName);
    m_depositExtension = impl->FindApi(kDepositExtensionApiName);
    // The class is checked once, here, so a non-null m_twin can be used directly. The other two
    // are stored as found and cast at each use, so hasDeposit can be true while deposit() still
    // returns null for an object of another class.
    m_twin = std::dynamic_pointer_cast<CTwinImpl>(impl->FindApi(CTwinImpl::kName));
}

void CStorageFacade::clear() {
    m_deposit.reset();
    m_depositExtension.reset();
    m_twin.reset();
}

int CStorageFacade::isFirmware25OrLater(bool&) {
    return deposit();
}

int CStorageFacade::isFirmware30OrLater(bool&) {
    return deposit();
}

int CStorageFacade::getHint(char*) {
    return deposit();
}

int CStorageFacade::getAreaSizes(std::uint64_t&, std::uint64_t&) {
    return deposit();
}

int CStorageFacade::getMinimalSecureSize(std::uint64_t&) {
    return deposit();
}

int CStorageFacade::isLoggedIn(bool&) {
    return deposit();
}

int CStorageFacade::hasSecureArea(bool&) {
    return deposit();
}

int CStorageFacade::roundSecureSize(std::uint64_t, std::uint64_t&) {
    return deposit();
}

int CStorageFacade::configureDiskPartitions(const CPartitionDescriptor&, bool,
                                            COperationCallback*) {
    return deposit();
}

int CStorageFacade::changePassword(const char*, const char*, const char*) {
    return deposit();
}

int CStorageFacade::login(const char* password, bool) {
    PasswordBlock block;
    if (!MakePasswordBlock(password, block))
        return kInvalidArgument;
    int result = deposit();
    SecureZeroMemory(block.data(), block.size());
    return result;
}

int CStorageFacade::logout(bool) {
    return deposit();
}

int CStorageFacade::getLoginAttempts(int& limit, int& failures) {
    if (!m_twin)
        return kNotAvailable;
    return m_twin->getLoginAttempts(limit, failures);
}

bool CStorageFacade::MakePasswordBlock(const char* password, PasswordBlock& block) {
    block.fill(0);
    if (password == nullptr)
        return false;
    // Looks at no more than 17 bytes, enough to tell a password that fits from one that does not:
    // 16 characters give 16 and pass, 17 or 300 give 17 and are refused.
    std::size_t length = strnlen(password, kPasswordBytes + 1);
    if (length > kPasswordBytes)
        return false;
    std::memcpy(block.data(), password, length);
    return true;
}
