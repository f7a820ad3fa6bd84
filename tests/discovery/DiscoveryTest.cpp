// Start-up, the poll thread and the listeners against the simulated bus.
#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/sdk/PKTSDKInit.h"
#include "source/api/APIObjects.h"
#include "source/apibase/OperationCallback.h"
#include "source/devices/SDKDevice.h"
#include "source/access/OSPlatform.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DeviceListener.h"
#include "source/devices/DevicePollThread.h"
#include "source/devices/DevicePollWinHID.h"
#include "source/devices/DeviceWindowNotifier.h"
#include "source/devices/PKTSDK.h"
#include "source/devices/SystemPopupSuppressor.h"
#include "source/devices/TransparentReconnect.h"
#include "source/devices/TransparentReconnectionsManager.h"
#include "simulator/Device.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/LockOrderRecorder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SystemUnderTest.h"
#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kSecond[] = "DISCOVERB0000002"; // plugged before start-up
const char kFirst[] = "DISCOVERA0000001";  // plugged before start-up, after kSecond
const char kPlugged[] = "DISCOVERC0000003";
const char kPair1[] = "DISCOVERD0000004";
const char kPair2[] = "DISCOVERE0000005";
const char kHid[] = "DISCOVERH0000006"; // with a HID interface (shown on 2000 and XP)
const char kReattach[] = "DISCOVERR0000007"; // detached and attached again
const char kNoReturn[] = "DISCOVERN0000008"; // detached, never back
const char kSwap[] = "DISCOVERS0000009";     // shown as its CD-ROM, swapped to a disk
const char kSwapBoth[] = "DISCOVERT0000010"; // CD-ROM and disk volumes, swapped to a disk
const char kGone[] = "DISCOVERG0000011";     // leaves in the middle of a command
const char kCalledBack[] = "DISCOVERK0000012"; // reconnections that tell a callback
const char kAway[] = "DISCOVERW0000013";       // detached at shut-down, never back
const char kOld[] = "DISCOVERO0000014";        // firmware 2.00, known by its INQUIRY texts
const char* const kAll[] = {kSecond,   kFirst,    kPlugged, kPair1,    kPair2, kHid,  kReattach,
                            kNoReturn, kSwap,     kSwapBoth, kGone, kCalledBack, kAway, kOld};

std::string g_folder;

// Every scenario of this process runs with the library's locks watched: none may be taken
// against the lock order, and the poll thread's nestings of the order are all seen.
LockOrderRecorder* g_locks = nullptr;

std::size_t g_reported = 0;

void ReportLockOrderViolations() {
    std::vector<std::string> violations = g_locks->Violations();
    for (; g_reported < violations.size(); ++g_reported)
        ADD_FAILURE() << "lock taken against the order: " << violations[g_reported];
}

void ExpectTheLockOrderKept() {
    ReportLockOrderViolations();
    if (CDevicePollThread::Instance()->Cycles() == 0)
        return; // no scenario ran
    using R = LockRank;
    std::set<LockOrderRecorder::Nesting> seen = g_locks->Nestings();
    for (LockOrderRecorder::Nesting nesting :
         {LockOrderRecorder::Nesting{R::kPollerQueue, R::kReconnections},
          {R::kPollerQueue, R::kDispatcher},
          {R::kDispatcher, R::kWindowNotifier},
          {R::kListenerQueue, R::kDispatcher}})
        EXPECT_EQ(seen.count(nesting), 1u)
            << LockRankName(nesting.first) << ", then " << LockRankName(nesting.second);
}

class DiscoveryMachine : public ::testing::Environment {
public:
    void SetUp() override {
        g_locks = new LockOrderRecorder; // lives to the end of the process
        testsupport::SetWin2000ServicePack();
        if (int expected = testsupport::ExpectedSystemType()) {
            ASSERT_EQ(COSPlatform::Instance()->GetType(), expected);
        }
        g_folder = testing_machine::FreshFolder("discovery");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        simulator::MachineConfig popups = machine.Config();
        popups.popupSettings = "no";
        popups.popupUnsafe = "close";
        popups.popupWizard = "close";
        machine.WriteConfig(popups);
        for (const char* serial : kAll) {
            simulator::DeviceConfig config = testing_machine::Config(serial);
            config.hid = serial == kHid;
            if (serial == kOld) {
                config.firmware = "2.00";
                config.vendor = config.makerShort;
                config.product = config.family;
            }
            if (serial == kSwap)
                config.presentation = "cd";
            if (serial == kSwapBoth)
                config.presentation = "cd+disk";
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
        }
        for (const char* serial : {kSecond, kFirst})
            ASSERT_TRUE(machine.Plug(serial, error)) << error;
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", g_folder.c_str());
        platform::SetClockSpeed(50);
        platform::GetLogicalDrives(); // binds the seam
    }
    void TearDown() override {
        SDKFini();
        std::string error;
        for (const char* serial : kAll)
            simulator::Machine(g_folder).Unplug(serial, error);
        simulator::SyncRegistry(simulator::Machine(g_folder));
        testing_machine::RemoveFolder(g_folder);
        ExpectTheLockOrderKept();
    }
};

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new DiscoveryMachine);

