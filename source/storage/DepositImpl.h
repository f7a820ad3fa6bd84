#pragma once
// The secure area ("deposit") of one device: its sizes and state, login and logout, the
// password hint, and the partitioning of the whole device into a public and a secure area.
// Every public operation opens a handle of its own and closes it before it returns. The
// operations run on the caller's thread and take no lock; protected commands must not run
// on two threads at once (the AES helpers keep process-wide round keys).
#include "source/api/APIObjects.h"

#include <cstdint>

class CDepositStatusCmd;
class CDeviceHandle;
class CFormatOptions;
class COperationCallback;
class CPartitionDescriptor;

namespace deposit {
// Configuration flags of the device: bit 0, the host formats only the secure area and waits
// for nothing; bit 1, the device re-enumerates once more at the end of a partitioning.
inline constexpr std::uint32_t kFlagSecureOnly = 1;
inline constexpr std::uint32_t kFlagDetachAttach = 2;
} // namespace deposit

// "Deposit API".
class CDepositImpl : public CAPIBase {
public:
    static constexpr const char* kName = kDepositApiName;
    static constexpr const char* kHintSection = "PKT_SDK_DEPOSIT_API_HINT_SECTION";
    static constexpr const char* kHintEntry = "PKT_SDK_DEPOSIT_API_HINT_ENTRY";
    // The longest hint, in bytes, and its buffer: the hint and the NUL.
    static constexpr unsigned kHintBytes = 32;
    static constexpr unsigned kHintBufferBytes = kHintBytes + 1;
    static constexpr std::uint32_t kPasswordBytes = 16;

    CDepositImpl() : CAPIBase(kName) {}
    CAPIBase* clone() const override { return new CDepositImpl(*this); }

    // Always 0.
    int isFirmware25OrLater(bool& result) const;
    int isFirmware30OrLater(bool& result) const;
    // The hint into a buffer of 33 bytes: the Cookie API's result (30 none stored, 38 too
    // long, 21 no Cookie API).
    int getHint(char* hint) const;
    // 39 for a hint of more than 32 bytes (getHint could never read it back), nothing sent;
    // otherwise the Cookie API's result.
    int setHint(const char* hint) const;
    // A hint getHint can read back: none, or at most 32 bytes.
    static bool HintFits(const char* hint);
    // 0; 1 the status command failed; 3 the device did not open. Outs untouched on failure.
    int getAreaSizes(std::uint64_t& publicBytes, std::uint64_t& secureBytes) const;
    int isLoggedIn(bool& result) const;
    int hasSecureArea(bool& result) const;
    // Four allocation units from firmware 4.3, 921600 bytes below, rounded: 0, 3 or the
    // rounding's code.
    int getMinimalSecureSize(std::uint64_t& bytes) const;
    // Whole allocation units the device accepts: 0; 39 for 4 GiB or more or a size that does
    // not fit; 3 the device did not open or no layout fits. The out is kept on failure.
    int roundSecureSize(std::uint64_t requested, std::uint64_t& rounded) const;

    // Opens the secure area with the 16-byte password block. A password the device does
    // not accept is acknowledged by it, so the result is then 0 too and the client asks
    // isLoggedIn. 0, 1, 3, 7 (a volume in use), 14 no secure area, 16 no secure session.
    int login(const unsigned char* password, bool unmountFirst) const;
    // Back to the public area: 0, 1, 3, 7, 14, 16.
    int logout(bool unmountFirst) const;

    // Partitions and formats the whole device (PartitionConfiguration.cpp). Must not run on
    // the library's poll thread, whose work its reconnection waits need: 17 at once there,
    // with a log line. 39 before anything is sent: a secure size above 0 with a password
    // block of sixteen zero bytes (which asks the device for the public area), and an
    // overlong descriptor (a password or hint cut to its field). After the lock and status
    // queries, before anything changes: 41 for a device larger than any split the formatter
    // serves, 39 when either area of the request could not be formatted. A failure once the
    // secure area is shown first switches back to the public area (where the run would), and
    // still reports its own code.
    int configureDiskPartitions(const CPartitionDescriptor& descriptor, bool unmountFirst,
                                COperationCallback* callback) const;

    // The switch-area command with the block, or 16 zero bytes for none: 0, 3, 16.
    int switchSide(CDeviceHandle& handle, const unsigned char* password) const;
    // The configure-deposit command with the secure size in allocation units and the
    // descriptor's password: 0, 3, 16.
    int configureDeposit(CDeviceHandle& handle, const CPartitionDescriptor& descriptor) const;

    // The two formats of configureDiskPartitions. The secure area's reports 0-49 (0-100
    // when flag bit 0 says the host formats only it) and passes the runner's code on; the
    // public area's reports 50-100 and gives 17 when it fails, 0 at once with flag bit 0.
    int formatSecureArea(std::uint32_t flags, CDeviceHandle& handle, CFormatOptions& options,
                         COperationCallback* callback) const;
    int formatPublicArea(std::uint32_t flags, CDeviceHandle& handle, CFormatOptions& options,
                         COperationCallback* callback) const;

private:
    // Opens a handle, reads the status and hands it to the query: 1 or 3 on failure.
    template <typename Query> int withStatus(Query query) const;
    // The volume lock before a login or logout, where the flag and the system ask for it.
    bool unmountIfAsked(bool unmountFirst) const;
    // The common part of login and logout (steps up to the switch).
    int switchArea(const unsigned char* password, bool unmountFirst) const;
};

// "Deposit Extension API".
class CDepositExtensionImpl : public CAPIBase {
public:
    static constexpr const char* kName = kDepositExtensionApiName;

    CDepositExtensionImpl() : CAPIBase(kName) {}
    CAPIBase* clone() const override { return new CDepositExtensionImpl(*this); }

    // 39 for a missing or longer than 16 bytes password, for an empty new one (sixteen zero
    // bytes would ask for the public area and never open the secure area again) and for a
    // hint of more than 32 bytes, nothing sent; 3 the device did not open or refused (a
    // wrong old password); 16 no secure session; a hint given (also an empty one) is stored
    // after the change, and the store's result is the result.
    int changePassword(const char* oldPassword, const char* newPassword, const char* hint) const;
};
