// The device-operations facade: its listener side through the real library's poll thread
// against the simulated bus, and its messages as a window of the test receives them.
#include "simulator/Machine.h"
#include "source/access/DeviceDescriptor.h"
#include "source/api/StorageFacade.h"
#include "source/base/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "src/QVOp.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const char kKnown[] = "QVOPKNOWN0000001";   // letter U
const char kSecond[] = "QVOPSECOND000002";  // letter V
const char kForeign[] = "QVOPFOREIGN00003"; // another vendor's texts, letter W

std::string g_folder;

class FacadeMachine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("qvop");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        struct Setting {
            const char* serial;
            const char* letters;
            const char* vendor;
            const char* product;
        };
        const Setting settings[] = {{kKnown, "U", "Tervalnk", "Stashdrive"},
                                    {kSecond, "V", "Tervalnk", "Stashdrive"},
                                    {kForeign, "W", "Othervnd", "Otherdrive"}};
        for (const Setting& setting : settings) {
            simulator::DeviceConfig config = testing_machine::Config(setting.serial);
            config.letters = setting.letters;
            config.vendor = setting.vendor;
            config.product = setting.product;
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
        }
        testing_machine::Bind(g_folder);
        SDKInit();
    }
    void TearDown() override { testing_machine::RemoveFolder(g_folder); }
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new FacadeMachine);

struct Message {
    UINT id;
    WPARAM wp;
    LPARAM lp;
    bool operator==(const Message& other) const {
        return id == other.id && wp == other.wp && lp == other.lp;
    }
};

std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << message.id << "(" << static_cast<long>(message.wp) << ", "
               << static_cast<long>(message.lp) << ")";
}

std::vector<Message> g_messages; // the facade's messages the test window received

LRESULT CALLBACK RecordMessage(HWND window, UINT id, WPARAM wp, LPARAM lp) {
    if (id >= WM_QV_DEVICE_ARRIVED && id <= WM_QV_FORMAT_ERROR)
        g_messages.push_back({id, wp, lp});
    return ::DefWindowProcA(window, id, wp, lp);
}

// A window that records the facade's messages, and the facade's one instance, fresh for
// each test.
class FacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = RecordMessage;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "QVOpTestWindow";
        ::RegisterClassA(&windowClass);
        window_ = ::CreateWindowA("QVOpTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        g_messages.clear();
        facade_ = QVOp::GetInstance();
    }
    void TearDown() override {
        facade_->DetachWindow();
        EXPECT_EQ(QVOp::ReleaseInstance(), 0u);
        ::DestroyWindow(window_);
        std::string error;
        for (const char* serial : {kKnown, kSecond, kForeign})
            simulator::Machine(g_folder).Unplug(serial, error);
    }

    // A device object made from its texts alone, as the library keeps a device's record.
    static std::unique_ptr<CDeviceImpl> Record(const char* vendor, const char* product,
                                               const char* firmware = "2.3") {
        CDeviceDescriptor descriptor;
        descriptor.SetSerial("QVOPRECORD000009");
        descriptor.SetVendor(vendor);
        descriptor.SetProduct(product);
        descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
        return std::make_unique<CDeviceImpl>(descriptor);
    }
    static CSDKDevice Handle(CDeviceImpl& device) {
        CSDKDevice handle;
        handle.assign(&device);
        return handle;
    }

    static void Plug(const char* serial) {
        std::string error;
        ASSERT_TRUE(simulator::Machine(g_folder).Plug(serial, error)) << error;
    }
    static void Unplug(const char* serial) {
        std::string error;
        ASSERT_TRUE(simulator::Machine(g_folder).Unplug(serial, error)) << error;
    }
    static bool Received(const Message& message) {
        return PumpUntil([&] {
            for (const Message& seen : g_messages)
                if (seen == message)
                    return true;
            return false;
        });
    }
    // Whatever is posted by now has arrived: a message posted to the window after them.
    void Drain() {
        ::PostMessageA(window_, WM_QV_FORMAT_ERROR, 0xD0, 0xD0);
        ASSERT_TRUE(Received({WM_QV_FORMAT_ERROR, 0xD0, 0xD0}));
        g_messages.pop_back();
    }
    // Whether the library offers the deposit operations for a simulated device.
    static bool DepositOffered() {
        std::unique_ptr<CDeviceImpl> device = Record("Tervalnk", "Stashdrive", "4.70");
        return CStorageFacade(Handle(*device)).hasDeposit();
    }

    HWND window_ = nullptr;
    QVOp* facade_ = nullptr;
};