// Waits on the program clock; the limit only has to outlast a busy machine.
bool WaitFor(const std::function<bool()>& done, DWORD milliseconds = 600000) {
    DWORD start = platform::GetTickCount();
    while (!done()) {
        if (platform::GetTickCount() - start > milliseconds)
            return false;
        platform::Sleep(20);
    }
    return true;
}

// A scenario fails when it took a lock against the order.
class LockWatched : public ::testing::Test {
protected:
    void TearDown() override { ReportLockOrderViolations(); }
};
class Discovery : public LockWatched {};
class Reconnection : public LockWatched {};

class RecordingListener : public CDeviceListener {
public:
    ~RecordingListener() override { StopListening(); }
    void DeviceConnected(CSDKDevice& device) override {
        Record("+", device);
        if (throwOnConnect)
            throw std::runtime_error("listener failed");
        if (!device.isEmpty() && device.device()->GetSerial() == stopOn)
            StopListening();
    }
    void DeviceDisconnected(CSDKDevice& device) override { Record("-", device); }
    void DeviceReconnected(CSDKDevice& device) override { Record("=", device); }

    bool throwOnConnect = false;
    std::string stopOn; // the serial whose arrival makes the listener stop

    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    bool Has(const std::string& entry) { return Count(entry) > 0; }
    long Count(const std::string& entry) {
        std::vector<std::string> seen = Seen();
        return static_cast<long>(std::count(seen.begin(), seen.end(), entry));
    }
    bool WaitFor(const std::vector<std::string>& entries, DWORD milliseconds = 600000) {
        return ::WaitFor(
            [&] {
            for (const std::string& entry : entries)
                if (!Has(entry))
                    return false;
            return true;
            },
            milliseconds);
    }

private:
    void Record(const char* what, CSDKDevice& device) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(what + (device.isEmpty() ? std::string("?") : device.device()->GetSerial()));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

std::string Plus(const char* serial) {
    return std::string("+") + serial;
}
std::string Minus(const char* serial) {
    return std::string("-") + serial;
}

bool Connected(const char* serial) {
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    return CPKTSDK::Instance()->GetDevice(device, descriptor) && !device.isEmpty() &&
           device.device()->Descriptor().GetStatus() == CDeviceDescriptor::kStatusConnected;
}

void Plug(const char* serial) {
    std::string error;
    ASSERT_TRUE(simulator::Machine(g_folder).Plug(serial, error)) << error;
}

void Unplug(const char* serial) {
    std::string error;
    ASSERT_TRUE(simulator::Machine(g_folder).Unplug(serial, error)) << error;
}

void AddFault(const char* serial, const char* line) {
    simulator::FaultRule rule;
    std::string error;
    ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
    simulator::Device(simulator::Machine(g_folder), serial).AddFault(rule);
}

// Whether the device's transcript holds the text (a vendor command "v=0x0306", "-> GONE").
bool Received(const char* serial, const char* text) {
    std::string transcript = simulator::Device(simulator::Machine(g_folder), serial).Transcript();
    return transcript.find(text) != std::string::npos;
}

// Whether a system pop-up of a re-attachment is open.
bool APopupIsOpen() {
    for (const char* title : {CSystemPopupSuppressor::kSettingsTitle,
                              CSystemPopupSuppressor::kUnsafeTitle,
                              CSystemPopupSuppressor::kWizardTitle})
        if (::FindWindowA(nullptr, title) != nullptr)
            return true;
    return false;
}

// The drive letters the bus gives the device now, as a drive-letter set.
std::uint32_t BusLetters(const char* serial) {
    simulator::BusState bus = simulator::Machine(g_folder).Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    std::uint32_t letters = 0;
    if (entry && entry->attached)
        for (char letter : entry->letters)
            letters |= 1u << (letter - 'A');
    return letters;
}

TEST_F(Discovery, StartUpRunsThePollThread) {
    SDKInit();
    EXPECT_TRUE(CDevicePollThread::Instance()->isRunning());
    EXPECT_STREQ(SDKVersion(), "4.0.0.44");
}

TEST_F(Discovery, ALateListenerLearnsOfTheConnectedDevicesInSerialOrder) {
    SDKInit();
    ASSERT_TRUE(WaitFor([] { return Connected(kFirst) && Connected(kSecond); }));
    RecordingListener listener;
    listener.StartListening();
    ASSERT_TRUE(listener.WaitFor({Plus(kFirst), Plus(kSecond)}));
    EXPECT_EQ(listener.Seen(), (std::vector<std::string>{Plus(kFirst), Plus(kSecond)}));
}

TEST_F(Discovery, AListenerLearnsOfAPluggedDeviceAndOfItsRemoval) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    Plug(kPlugged);
    ASSERT_TRUE(listener.WaitFor({Plus(kPlugged)}));
    // Start-up installed the builder, so the device offers the objects its firmware allows.
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(kPlugged);
    ASSERT_TRUE(CPKTSDK::Instance()->GetDevice(device, descriptor));
    EXPECT_NE(device.device()->FindApi(CTwinImpl::kName), nullptr);
    EXPECT_NE(device.device()->FindApi(kCookieApiName), nullptr);
    Unplug(kPlugged);
    ASSERT_TRUE(listener.WaitFor({Minus(kPlugged)}));
    EXPECT_FALSE(Connected(kPlugged));
}

