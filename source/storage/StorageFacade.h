#pragma once
// The secure-area operations of one device, reached through its API objects by name. The
// facade keeps the device's API registry alive while it holds references into it, so a
// rebuild on the poll thread never frees an object in use.
#include <array>
#include <cstdint>
#include <memory>

class CAPIBase;
class CDepositExtensionImpl;
class CDepositImpl;
class COperationCallback;
class CPartitionDescriptor;
class CSDKDevice;
class CTwinImpl;

class CStorageFacade {
public:
    static constexpr std::size_t kPasswordBytes = 16;
    using PasswordBlock = std::array<unsigned char, kPasswordBytes>;

    // The empty facade.
    CStorageFacade() = default;
    // The handle must not be empty.
    explicit CStorageFacade(const CSDKDevice& device);
    void clear();

    int isFirmware25OrLater(bool& result);
    int isFirmware30OrLater(bool& result);
    // hint: a buffer of 33 bytes.
    int getHint(char* hint);
    int getAreaSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes);
    int getMinimalSecureSize(std::uint64_t& bytes);
    int isLoggedIn(bool& result);
    int hasSecureArea(bool& result);
    int roundSecureSize(std::uint64_t requested, std::uint64_t& rounded);
    int configureDiskPartitions(const CPartitionDescriptor& descriptor, bool unmountFirst,
                                COperationCallback* callback);
    int changePassword(const char* oldPassword, const char* newPassword, const char* hint);
    // 39 for no password or one of more than 16 characters, before anything else.
    int login(const char* password, bool unmountFirst = true);
    int logout(bool unmountFirst = true);
    int getLoginAttempts(int& limit, int& failures);

    // The zero-padded 16-byte block of a password of at most 16 characters (no terminator
    // inside the block when it has 16); false for none or a longer one.
    static bool MakePasswordBlock(const char* password, PasswordBlock& block);

    bool hasDeposit() const { return m_deposit != nullptr; }
    bool hasDepositExtension() const { return m_depositExtension != nullptr; }
    bool hasTwin() const { return m_twin != nullptr; }

private:
    // The registry's objects of these classes, or none.
    CDepositImpl* deposit() const;
    CDepositExtensionImpl* depositExtension() const;

    std::shared_ptr<CAPIBase> m_deposit;
    std::shared_ptr<CAPIBase> m_depositExtension;
    std::shared_ptr<CTwinImpl> m_twin;
};