TEST_F(FacadeTest, IdentityNeedsBothTextsReadAndInTheIdentityText) {
    struct Case {
        const char* vendor;
        const char* product;
        bool known;
        bool alternate;
    };
    const Case cases[] = {
        {"Tervalnk", "Stashdrive", true, true},
        {"Tervalnk", "Stash", true, true},
        {"Tervalnk", "Twin", false, true},
        {"Othervnd", "Stashdrive", false, false},
        {"Tervalnk", "Otherdrive", false, false},
        {"Tervalnk", "", false, false},
        {"", "Stashdrive", false, false},
        {"", "", false, false},
    };
    for (const Case& item : cases) {
        std::unique_ptr<CDeviceImpl> device = Record(item.vendor, item.product);
        CSDKDevice handle = Handle(*device);
        EXPECT_EQ(facade_->IsKnownDevice(handle), item.known) << item.vendor << "/" << item.product;
        EXPECT_EQ(facade_->IsAlternateIdentity(handle), item.alternate)
            << item.vendor << "/" << item.product;
    }
}

// A device record below the deposit firmware offers no Deposit API: it is counted but
// forgotten, and announced only as a further device.
TEST_F(FacadeTest, AKnownDeviceWithoutTheDepositApiIsCountedButNotAnnounced) {
    facade_->AttachWindow(window_);
    std::unique_ptr<CDeviceImpl> first = Record("Tervalnk", "Stashdrive");
    std::unique_ptr<CDeviceImpl> second = Record("Tervalnk", "Stashdrive");
    std::unique_ptr<CDeviceImpl> foreign = Record("Othervnd", "Otherdrive");
    CSDKDevice firstHandle = Handle(*first);
    CSDKDevice secondHandle = Handle(*second);
    CSDKDevice foreignHandle = Handle(*foreign);

    facade_->DeviceConnected(firstHandle);
    facade_->DeviceConnected(foreignHandle);
    EXPECT_EQ(facade_->KnownDeviceCount(), 1u);
    EXPECT_FALSE(facade_->IsDeviceReady());
    Drain();
    EXPECT_TRUE(g_messages.empty());

    facade_->DeviceConnected(secondHandle);
    EXPECT_TRUE(Received({WM_QV_DEVICE_ARRIVED, 0, 0}));
    EXPECT_EQ(facade_->KnownDeviceCount(), 2u);

    g_messages.clear();
    facade_->DeviceDisconnected(foreignHandle);
    facade_->DeviceDisconnected(secondHandle);
    Drain();
    EXPECT_TRUE(g_messages.empty());
    facade_->DeviceDisconnected(firstHandle);
    EXPECT_TRUE(Received({WM_QV_DEVICE_REMOVED, 0, static_cast<LPARAM>(-1)}));
    EXPECT_EQ(facade_->KnownDeviceCount(), 0u);
}

// A removal the facade never counted leaves the count at 0, so the next arrival is the
// first one again; the count stops at its largest value.
TEST_F(FacadeTest, TheKnownDeviceCountNeverWraps) {
    facade_->AttachWindow(window_);
    std::unique_ptr<CDeviceImpl> device = Record("Tervalnk", "Stashdrive");
    CSDKDevice handle = Handle(*device);
    facade_->DeviceDisconnected(handle);
    EXPECT_EQ(facade_->KnownDeviceCount(), 0u);
    facade_->DeviceConnected(handle);
    EXPECT_EQ(facade_->KnownDeviceCount(), 1u);
    Drain();
    EXPECT_TRUE(g_messages.empty()) << "announced as a further device: " << g_messages[0];

    facade_->DetachWindow();
    ASSERT_EQ(QVOp::ReleaseInstance(), 0u);
    facade_ = QVOp::GetInstance(); // fresh, with no window to post to
    for (unsigned i = 0; i <= UINT16_MAX; ++i)
        facade_->DeviceConnected(handle);
    EXPECT_EQ(facade_->KnownDeviceCount(), unsigned{UINT16_MAX});
    facade_->DeviceDisconnected(handle);
    EXPECT_EQ(facade_->KnownDeviceCount(), UINT16_MAX - 1u);
}