// A device before firmware 2.7 is known by its INQUIRY texts and its serial from 0x100.
TEST_F(Discovery, AnOldDeviceIsKnownByItsInquiryTexts) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    Plug(kOld);
    ASSERT_TRUE(listener.WaitFor({Plus(kOld)}));
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(kOld);
    ASSERT_TRUE(CPKTSDK::Instance()->GetDevice(device, descriptor));
    EXPECT_EQ(device.device()->Descriptor().GetFirmwareVersion(), CFirmwareVersion("2.00"));
    Unplug(kOld);
    ASSERT_TRUE(listener.WaitFor({Minus(kOld)}));
}

TEST_F(Discovery, TwoDevicesAtOnce) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    Plug(kPair1);
    Plug(kPair2);
    ASSERT_TRUE(listener.WaitFor({Plus(kPair1), Plus(kPair2)}));
    Unplug(kPair1);
    Unplug(kPair2);
    ASSERT_TRUE(listener.WaitFor({Minus(kPair1), Minus(kPair2)}));
}

TEST_F(Discovery, AStoppedListenerHearsNothingMore) {
    SDKInit();
    RecordingListener stopped;
    RecordingListener other;
    stopped.StartListening();
    other.StartListening();
    ASSERT_TRUE(stopped.WaitFor({Plus(kFirst)}));
    ASSERT_TRUE(other.WaitFor({Plus(kFirst)}));
    stopped.StopListening();
    Plug(kPlugged);
    ASSERT_TRUE(other.WaitFor({Plus(kPlugged)}));
    Unplug(kPlugged);
    ASSERT_TRUE(other.WaitFor({Minus(kPlugged)}));
    EXPECT_FALSE(stopped.Has(Plus(kPlugged)));
    EXPECT_FALSE(stopped.Has(Minus(kPlugged)));
}

// A listener that throws, during the replay as during delivery, stops neither the poll
// thread nor the others; one that stops inside its own callback hears nothing more.
TEST_F(Discovery, ListenersThatThrowOrStopInTheirCallbacks) {
    SDKInit();
    RecordingListener thrower;
    RecordingListener stopper;      // stops on a delivered arrival
    RecordingListener replayStopper; // stops while it is told of the connected devices
    RecordingListener other;
    thrower.throwOnConnect = true;
    stopper.stopOn = kPlugged;
    replayStopper.stopOn = kFirst;
    thrower.StartListening();
    stopper.StartListening();
    replayStopper.StartListening();
    other.StartListening();
    ASSERT_TRUE(other.WaitFor({Plus(kFirst), Plus(kSecond)}));
    EXPECT_TRUE(thrower.Has(Plus(kFirst)));
    EXPECT_TRUE(thrower.Has(Plus(kSecond)));
    Plug(kPlugged);
    ASSERT_TRUE(other.WaitFor({Plus(kPlugged)}));
    EXPECT_TRUE(thrower.WaitFor({Plus(kPlugged)}));
    Unplug(kPlugged);
    ASSERT_TRUE(other.WaitFor({Minus(kPlugged)}));
    EXPECT_TRUE(thrower.WaitFor({Minus(kPlugged)}));
    EXPECT_EQ(stopper.Seen(), (std::vector<std::string>{Plus(kFirst), Plus(kSecond), Plus(kPlugged)}));
    EXPECT_EQ(replayStopper.Seen(), (std::vector<std::string>{Plus(kFirst), Plus(kSecond)}));
    EXPECT_TRUE(CDevicePollThread::Instance()->isRunning());
}

