#include "source/storage/StorageFacade.h"

#include "source/base/ResultCodes.h"
#include "source/api/APIObjects.h"
#include "source/devices/SDKDevice.h"
#include "source/devices/DeviceImpl.h"
#include "source/storage/DepositImpl.h"

#include <windows.h>

#include <cstring>

CStorageFacade::CStorageFacade(const CSDKDevice& device) {
    CDeviceImpl* impl = device.device();
    if (impl == nullptr)
        return;
    m_deposit = impl->FindApi(kDepositApiName);
    m_depositExtension = impl->FindApi(kDepositExtensionApiName);
    m_twin = std::dynamic_pointer_cast<CTwinImpl>(impl->FindApi(CTwinImpl::kName));
}

void CStorageFacade::clear() {
    m_deposit.reset();
    m_depositExtension.reset();
    m_twin.reset();
}

CDepositImpl* CStorageFacade::deposit() const {
    return dynamic_cast<CDepositImpl*>(m_deposit.get());
}

CDepositExtensionImpl* CStorageFacade::depositExtension() const {
    return dynamic_cast<CDepositExtensionImpl*>(m_depositExtension.get());
}

int CStorageFacade::isFirmware25OrLater(bool& result) {
    CDepositImpl* api = deposit();
    return api ? api->isFirmware25OrLater(result) : result::kNotAvailable;
}

int CStorageFacade::isFirmware30OrLater(bool& result) {
    CDepositImpl* api = deposit();
    return api ? api->isFirmware30OrLater(result) : result::kNotAvailable;
}

int CStorageFacade::getHint(char* hint) {
    CDepositImpl* api = deposit();
    return api ? api->getHint(hint) : result::kNotAvailable;
}

int CStorageFacade::getAreaSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes) {
    CDepositImpl* api = deposit();
    return api ? api->getAreaSizes(publicBytes, secureBytes) : result::kNotAvailable;
}

int CStorageFacade::getMinimalSecureSize(std::uint64_t& bytes) {
    CDepositImpl* api = deposit();
    return api ? api->getMinimalSecureSize(bytes) : result::kNotAvailable;
}

int CStorageFacade::isLoggedIn(bool& result) {
    CDepositImpl* api = deposit();
    return api ? api->isLoggedIn(result) : result::kNotAvailable;
}

int CStorageFacade::hasSecureArea(bool& result) {
    CDepositImpl* api = deposit();
    return api ? api->hasSecureArea(result) : result::kNotAvailable;
}

int CStorageFacade::roundSecureSize(std::uint64_t requested, std::uint64_t& rounded) {
    CDepositImpl* api = deposit();
    return api ? api->roundSecureSize(requested, rounded) : result::kNotAvailable;
}

int CStorageFacade::configureDiskPartitions(const CPartitionDescriptor& descriptor,
                                            bool unmountFirst, COperationCallback* callback) {
    CDepositImpl* api = deposit();
    return api ? api->configureDiskPartitions(descriptor, unmountFirst, callback) : result::kNotAvailable;
}

int CStorageFacade::changePassword(const char* oldPassword, const char* newPassword,
                                   const char* hint) {
    CDepositExtensionImpl* api = depositExtension();
    return api ? api->changePassword(oldPassword, newPassword, hint) : result::kNotAvailable;
}

int CStorageFacade::login(const char* password, bool unmountFirst) {
    PasswordBlock block;
    if (!MakePasswordBlock(password, block))
        return result::kInvalidArgument;
    CDepositImpl* api = deposit();
    int result = api ? api->login(block.data(), unmountFirst) : result::kNotAvailable;
    SecureZeroMemory(block.data(), block.size());
    return result;
}

int CStorageFacade::logout(bool unmountFirst) {
    CDepositImpl* api = deposit();
    return api ? api->logout(unmountFirst) : result::kNotAvailable;
}

int CStorageFacade::getLoginAttempts(int& limit, int& failures) {
    if (!m_twin)
        return result::kNotAvailable;
    return m_twin->getLoginAttempts(limit, failures);
}

bool CStorageFacade::MakePasswordBlock(const char* password, PasswordBlock& block) {
    block.fill(0);
    if (password == nullptr)
        return false;
    std::size_t length = strnlen(password, kPasswordBytes + 1);
    if (length > kPasswordBytes)
        return false;
    std::memcpy(block.data(), password, length);
    return true;
}
