// The device-operations facade: its listener side through the real library's poll thread
// against the simulated bus, and its messages as a window of the test receives them.
#include "platform/Device.h"
#include "simulator/Device.h"
#include "simulator/Faults.h"
#include "source/format/FATLayout.h"
#include "simulator/Machine.h"
#include "source/access/DeviceDescriptor.h"
#include "source/storage/StorageFacade.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/PKTSDK.h"
#include "framework/CWnd.h"
#include "src/operations/QVOp.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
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

// The facade's messages the test window received.
std::vector<Message> g_messages;

// Waits on the program clock for a condition of another thread.
bool WaitUntil(const std::function<bool()>& done) {
    DWORD start = platform::GetTickCount();
    while (!done()) {
        if (platform::GetTickCount() - start > 300000)
            return false;
        platform::Sleep(10);
    }
    return true;
}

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
    HWND window_ = nullptr;
    QVOp* facade_ = nullptr;
};

// The largest area is the largest one the library's formatter serves: FAT16 at 32 KiB a
// cluster, just below 2 GiB, and not one sector more.
TEST(AreaLimit, TheLargestAreaIsTheFormattersLargest) {
    std::uint64_t largest = QVOp::MaximumAreaBytes();
    ASSERT_EQ(largest % 512, 0u);
    const auto sectors = std::uint32_t(largest / 512);
    EXPECT_TRUE(AreaCanBeFormatted(sectors));
    EXPECT_FALSE(AreaCanBeFormatted(sectors + 1));
    EXPECT_GT(largest, 65524ull * 64 * 512);
    EXPECT_LT(largest, 2ull << 30);
}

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