TEST_F(FacadeTest, ReferencesCountUpAndTheLastReleaseEndsTheInstance) {
    QVOp* again = QVOp::GetInstance();
    EXPECT_EQ(again, facade_);
    EXPECT_EQ(QVOp::ReleaseInstance(), 1u);
    EXPECT_EQ(QVOp::ReleaseInstance(), 0u);
    EXPECT_EQ(QVOp::ReleaseInstance(), 0u); // nothing left to release
    facade_ = QVOp::GetInstance();
}

TEST_F(FacadeTest, WithoutAUsableDeviceEveryOperationRefuses) {
    CString password = "secret";
    CString other = "other";
    CString hint = "hint";
    EXPECT_FALSE(facade_->IsDeviceReady());
    EXPECT_EQ(facade_->Login(password, nullptr), QVOp::kNoDevice);
    EXPECT_EQ(facade_->Logout(nullptr), QVOp::kNoDevice);
    EXPECT_EQ(facade_->ChangePassword(password, other, hint), 1);
    EXPECT_EQ(facade_->ConfigurePartitions(password, hint, 1u << 20, nullptr, true),
              QVOp::kNoDevice);
    EXPECT_EQ(facade_->FormatWithoutSecurePartition(nullptr, true), QVOp::kNoDevice);
    EXPECT_FALSE(facade_->IsLoggedIn());
    EXPECT_FALSE(facade_->HasSecurePartition());
    EXPECT_FALSE(facade_->CanChangePassword());
    EXPECT_EQ(facade_->GetDiskSize(), 0u);
    EXPECT_EQ(facade_->GetMinimumSecureSize(), -1);
    EXPECT_TRUE(facade_->GetHint().IsEmpty());
    EXPECT_TRUE(facade_->GetFirmwareVersion().IsEmpty());
    EXPECT_FALSE(facade_->CloseExplorerWindowsOnDevice());
    EXPECT_EQ(facade_->GetRemainingLoginAttempts(), -2);
    std::uint64_t sizes[3] = {7, 7, 7};
    EXPECT_FALSE(facade_->GetPartitionSizes(sizes[0], sizes[1], sizes[2]));
    EXPECT_EQ(sizes[0], 7u);
    EXPECT_EQ(facade_->RoundSecureSize(12345), 12345u);
    EXPECT_TRUE(facade_->HasDeviceAttemptCounter()); // an unread revision counts
}

// Arrivals and removals through the poll thread: the first known device with its letter,
// a further one with the first one's letter and 0, a foreign one never; the removal of the
// last known device with the letter and status it had.
TEST_F(FacadeTest, ThePollThreadsArrivalsAndRemovalsBecomeMessages) {
    if (!DepositOffered())
        GTEST_SKIP() << "the library offers no Deposit API yet";
    facade_->AttachWindow(window_);
    Plug(kForeign);
    Plug(kKnown);
    ASSERT_TRUE(Received({WM_QV_DEVICE_ARRIVED, 'U', 1}));
    EXPECT_TRUE(facade_->IsDeviceReady());
    EXPECT_EQ(facade_->GetDriveLetter(), 'U');
    Plug(kSecond);
    ASSERT_TRUE(Received({WM_QV_DEVICE_ARRIVED, 'U', 0}));
    Unplug(kSecond);
    Unplug(kForeign);
    PumpUntil([&] { return facade_->KnownDeviceCount() == 1; });
    Unplug(kKnown);
    ASSERT_TRUE(Received({WM_QV_DEVICE_REMOVED, 'U', 1}));
    EXPECT_FALSE(facade_->IsDeviceReady());
    EXPECT_EQ(g_messages.size(), 3u);
}

} // namespace
