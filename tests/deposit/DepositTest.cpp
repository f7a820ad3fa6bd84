// The deposit operations end to end: start-up and discovery find the simulated Stashdrive,
// and the storage facade partitions, formats, opens and closes its secure area.
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/WineDrive.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/access/OSPlatform.h"
#include "source/api/OperationCallback.h"
#include "source/api/PartitionDescriptor.h"
#include "source/api/SDKDevice.h"
#include "source/api/StorageFacade.h"
#include "source/base/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDK.h"
#include "tests/deposit/DepositMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using deposit_test::Facade;
using deposit_test::Recorder;

constexpr std::uint64_t kMiB = 1024 * 1024;

// A device made fresh for one test: 32 MiB, 128 KiB allocation units.
class Deposit : public ::testing::Test {
protected:
    void SetUp() override { m_serial = deposit_test::PlugFresh(m_firmware); }
    void TearDown() override { deposit_test::Unplug(m_serial); }

    CStorageFacade facade() { return Facade(m_serial); }

    // A partition of the device; the request's own result.
    int create(std::uint64_t secureBytes, const char* password, const char* hint,
               Recorder& recorder) {
        CRemovablePartitionDescriptor request;
        request.setPassword(password);
        request.setHint(hint);
        request.setSecureSize(static_cast<int>(secureBytes));
        request.setSecureLabel("VAULT");
        request.setPublicLabel("OPEN");
        return facade().configureDiskPartitions(request, true, &recorder);
    }

    bool loggedIn() {
        bool result = false;
        EXPECT_EQ(facade().isLoggedIn(result), 0);
        return result;
    }

    std::string m_firmware = "4.70";
    std::string m_serial;
};

TEST_F(Deposit, CreatesBothAreasFormattedWithTheHintAndOpensTheSecureOneWithItsPassword) {
    CStorageFacade storage = facade();
    std::uint64_t rounded = 0;
    ASSERT_EQ(storage.roundSecureSize(8 * kMiB, rounded), 0);
    Recorder recorder;
    ASSERT_EQ(create(8 * kMiB, "right one", "the cat", recorder), 0);
    EXPECT_EQ(recorder.done, 1);
    EXPECT_TRUE(recorder.errors.empty());
    recorder.expectProgressInTwoRanges();

    std::uint64_t publicBytes = 0, secureBytes = 0;
    ASSERT_EQ(storage.getAreaSizes(publicBytes, secureBytes), 0);
    EXPECT_EQ(secureBytes, rounded);
    EXPECT_EQ(publicBytes + secureBytes, deposit_test::kTotalSectors * 512ull);
    bool secure = false;
    ASSERT_EQ(storage.hasSecureArea(secure), 0);
    EXPECT_TRUE(secure);
    EXPECT_FALSE(loggedIn());
    char hint[33] = {};
    ASSERT_EQ(storage.getHint(hint), 0);
    EXPECT_STREQ(hint, "the cat");

    deposit_test::ExpectVolume(m_serial, false, "OPEN");
    deposit_test::ExpectVolume(m_serial, true, "VAULT");

    ASSERT_EQ(storage.login("right one"), 0);
    EXPECT_TRUE(loggedIn());
    // Already open: nothing more is sent.
    const std::size_t mark = deposit_test::Transcript(m_serial).size();
    EXPECT_EQ(storage.login("right one"), 0);
    EXPECT_EQ(deposit_test::Transcript(m_serial).find("v=0x0042", mark), std::string::npos);
    ASSERT_EQ(storage.logout(), 0);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(storage.logout(), 0);
}

TEST_F(Deposit, AWrongPasswordIsAcknowledgedAndCountedButOpensNothing) {
    Recorder recorder;
    ASSERT_EQ(create(4 * kMiB, "right one", "", recorder), 0);
    CStorageFacade storage = facade();
    EXPECT_EQ(storage.login("wrong one"), 0);
    EXPECT_FALSE(loggedIn());
    int limit = 0, failures = 0;
    ASSERT_EQ(storage.getLoginAttempts(limit, failures), 0);
    EXPECT_EQ(limit, 5);
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(storage.login("right one"), 0);
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(storage.getLoginAttempts(limit, failures), 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(storage.logout(), 0);
}

TEST_F(Deposit, WithoutASecureAreaLoginAndLogoutGiveFourteen) {
    CStorageFacade storage = facade();
    bool secure = true;
    ASSERT_EQ(storage.hasSecureArea(secure), 0);
    EXPECT_FALSE(secure);
    EXPECT_EQ(storage.login("anything"), 14);
    EXPECT_EQ(storage.logout(), 14);
    char hint[33] = {};
    EXPECT_EQ(storage.getHint(hint), 30);
}

} // namespace