// A device record below the deposit firmware offers no Deposit API: it is counted and
// forgotten, and announced as a device this program cannot serve (status -1), so the user
// hears of it at once rather than that no device was found.
TEST_F(FacadeTest, AKnownDeviceWithoutTheDepositApiIsAnnouncedAsNotSupported) {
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
    EXPECT_FALSE(facade_->IsDeviceSupported());
    Drain();
    EXPECT_EQ(g_messages, std::vector<Message>({{WM_QV_DEVICE_ARRIVED, 0, -1}}));
    g_messages.clear();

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
    // As the first device (status -1, no secure-area API), not as a further one (status 0).
    EXPECT_EQ(g_messages, std::vector<Message>({{WM_QV_DEVICE_ARRIVED, 0, -1}}));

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
    int hintResult = 0;
    EXPECT_EQ(facade_->ChangePassword(password, other, hint, hintResult), 1);
    EXPECT_EQ(hintResult, 1);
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

// A device kept plugged for a suite, and the facade that keeps it.
struct SuiteDevice {
    const char* serial;
    const char* letters; // the first is the one the facade reports
    const char* presentation;
};

class DeviceTest : public FacadeTest {
protected:
    static constexpr std::uint32_t kMiB = 1u << 20;

    static void PlugSuiteDevice(const SuiteDevice& device) {
        simulator::Machine machine(g_folder);
        simulator::DeviceConfig config = testing_machine::Config(device.serial);
        config.letters = device.letters;
        config.presentation = device.presentation;
        std::string error;
        ASSERT_TRUE(machine.AddDevice(config, error)) << error;
        ASSERT_TRUE(machine.Plug(device.serial, error)) << error;
    }
    // Returns when the library has let the device go, so that the next suite starts
    // with no device known.
    static void UnplugSuiteDevice(const SuiteDevice& device) {
        std::string error;
        simulator::Machine(g_folder).Unplug(device.serial, error);
        EXPECT_TRUE(WaitUntil([] { return CPKTSDK::Instance()->ConnectedCount() == 0; }));
    }

    explicit DeviceTest(const SuiteDevice& device) : device_(device) {}
    void SetUp() override {
        FacadeTest::SetUp();
        owner_.Attach(window_);
        facade_->AttachWindow(window_);
        ASSERT_TRUE(Received({WM_QV_DEVICE_ARRIVED, WPARAM(device_.letters[0]), 1}));
        g_messages.clear();
    }
    void TearDown() override {
        owner_.Detach();
        FacadeTest::TearDown();
    }
    simulator::Device Device() const {
        return simulator::Device(simulator::Machine(g_folder), device_.serial);
    }
    simulator::DeviceState State() {
        simulator::DeviceState state;
        EXPECT_TRUE(Device().ReadState(state));
        return state;
    }
    void AddFault(const char* line) {
        simulator::FaultRule rule;
        std::string error;
        ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
        ASSERT_TRUE(Device().AddFault(rule));
    }
    int Count(const char* text) {
        std::string transcript = Device().Transcript();
        int count = 0;
        for (std::size_t at = transcript.find(text); at != std::string::npos;
             at = transcript.find(text, at + 1))
            ++count;
        return count;
    }
    int Create(const char* password, std::uint32_t size) {
        CString text = password;
        CString hint = "a hint";
        return facade_->ConfigurePartitions(text, hint, size, &owner_, true);
    }
    std::uint64_t SecureBytes() {
        simulator::DeviceState state = State();
        return std::uint64_t(state.secureUnits) * 256 * 512;
    }

    SuiteDevice device_;
    CWnd owner_;
};

const SuiteDevice kOperations{"QVOPOPERATE00004", "X", "disk"};

class OperationsTest : public DeviceTest {
protected:
    OperationsTest() : DeviceTest(kOperations) {}
    static void SetUpTestSuite() { PlugSuiteDevice(kOperations); }
    static void TearDownTestSuite() { UnplugSuiteDevice(kOperations); }
};

// Its CD-ROM volume V holds a file to keep open, so that its volumes cannot be locked.
const SuiteDevice kBusyDevice{"QVOPBUSYDEVICE05", "VW", "cd+disk"};

class BusyTest : public DeviceTest {
protected:
    BusyTest() : DeviceTest(kBusyDevice) {}
    static void SetUpTestSuite() { PlugSuiteDevice(kBusyDevice); }
    static void TearDownTestSuite() { UnplugSuiteDevice(kBusyDevice); }
    static HANDLE HoldBusy() {
        return platform::CreateFileA("V:\\serial", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
    }
};

// 1 means only the unchanged area: a status that cannot be read is a device error, and
// counts no attempt.
TEST_F(OperationsTest, LoginAndLogoutTellAWrongPasswordFromADeviceError) {
    ASSERT_EQ(Create("right", 4 * kMiB), 0);
    struct Step {
        const char* what;
        const char* fault; // a fault rule for the step, or none
        const char* password; // null: log out
        int result;
        std::uint32_t attempts;
        bool open;
    };
    const Step steps[] = {
        {"wrong password", nullptr, "wrong", QVOp::kAreaUnchanged, 1, false},
        {"status unread at login", "kind=fail v=0x40", "right", QVOp::kDeviceError, 1, false},
        {"right password", nullptr, "right", 0, 0, true},
        {"status unread at logout", "kind=fail v=0x40", nullptr, QVOp::kDeviceError, 0, true},
        {"logout", nullptr, nullptr, 0, 0, false},
    };
    for (const Step& step : steps) {
        if (step.fault)
            AddFault(step.fault);
        CString password = step.password ? step.password : "";
        int result = step.password ? facade_->Login(password, &owner_) : facade_->Logout(&owner_);
        EXPECT_EQ(result, step.result) << step.what;
        simulator::DeviceState state = State();
        EXPECT_EQ(state.wrongAttempts, step.attempts) << step.what;
        EXPECT_EQ(state.secureVisible, step.open) << step.what;
        EXPECT_EQ(facade_->IsLoggedIn(), step.open) << step.what;
    }
}

TEST_F(OperationsTest, TheSecureSizeIsHeldBetweenTheDevicesBounds) {
    std::int64_t minimum = facade_->GetMinimumSecureSize();
    std::uint64_t capacity = facade_->GetDiskSize();
    ASSERT_GT(minimum, 0);
    ASSERT_EQ(capacity, 65536u * 512);
    std::uint64_t lower = facade_->RoundSecureSize(std::uint64_t(minimum) + 131072);
    std::uint64_t upper = facade_->RoundSecureSize(capacity - std::uint64_t(minimum) - 131072);
    std::uint64_t middle = facade_->RoundSecureSize(8 * kMiB);
    ASSERT_LT(lower, middle);
    ASSERT_LT(middle, upper);
    struct Case {
        std::uint32_t requested;
        std::uint64_t secure;
    };
    const Case cases[] = {{1, lower}, {std::uint32_t(middle), middle}, {0xFFFFFFFFu, upper}};
    for (const Case& item : cases) {
        EXPECT_EQ(Create("pw", item.requested), 0) << item.requested;
        EXPECT_EQ(SecureBytes(), item.secure) << item.requested;
    }
    EXPECT_EQ(facade_->FormatWithoutSecurePartition(&owner_, true), 0);
    EXPECT_EQ(SecureBytes(), 0u);
    EXPECT_TRUE(Received({WM_QV_FORMAT_DONE, 0, 0}));
}

// Without the minimal size the bounds are unknown: nothing is sent to the device.
TEST_F(OperationsTest, TheRequestFailsWhenTheMinimalSizeCannotBeRead) {
    int before = Count("v=0x0041");
    AddFault("kind=fail v=0x40");
    EXPECT_EQ(Create("pw", 4 * kMiB), QVOp::kDeviceError);
    EXPECT_EQ(Count("v=0x0041"), before);
}

// The device is in use at the first call and free at the next: the owner hears how the
// next call ends, and no error for the busy call that was retried.
TEST_F(BusyTest, ABusyResultThatIsRetriedPostsNothingAndKeepsTheOwner) {
    HANDLE busy = HoldBusy();
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    testsupport::LogCapture log;
    std::thread release([&] {
        WaitUntil([&] { return log.Contains("unable to umount device"); });
        platform::CloseHandle(busy);
    });
    int result = Create("pw", 4 * kMiB);
    release.join();
    EXPECT_NE(result, QVOp::kBusy);
    EXPECT_EQ(log.Count("unable to umount device"), 1);
    Message end = result == 0 ? Message{WM_QV_FORMAT_DONE, 0, 0}
                              : Message{WM_QV_FORMAT_ERROR, WPARAM(result), 0};
    EXPECT_TRUE(Received(end));
    for (const Message& message : g_messages)
        EXPECT_FALSE(message.id == WM_QV_FORMAT_ERROR && message.wp == QVOp::kBusy) << message;
}

// Busy at every call: five calls, and the last busy result is the one the owner hears.
TEST_F(BusyTest, FiveBusyResultsEndTheRequestWithOneError) {
    HANDLE busy = HoldBusy();
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    testsupport::LogCapture log;
    int result = Create("pw", 4 * kMiB);
    platform::CloseHandle(busy);
    EXPECT_EQ(result, QVOp::kBusy);
    EXPECT_EQ(log.Count("unable to umount device"), QVOp::kBusyCalls);
    EXPECT_TRUE(Received({WM_QV_FORMAT_ERROR, QVOp::kBusy, 0}));
    Drain();
    EXPECT_EQ(std::count_if(g_messages.begin(), g_messages.end(),
                            [](const Message& m) { return m.id == WM_QV_FORMAT_ERROR; }),
              1);
}

class PollThreadTest : public FacadeTest {};

// Arrivals and removals through the poll thread: the first known device with its letter,
// a further one with the first one's letter and 0, a foreign one never; the removal of the
// last known device with the letter and status it had.
TEST_F(PollThreadTest, ArrivalsAndRemovalsBecomeMessages) {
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
    EXPECT_EQ(g_messages.size(), 3u) << testing::PrintToString(g_messages);
}

} // namespace