// Listeners start and stop on other threads, before, during and after their replay, while a
// device arrives and leaves: the steady listener hears each arrival and removal once, in
// order, and nothing deadlocks.
TEST_F(Discovery, ListenersComeAndGoOnOtherThreadsWhileADeviceArrivesAndLeaves) {
    SDKInit();
    RecordingListener steady;
    steady.StartListening();
    std::atomic<bool> done{false};
    std::vector<std::thread> churn;
    for (unsigned t = 0; t < 3; ++t) {
        churn.emplace_back([&done, t] {
            for (unsigned round = 0; !done; ++round) {
                RecordingListener passing;
                passing.StartListening();
                unsigned long cycle = CDevicePollThread::Instance()->Cycles();
                unsigned long cycles = (t + round) % 3; // stops before, at or after its turn
                WaitFor([&] { return CDevicePollThread::Instance()->Cycles() >= cycle + cycles; });
            }
        });
    }
    const int kRounds = 3;
    for (int round = 1; round <= kRounds; ++round) {
        Plug(kPair1);
        EXPECT_TRUE(WaitFor([&] { return steady.Count(Plus(kPair1)) == round; }));
        Unplug(kPair1);
        EXPECT_TRUE(WaitFor([&] { return steady.Count(Minus(kPair1)) == round; }));
    }
    done = true;
    for (std::thread& thread : churn)
        thread.join();
    std::vector<std::string> order;
    for (const std::string& entry : steady.Seen())
        if (entry.substr(1) == kPair1)
            order.push_back(entry);
    std::vector<std::string> expected;
    for (int round = 0; round < kRounds; ++round) {
        expected.push_back(Plus(kPair1));
        expected.push_back(Minus(kPair1));
    }
    EXPECT_EQ(order, expected);
}

CDeviceImpl* DeviceObject(const char* serial) {
    CSDKDevice device;
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    CPKTSDK::Instance()->GetDevice(device, descriptor);
    return device.device();
}

// Waits until the listener has heard the device arrive: its device object, or null when it
// never came.
CDeviceImpl* HeardOf(RecordingListener& listener, const char* serial) {
    if (!listener.WaitFor({Plus(serial)}))
        return nullptr;
    return DeviceObject(serial);
}

CDeviceImpl* PlugAndWait(RecordingListener& listener, const char* serial) {
    Plug(serial);
    return HeardOf(listener, serial);
}

// On 2000 and XP the HID interface arrives beside the volume. With direct access (which
// these tests have) the interface takes no command, so it is not identified, and the
// device's record keeps its volume: commands through the device object work once every
// notification has been dealt with. Shut-down ends every thread that start-up started, and
// after the next start-up it all works again.
TEST_F(Discovery, AHidInterfaceLeavesTheVolumesRecordAlone) {
    if (!COSPlatform::Instance()->IsNTFamily())
        GTEST_SKIP() << "no HID interfaces on this system";
    SDKFini();
    std::set<DWORD> quiet = ThreadsOfThisProcess();
    for (int startUp = 1; startUp <= 2; ++startUp) { // no SCOPED_TRACE: its watcher is a thread
        SDKInit();
        {
            RecordingListener listener;
            listener.StartListening();
            testsupport::LogCapture log;
            Plug(kHid);
            ASSERT_TRUE(listener.WaitFor({Plus(kHid)})) << log.Text();
            ASSERT_TRUE(WaitFor([&] { return log.Contains("HID arrival - "); }));
            ASSERT_TRUE(WaitFor(
                [] { return CDevicePollThread::Instance()->Implementation()->QueuedCount() == 0; }));
            CDeviceImpl* device = DeviceObject(kHid);
            ASSERT_NE(device, nullptr);
            EXPECT_NE(device->Descriptor().GetKind(), DeviceKind::kHid);
            std::uint32_t flags = 1;
            EXPECT_EQ(device->GetConfigFlags(flags), 0) << startUp;
            bool locked = true;
            EXPECT_EQ(device->IsConfigurationLocked(locked), 0) << startUp;
            Unplug(kHid);
            ASSERT_TRUE(listener.WaitFor({Minus(kHid)}));
        }
        SDKFini();
        std::set<DWORD> now = ThreadsOfThisProcess();
        std::vector<DWORD> left;
        std::set_difference(now.begin(), now.end(), quiet.begin(), quiet.end(),
                            std::back_inserter(left));
        EXPECT_TRUE(left.empty()) << left.size() << " threads left after shut-down " << startUp;
    }
}

