#include "platform/Random.h"
#include "source/access/DeviceDescriptor.h"
#include "source/api/APIObjects.h"
#include "source/api/APISetBuilder.h"
#include "source/hiddenarea/CookieFacade.h"
#include "source/devices/SDKDevice.h"
#include "source/storage/StorageFacade.h"
#include "source/devices/DeviceImpl.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const std::string kDirect = "Direct Communication API";
const std::string kAdvanced = "Advanced API";
const std::string kCookie = "Cookie API";
const std::string kDeposit = "Deposit API";
const std::string kCrypto = "Crypto API";
const std::string kExtension = "Deposit Extension API";
const std::string kCD = "CD API";
const std::string kTwin = "Twin API";

std::atomic<int> g_liveStandIns{0};

// Stands in for the objects of the deposit operations and the hidden area.
class StandIn : public CAPIBase {
public:
    explicit StandIn(std::string name, bool throwOnAttach = false)
        : CAPIBase(std::move(name)), m_throw(throwOnAttach) {
        ++g_liveStandIns;
    }
    // Copies must be counted too, since the destructor counts down for them as well. The throwing
    // flag is copied so that clones of a throwing prototype throw in their turn.
    StandIn(const StandIn& other) : CAPIBase(other), m_throw(other.m_throw) { ++g_liveStandIns; }
    ~StandIn() override { --g_liveStandIns; }
    CAPIBase* clone() const override { return new StandIn(*this); }
    void attach(CDeviceImpl* device) override {
        // The base class attaches first, so the object already knows its device when the exception
        // leaves. Names() checks that link even for the cookie object that threw.
        CAPIBase::attach(device);
        if (m_throw)
            throw std::runtime_error("attach");
    }

private:
    bool m_throw;
};

// The real builder with stand-ins for the three objects defined elsewhere.
class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        CAPISetBuilder* builder = CAPISetBuilder::Instance();
        builder->setPrototype(std::make_unique<StandIn>(kDeposit));
        builder->setPrototype(std::make_unique<StandIn>(kExtension));
        builder->setPrototype(std::make_unique<StandIn>(kCookie));
        CAPIBuilder::Install(builder);
    }
    void TearDown() override {
        // The builder is uninstalled before its prototypes go, so no device can be built from an
        // emptied one. The last call drops the failing random source that one test sets.
        CAPIBuilder::Install(nullptr);
        CAPISetBuilder::Instance()->clearPrototypes();
        platform::SetRandomSourceForTests({});
    }

    static CDeviceDescriptor Device(const char* firmware, const char* serial = "SERIAL0000000001") {
        CDeviceDescriptor descriptor;
        descriptor.SetSerial(serial);
        descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
        descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
        return descriptor;
    }

    // Besides collecting names, this checks that each object found points back to its device. Just
    // the listed names are looked up, so a new API object needs its name added here to show up in
    // the comparisons.
    static std::set<std::string> Names(const CDeviceImpl& device) {
        std::set<std::string> names;
        for (const std::string& name :
             {kDirect, kAdvanced, kCookie, kDeposit, kCrypto, kExtension, kCD, kTwin}) {
            if (CAPIBase* api = device.GetApi(name)) {
                EXPECT_EQ(api->getDevice(), &device) << name;
                names.insert(name);
            }
        }
        return names;
    }
};

struct VersionRow {
    const char* firmware;
    std::set<std::string> names;
};

TEST_F(Builder, FirmwareVersionDecidesTheApiObjects) {
    const std::set<std::string> base = {kDirect, kAdvanced};
    const std::set<std::string> cookie = {kDirect, kAdvanced, kCookie};
    const std::set<std::string> deposit = {kDirect, kAdvanced, kCookie, kDeposit};
    const std::set<std::string> crypto = {kDirect,  kAdvanced, kCookie,
                                          kDeposit, kCrypto,   kExtension};
    const std::set<std::string> all = {kDirect, kAdvanced,  kCookie, kDeposit,
                                       kCrypto, kExtension, kCD,     kTwin};
    // The rows lie on both sides of each step: 2.00 and 2.01, 2.50Z and 2.51, 2.99 and 3.0, 4.29Z
    // and 4.3. A letter does not lift a version to the next number, so 2.50Z gets the set of 2.50.
    // Version 1.11 is a case of its own that 1.11A does not share, and 4.3 equals 4.30.
    const VersionRow rows[] = {
        {"1.11", {kTwin, kCD, kDeposit}},
        {"1.11A", base},
        {"2.00", base},
        {"2.01", cookie},
        {"2.50", cookie},
        {"2.50Z", cookie},
        {"2.51", deposit},
        {"2.99", deposit},
        {"3.0", crypto},
        {"4.2", crypto},
        {"4.29Z", crypto},
        {"4.3", all},
        {"4.30", all},
        {"4.70", all},
        {"4.70E", all},
    };
    for (const VersionRow& row : rows) {
        CDeviceImpl device(Device(row.firmware));
        EXPECT_EQ(Names(device), row.names) << row.firmware;
    }
}

TEST_F(Builder, CookieWhoseAttachThrowsStaysAndTheRestIsRegistered) {
    // Replaces the cookie prototype from SetUp. The exception must not escape the device's
    // constructor, and all eight names must still be found, the cookie's included.
    CAPISetBuilder::Instance()->setPrototype(std::make_unique<StandIn>(kCookie, true));
    CDeviceImpl device(Device("4.70"));
    EXPECT_EQ(Names(device).size(), 8u);
}