// The device leaves in the middle of a command: the command fails, the listeners hear of the
// removal, the device object answers as a disconnected one, and it comes back on a plug.
TEST_F(Discovery, ARemovalDuringACommand) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = PlugAndWait(listener, kGone);
    ASSERT_NE(device, nullptr);
    AddFault(kGone, "kind=gone v=0x360");
    std::uint32_t flags = 0;
    EXPECT_EQ(device->GetConfigFlags(flags), 3);
    EXPECT_TRUE(Received(kGone, "-> GONE"));
    ASSERT_TRUE(listener.WaitFor({Minus(kGone)}));
    EXPECT_FALSE(Connected(kGone));
    EXPECT_EQ(device->GetConfigFlags(flags), 9);
    EXPECT_EQ(device->Descriptor().GetDriveLetters(), 0u);
    Plug(kGone);
    ASSERT_TRUE(WaitFor([] { return Connected(kGone); }));
    EXPECT_EQ(DeviceObject(kGone), device);
    EXPECT_EQ(device->GetConfigFlags(flags), 0);
    Unplug(kGone);
    EXPECT_TRUE(WaitFor([&] { return listener.Count(Minus(kGone)) == 2; }));
}

// Windows 98 SE, 2000 from Service Pack 3, XP and Me follow a device's re-enumeration
// themselves (the tests always have direct access).
bool FollowsReenumeration() {
    COSPlatform* system = COSPlatform::Instance();
    return system->IsReconnectCapable() || system->GetType() == COSPlatform::kWindowsMe;
}

// A reconnection's time-out is a real bound on the poll thread's work: the clock runs only a
// little faster while one is under way.
class SlowerClock {
public:
    SlowerClock() : m_speed(platform::ClockSpeed()) { platform::SetClockSpeed(4); }
    ~SlowerClock() { platform::SetClockSpeed(m_speed); }

private:
    unsigned m_speed;
};

// Where the system does not follow a re-enumeration itself, the listeners see the device
// return as a reconnection and never see it leave; elsewhere nothing needs to be done.
TEST_F(Reconnection, DetachAndAttachLooksLikeOneDevice) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = PlugAndWait(listener, kReattach);
    ASSERT_NE(device, nullptr);
    {
        SlowerClock clock;
        EXPECT_TRUE(TransparentDetachAttach(device, nullptr));
    }
    EXPECT_TRUE(Connected(kReattach));
    EXPECT_FALSE(APopupIsOpen()); // the pop-ups of the departure and of the return
    EXPECT_FALSE(listener.Has(Minus(kReattach)));
    EXPECT_NE(device->Descriptor().GetDriveLetters(), 0u);
    Unplug(kReattach);
    ASSERT_TRUE(listener.WaitFor({Minus(kReattach)}));
}

// A request that sees its device arrive without the removal before it (a removal the system
// never reported): the wait runs out, but the device is back, so nobody hears it is gone.
class ArrivalWithoutRemoval : public CTransparentReconnect {
public:
    explicit ArrivalWithoutRemoval(CDeviceImpl* device)
        : CTransparentReconnect(device, 1, false, true, nullptr) {}

protected:
    bool execImpl() override {
        CTransparentReconnectionsManager::Instance()->DeviceConnected(Device()->Descriptor());
        return true;
    }
};

// Hears a removal, and stops listening there.
class StopsOnRemoval : public CDeviceListener {
public:
    ~StopsOnRemoval() override { StopListening(); }
    void DeviceConnected(CSDKDevice&) override {}
    void DeviceDisconnected(CSDKDevice&) override {
        onPollThread = CDevicePollThread::IsCurrentThread();
        removals++;
        StopListening();
    }
    std::atomic<bool> onPollThread{false};
    std::atomic<int> removals{0};
};

// A device sent away that never comes back is reported gone, once, to the listeners on the
// poll thread (a listener may stop listening there); where the system follows the
// re-enumeration itself, nothing is sent.
TEST_F(Reconnection, ADeviceThatNeverReturnsIsReportedGoneOnce) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    StopsOnRemoval stopper;
    stopper.StartListening();
    CDeviceImpl* device = PlugAndWait(listener, kNoReturn);
    ASSERT_NE(device, nullptr);
    AddFault(kNoReturn, "kind=noreturn");
    if (FollowsReenumeration()) {
        EXPECT_TRUE(TransparentDetachAttach(device, nullptr));
        EXPECT_FALSE(Received(kNoReturn, "v=0x0048"));
        EXPECT_TRUE(Connected(kNoReturn));
        GTEST_SKIP() << "this system follows the re-enumeration itself";
    }
    {
        SlowerClock clock;
        EXPECT_FALSE(TransparentDetachAttach(device, nullptr));
    }
    EXPECT_TRUE(Received(kNoReturn, "v=0x0048"));
    ASSERT_TRUE(listener.WaitFor({Minus(kNoReturn)}));
    EXPECT_FALSE(Connected(kNoReturn));
    EXPECT_EQ(listener.Count(Minus(kNoReturn)), 1);
    ASSERT_TRUE(WaitFor([&] { return stopper.removals > 0; }));
    EXPECT_TRUE(stopper.onPollThread);
    EXPECT_EQ(stopper.removals, 1);
}

// What a client of an asynchronous reconnection hears, and on which thread.
class RecordingCallback : public COperationCallback {
public:
    void progress(int) override {}
    void opDone() override {}
    void opError(int, const char*) override {}
    void reconnectionDone() override { Record(0, ""); }
    void reconnectionError(int code, const char* text) override { Record(code, text); }

    bool WaitForAnswer() { return ::WaitFor([this] { return answered.load(); }); }
    std::atomic<bool> answered{false};
    std::atomic<int> code{-1};
    std::string text;
    std::atomic<bool> onCallersThread{false};
    DWORD caller = ::GetCurrentThreadId();

private:
    void Record(int result, const char* message) {
        text = message;
        code = result;
        onCallersThread = ::GetCurrentThreadId() == caller;
        answered = true;
    }
};

// The callback of an asynchronous reconnection hears, on a thread of its own: done when
// nothing was needed or the device came back, 3 when the command could not be sent, 9 with
// the failure text when the device never came back.
TEST_F(Reconnection, TheCallbackHearsHowTheReconnectionEnded) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    Plug(kCalledBack);
    ASSERT_TRUE(listener.WaitFor({Plus(kCalledBack)}));
    bool needed = !FollowsReenumeration();
    struct Case {
        const char* name;
        const char* fault; // none: ""
        int code;          // where the reconnection is needed
        const char* text;
    };
    const Case cases[] = {
        {"back", "", 0, ""},
        {"not sent", "kind=fail v=0x48", 3, "Device didn't reconnect after detaching"},
        {"never back", "kind=noreturn", 9, "Device didn't reconnect after detaching"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceImpl* device = DeviceObject(kCalledBack);
        ASSERT_NE(device, nullptr);
        if (*c.fault)
            AddFault(kCalledBack, c.fault);
        RecordingCallback callback;
        {
            SlowerClock clock;
            ASSERT_TRUE(TransparentDetachAttach(device, &callback));
            ASSERT_TRUE(callback.WaitForAnswer());
        }
        EXPECT_EQ(callback.code, needed ? c.code : 0);
        EXPECT_EQ(callback.text, needed ? c.text : "");
        EXPECT_FALSE(callback.onCallersThread);
    }
    if (needed) {
        EXPECT_TRUE(listener.WaitFor({Minus(kCalledBack)}));
    }
}

// A request that waits, without sending anything, until the test lets it go.
class HeldRequest : public CTransparentReconnect {
public:
    HeldRequest(CDeviceImpl* device, COperationCallback* callback)
        : CTransparentReconnect(device, 1, false, false, callback) {}
    static CEvent started;
    static CEvent release;

protected:
    bool execImpl() override {
        started.Set();
        release.WaitFor(600000);
        return false;
    }
};
CEvent HeldRequest::started{true, false, nullptr};
CEvent HeldRequest::release{true, false, nullptr};

// A second reconnection of a device whose first is under way is refused, and the first goes
// on to its end.
TEST_F(Reconnection, ASecondRegistrationForTheSameSerialIsRefused) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = HeardOf(listener, kFirst);
    ASSERT_NE(device, nullptr);
    CTransparentReconnectionsManager* manager = CTransparentReconnectionsManager::Instance();
    RecordingCallback first;
    HeldRequest::started.Reset();
    HeldRequest::release.Reset();
    ASSERT_TRUE(manager->Register(std::make_unique<HeldRequest>(device, &first), kFirst, false));
    ASSERT_TRUE(HeldRequest::started.WaitFor(600000));
    RecordingCallback second;
    EXPECT_FALSE(manager->Register(std::make_unique<HeldRequest>(device, &second), kFirst, false));
    EXPECT_TRUE(manager->isRegistered(kFirst));
    HeldRequest::release.Set();
    ASSERT_TRUE(first.WaitForAnswer());
    EXPECT_EQ(first.code, CTransparentReconnect::kNotSent);
    EXPECT_FALSE(second.answered);
    EXPECT_FALSE(manager->isRegistered(kFirst));
}

// An arrival of the device that is tested ready only after the request's wait ran out.
class LateReturn : public CDeviceEventConnect {
public:
    LateReturn(const CDeviceDescriptor& descriptor, std::atomic<bool>& waitRanOut)
        : m_waitRanOut(&waitRanOut) {
        GetDescriptor() = descriptor;
    }
    bool TestReady() override { return m_waitRanOut->load(); }
    bool IsSameDevice(const CDeviceEvent&) override { return false; }
    std::unique_ptr<CDeviceEvent> Clone() const override {
        return std::make_unique<LateReturn>(*this);
    }

private:
    std::atomic<bool>* m_waitRanOut;
};