TEST_F(Builder, CryptoWithoutRandomBytesIsLeftOutAndLogged) {
    // The capture has to exist before the device is built, because the message is logged during
    // construction.
    testsupport::LogCapture log;
    platform::SetRandomSourceForTests([](void*, DWORD) { return false; });
    CDeviceImpl device(Device("4.70"));
    EXPECT_EQ(device.GetApi(kCrypto), nullptr);
    EXPECT_NE(device.GetApi(kTwin), nullptr);
    EXPECT_TRUE(log.Contains("Crypto API not offered"));
}

TEST(ApiRegistry, AddUnderATakenNameKeepsTheFirstAndMakesNoClone) {
    CAPIRegistry registry;
    StandIn first(kDeposit);
    registry.add(first);
    CAPIBase* kept = registry.find(kDeposit);
    // Taken after the first add, so it covers the original and the registry's clone. The rejected
    // unique_ptr below must be destroyed for the count to come out equal.
    int live = g_liveStandIns;
    registry.add(first);
    registry.add(std::make_unique<StandIn>(kDeposit));
    EXPECT_EQ(registry.find(kDeposit), kept);
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(g_liveStandIns, live);
}

TEST_F(Builder, AnObjectHeldThroughARebuildStaysAlive) {
    CDeviceImpl device(Device("4.70"));
    std::shared_ptr<CAPIBase> held = device.FindApi(kDeposit);
    ASSERT_NE(held, nullptr);
    const int live = g_liveStandIns;
    device.UpdateFrom(Device("4.70", "SERIAL0000000002"));
    // Comparing addresses is meaningful because the held pointer keeps the old object alive, so
    // the new one cannot have been given the same address.
    EXPECT_NE(device.GetApi(kDeposit), held.get());
    EXPECT_EQ(g_liveStandIns, live + 3); // the held registry's three and the new three
    EXPECT_EQ(held->getName(), kDeposit);
    held.reset();
    // From three prototypes and three clones, 6 in all, the count rose to 9; releasing the one
    // held object frees its whole registry and brings it back to 6.
    EXPECT_EQ(g_liveStandIns, live);
}

TEST_F(Builder, FacadesStayUsableWhileThePollThreadRebuilds) {
    CDeviceImpl device(Device("4.70"));
    CSDKDevice handle;
    handle.assign(&device);
    std::atomic<bool> done{false};
    std::thread rebuilder([&] {
        for (int i = 0; i < 20; ++i)
            device.BuildApis();
        done = true;
    });
    int checks = 0;
    // The second condition guarantees one check even if the rebuilder finishes before the loop
    // starts. The checks inside are non-fatal, since leaving the test with the thread unjoined
    // would end the process.
    while (!done || checks == 0) {
        CStorageFacade facade(handle);
        CCookieFacade cookies(device);
        EXPECT_TRUE(facade.hasDeposit() && facade.hasDepositExtension() && facade.hasTwin());
        EXPECT_TRUE(cookies.hasCookie());
        ++checks;
    }
    rebuilder.join();
}

TEST_F(Builder, FacadeAnswersForAbsentObjects) {
    CDeviceImpl device(Device("3.0"));
    CSDKDevice handle;
    handle.assign(&device);
    CStorageFacade facade(handle);
    int limit = -1;
    int failures = -1;
    EXPECT_EQ(facade.getLoginAttempts(limit, failures), 21);
    EXPECT_EQ(limit, -1);
    CStorageFacade empty;
    bool flag = false;
    EXPECT_EQ(empty.isLoggedIn(flag), 21);
    EXPECT_EQ(empty.logout(), 21);
    EXPECT_EQ(CCookieFacade(device).setCookie("s", "e", "v"), 21);
}

// The facade has no device, so the code tells which check came first: a null or 17-character
// password gives 39, while 16 characters pass and fail with 21 for the absent object.
TEST(StorageFacade, PasswordIsCheckedBeforeTheDepositObject) {
    CStorageFacade empty;
    EXPECT_EQ(empty.login(nullptr), 39);
    EXPECT_EQ(empty.login("12345678901234567"), 39);
    EXPECT_EQ(empty.login("1234567890123456"), 21);
}

TEST(StorageFacade, PasswordBlockOfSixteenCharactersHasNoTerminator) {
    CStorageFacade::PasswordBlock block;
    ASSERT_TRUE(CStorageFacade::MakePasswordBlock("ABCDEFGHIJKLMNOP", block));
    EXPECT_EQ(std::memcmp(block.data(), "ABCDEFGHIJKLMNOP", 16), 0);
    ASSERT_TRUE(CStorageFacade::MakePasswordBlock("abc", block));
    // The remaining 13 bytes are zero by initialization. The block still holds the 16 letters of
    // the previous call, so a short password must also clear the old tail.
    const unsigned char expected[16] = {'a', 'b', 'c'};
    EXPECT_EQ(std::memcmp(block.data(), expected, 16), 0);
    // A caller's text of 17 characters with nothing readable after it: at most 17 are read.
    char text[17];
    std::memset(text, 'x', sizeof text);
    EXPECT_FALSE(CStorageFacade::MakePasswordBlock(text, block));
}

} // namespace