// Sends nothing; its device's return is already on its way to the poll thread.
class ReturnsLate : public CTransparentReconnect {
public:
    ReturnsLate(CDeviceImpl* device, COperationCallback* callback, std::atomic<bool>& waitRanOut)
        : CTransparentReconnect(device, 1, false, true, callback), m_waitRanOut(waitRanOut) {}

protected:
    bool execImpl() override {
        return CDevicePollThread::Instance()->QueueEvent(
            LateReturn(Device()->Descriptor(), m_waitRanOut));
    }

private:
    std::atomic<bool>& m_waitRanOut;
};

class WaitRanOut : public RecordingCallback {
public:
    void reconnectionError(int code, const char* text) override {
        RecordingCallback::reconnectionError(code, text);
        ranOut = true;
    }
    std::atomic<bool> ranOut{false};
};

// A device whose return the poll thread handles just after the reconnection's wait ran out
// is back, not gone: the reconnection concludes on the poll thread, after the events queued
// before its end.
TEST_F(Reconnection, AReturnHandledJustAfterTheWaitRanOutIsNoRemoval) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = HeardOf(listener, kSecond);
    ASSERT_NE(device, nullptr);
    WaitRanOut callback;
    CTransparentReconnectionsManager* manager = CTransparentReconnectionsManager::Instance();
    ASSERT_TRUE(manager->Register(
        std::make_unique<ReturnsLate>(device, &callback, callback.ranOut), kSecond, false));
    ASSERT_TRUE(callback.WaitForAnswer());
    EXPECT_EQ(callback.code, CTransparentReconnect::kTimedOut);
    ASSERT_TRUE(listener.WaitFor({"=" + std::string(kSecond)}));
    ASSERT_TRUE(WaitFor([&] { return !manager->isRegistered(kSecond); }));
    EXPECT_TRUE(Connected(kSecond));
    EXPECT_FALSE(listener.Has(Minus(kSecond)));
}

// Shut-down waits for a reconnection under way: its client has heard how it ended before
// the device objects go.
TEST_F(Reconnection, ShutDownWaitsForAReconnectionUnderWay) {
    if (FollowsReenumeration())
        GTEST_SKIP() << "this system follows the re-enumeration itself";
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = PlugAndWait(listener, kAway);
    ASSERT_NE(device, nullptr);
    AddFault(kAway, "kind=noreturn");
    RecordingCallback callback;
    {
        SlowerClock clock;
        ASSERT_TRUE(TransparentDetachAttach(device, &callback));
        SDKFini();
    }
    EXPECT_TRUE(callback.answered);
    EXPECT_EQ(callback.code, 9);
}

TEST_F(Reconnection, ADeviceSeenArrivingIsNotReportedGoneWhenTheWaitRunsOut) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    CDeviceImpl* device = HeardOf(listener, kFirst);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(CTransparentReconnectionsManager::Instance()->Register(
        std::make_unique<ArrivalWithoutRemoval>(device), kFirst, true));
    EXPECT_TRUE(Connected(kFirst));
    EXPECT_FALSE(listener.Has(Minus(kFirst)));
}

// A swap to disk, from a device shown as its CD-ROM alone and from one shown with both
// volumes: where the system needs the reconnection, the call returns only once the removable
// disk has arrived (the record then holds the disk and no other letter), and the listeners
// see the device return, never leave.
TEST_F(Reconnection, SwapToDiskWaitsForTheRemovableDisk) {
    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    // Windows 98 first edition shows a new device as its CD-ROM volume alone, never with its
    // disk beside it.
    std::vector<const char*> serials = {kSwap};
    if (COSPlatform::Instance()->GetType() != COSPlatform::kWindows98)
        serials.push_back(kSwapBoth);
    for (const char* serial : serials) {
        SCOPED_TRACE(serial);
        Plug(serial);
        std::vector<std::string> announced = {Plus(serial)};
        if (serial == kSwapBoth)
            announced.push_back("=" + std::string(serial)); // its second volume
        ASSERT_TRUE(listener.WaitFor(announced));
        CDeviceImpl* device = DeviceObject(serial);
        ASSERT_NE(device, nullptr);
        bool needed = !FollowsReenumeration() && device->Descriptor().GetKind() != DeviceKind::kDisk;
        {
            SlowerClock clock;
            EXPECT_TRUE(TransparentSwapToDisk(device, nullptr));
        }
        EXPECT_EQ(Received(serial, "v=0x0306"), needed);
        if (needed) {
            CDeviceDescriptor record = device->Descriptor();
            EXPECT_EQ(record.GetKind(), DeviceKind::kDisk);
            EXPECT_EQ(record.GetDriveLetters(), BusLetters(serial));
            EXPECT_FALSE(APopupIsOpen());
            EXPECT_TRUE(listener.WaitFor({"=" + std::string(serial)}));
        }
        EXPECT_TRUE(Connected(serial));
        EXPECT_FALSE(listener.Has(Minus(serial)));
        Unplug(serial);
        ASSERT_TRUE(listener.WaitFor({Minus(serial)}));
    }
}

// A listener that does not stop in its own destructor is still listening while it is
// destroyed: the base destructor says so.
class CarelessListener : public CDeviceListener {
public:
    void DeviceConnected(CSDKDevice&) override { ++connected; }
    void DeviceDisconnected(CSDKDevice&) override {}
    std::atomic<int> connected{0};
};

TEST_F(Discovery, AListenerDestroyedWhileListeningIsLoggedAsAnError) {
    SDKInit();
    const char kError[] = "destroyed while listening";
    {
        testsupport::LogCapture log;
        { RecordingListener careful; careful.StartListening(); }
        EXPECT_FALSE(log.Contains(kError));
    }
    {
        testsupport::LogCapture log;
        ASSERT_TRUE(WaitFor([] { return Connected(kFirst) && Connected(kSecond); }));
        {
            CarelessListener careless;
            careless.StartListening();
            // Told of both devices before it goes: its own destructor leaves it listening,
            // so a replay still under way would call an object half destroyed.
            ASSERT_TRUE(WaitFor([&] { return careless.connected.load() == 2; }));
        }
        EXPECT_TRUE(log.Contains(kError));
    }
}

// Every notification gets the next number, whatever its device and kind, and a listed window
// receives the message with it.
TEST_F(Discovery, TheWindowNotifierNumbersEveryNotification) {
    SDKInit();
    HWND window = ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    CDeviceWindowNotifier* notifier = CDeviceWindowNotifier::Instance();
    // The library's own events (one left over from an earlier scenario) would take numbers
    // too: the notifier hears none while the test numbers its own, and listens again after.
    notifier->StopListening();
    struct ListenAgain {
        CDeviceWindowNotifier* notifier;
        ~ListenAgain() { notifier->StartListening(); }
    } listenAgain{notifier};
    notifier->AddWindow(window);
    CSDKDevice first;
    first.assign(DeviceObject(kFirst));
    CSDKDevice second;
    second.assign(DeviceObject(kSecond));
    WPARAM before = notifier->Notifications();
    notifier->Post(CDeviceWindowNotifier::kConnected, first);
    notifier->Post(CDeviceWindowNotifier::kDisconnected, first);
    notifier->Post(CDeviceWindowNotifier::kReconnected, second);
    notifier->RemoveWindow(window);
    notifier->Post(CDeviceWindowNotifier::kConnected, second); // numbered, posted to nobody
    EXPECT_EQ(notifier->Notifications(), before + 4);
    std::vector<std::pair<UINT, WPARAM>> received;
    MSG message;
    while (::PeekMessageA(&message, window, CDeviceWindowNotifier::kConnected,
                          CDeviceWindowNotifier::kReconnected, PM_REMOVE))
        received.emplace_back(message.message, message.wParam);
    ::DestroyWindow(window);
    EXPECT_EQ(received, (std::vector<std::pair<UINT, WPARAM>>{
                            {CDeviceWindowNotifier::kConnected, before + 1},
                            {CDeviceWindowNotifier::kDisconnected, before + 2},
                            {CDeviceWindowNotifier::kReconnected, before + 3}}));
}

TEST_F(Discovery, ShutDownLeavesNoThreadOrWindowAndStartUpWorksAgain) {
    SDKInit();
    ASSERT_TRUE(WaitFor([] { return Connected(kFirst); }));
    SDKFini();
    WNDCLASSA windowClass;
    EXPECT_FALSE(CDevicePollThread::Instance()->isRunning());
    EXPECT_EQ(::FindWindowA(CDevicePollWinHID::kClassName, nullptr), nullptr);
    EXPECT_FALSE(::GetClassInfoA(nullptr, CDevicePollWinHID::kClassName, &windowClass));
    EXPECT_EQ(CPKTSDK::Instance()->ConnectedCount(), 0u);

    SDKInit();
    RecordingListener listener;
    listener.StartListening();
    ASSERT_TRUE(listener.WaitFor({Plus(kFirst), Plus(kSecond)}));
    EXPECT_NE(::FindWindowA(CDevicePollWinHID::kClassName, nullptr), nullptr);
}

} // namespace
