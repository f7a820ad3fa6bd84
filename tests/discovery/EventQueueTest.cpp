// The poller's queue and the listeners' registration, with events of the test's own.
#include "source/devices/DeviceEvent.h"
#include "source/devices/DeviceEventWin.h"
#include "source/devices/DevicePollImpl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// These tests feed hand-made events to the poller's queue and check which ones merge, in what
// order they leave, and when an unready one is dropped. RegisterEvent puts an event in, Process
// runs one cycle, and a dispatched event writes its name and repeat count to the test's Outcome,
// so one string shows both order and merging. The last two tests leave the queue out and ask the
// Windows connect events directly for their readiness window and adapter path.
constexpr std::uint32_t kDriveF = 1u << 5;
constexpr std::uint32_t kDriveG = 1u << 6;

// Records what became of it instead of reaching the dispatcher.
struct Outcome {
    // Each entry is "name:repeats"; the count leaves out the first notification, so an event that
    // nothing merged into ends in 0.
    std::vector<std::string> dispatched;
};

// The base class sets the direction, so one fake serves for arrivals and removals alike.
template <class Base> class FakeEvent : public Base {
public:
    FakeEvent(Outcome& outcome, const char* name, std::uint32_t letters, const char* path = "")
        : m_outcome(&outcome), m_name(name) {
        this->GetDescriptor().SetDriveLetters(letters);
        // With an empty path SetPath is not called, which leaves the event without an interface
        // path to compare.
        if (*path)
            this->GetDescriptor().SetPath(path, DeviceKind::kDevice, -1);
    }
    bool TestReady() override { return ready; }
    void Dispatch(CDevicePollImpl&) override {
        m_outcome->dispatched.push_back(m_name + ":" + std::to_string(this->GetRepeatCount()));
    }
    bool IsSameDevice(const CDeviceEvent& other) override {
        return IsSameWindowsDevice(this->GetDescriptor(), other.GetDescriptor());
    }
    std::unique_ptr<CDeviceEvent> Clone() const override {
        // The copy carries the readiness flag and the Outcome pointer along, so a clone of a
        // temporary still reports to the test that made it.
        return std::make_unique<FakeEvent>(*this);
    }
    bool ready = true;

private:
    // Not owned and shared by all copies; the tests declare the Outcome before the poller so that
    // it outlives the queue.
    Outcome* m_outcome;
    std::string m_name;
};

using Arrival = FakeEvent<CDeviceEventConnect>;
using Removal = FakeEvent<CDeviceEventDisconnect>;

class QueueOnly : public CDevicePollImpl {
public:
    void pump() override {}
};

TEST(EventQueue, RepeatsOfOneDeviceMergeIntoOneEvent) {
    Outcome outcome;
    QueueOnly poller;
    // The first F is queued and the next two only raise its count, hence "F:2"; G has another
    // letter and gets its own entry.
    for (int n = 0; n < 3; ++n)
        poller.RegisterEvent(Arrival(outcome, "F", kDriveF));
    poller.RegisterEvent(Arrival(outcome, "G", kDriveG));
    EXPECT_EQ(poller.QueuedCount(), 2u);
    poller.Process();
    EXPECT_EQ(outcome.dispatched, (std::vector<std::string>{"F:2", "G:0"}));
    EXPECT_EQ(poller.QueuedCount(), 0u);
}

// Events of opposite direction stay apart and keep their order.
TEST(EventQueue, ArrivalsAndRemovalsNeverMerge) {
    struct Case {
        const char* name;
        bool arrivalFirst;
        std::vector<std::string> expected;
    };
    // The doubled removal shows that merging still works within one direction, while the arrival
    // with the same letter stays separate.
    const Case cases[] = {
        {"removal after arrival", true, {"arrive:0", "leave:1"}},
        {"arrival after removal", false, {"leave:1", "arrive:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        QueueOnly poller;
        if (c.arrivalFirst) {
            poller.RegisterEvent(Arrival(outcome, "arrive", kDriveF));
            poller.RegisterEvent(Removal(outcome, "leave", kDriveF));
            poller.RegisterEvent(Removal(outcome, "leave", kDriveF));
        } else {
            poller.RegisterEvent(Removal(outcome, "leave", kDriveF));
            poller.RegisterEvent(Removal(outcome, "leave", kDriveF));
            poller.RegisterEvent(Arrival(outcome, "arrive", kDriveF));
        }
        poller.Process();
        EXPECT_EQ(outcome.dispatched, c.expected);
    }
}

TEST(EventQueue, InterfaceEventsMergeOnlyWithEqualPaths) {
    Outcome outcome;
    QueueOnly poller;
    // With no drive letters, the path alone decides. The third event joins the first across the
    // "b" between them, giving "a:1" in the first one's place.
    poller.RegisterEvent(Removal(outcome, "a", 0, "\\\\?\\hid#a"));
    poller.RegisterEvent(Removal(outcome, "b", 0, "\\\\?\\hid#b"));
    poller.RegisterEvent(Removal(outcome, "a", 0, "\\\\?\\hid#a"));
    // Two events with neither letter nor path do not count as the same device, so both are
    // dispatched with 0 repeats.
    poller.RegisterEvent(Removal(outcome, "none", 0));
    poller.RegisterEvent(Removal(outcome, "none", 0));
    poller.Process();
    EXPECT_EQ(outcome.dispatched, (std::vector<std::string>{"a:1", "b:0", "none:0", "none:0"}));
}

TEST(EventQueue, AnUnreadyEventIsTestedUntilItsTestsAreUsed) {
    Outcome outcome;
    QueueOnly poller;
    Arrival never(outcome, "F", kDriveF);
    never.ready = false;
    poller.RegisterEvent(never);
    // This runs one cycle fewer than kMaxTests, so the event is still queued; the next Process
    // uses its last test and drops it undispatched.
    for (int cycle = 1; cycle < CDeviceEvent::kMaxTests; ++cycle)
        poller.Process();
    EXPECT_EQ(poller.QueuedCount(), 1u);
    poller.Process();
    EXPECT_EQ(poller.QueuedCount(), 0u);
    EXPECT_TRUE(outcome.dispatched.empty());
}

// The readiness window and its widening on the second merged notification.
TEST(ConnectReadiness, TheSecondRepeatWidensTheWindowTwentyfold) {
    struct Case {
        int kind;
        DWORD window;
        unsigned repeats;
    };
    const Case cases[] = {
        {DeviceKind::kCdrom, 6000, 2},
        {DeviceKind::kHid, 8000, 2},
        {DeviceKind::kDisk, 12000, 4},
        {DeviceKind::kDevice, 8, 4},
    };
    for (const Case& c : cases) {
        CDeviceEventConnectWin event(8);
        event.GetDescriptor().SetKind(c.kind);
        EXPECT_EQ(event.TimeWindow(), c.window);
        EXPECT_EQ(event.RequiredRepeats(), c.repeats);
        event.AddRepeat(event);
        EXPECT_EQ(event.TimeWindow(), c.window);
        // The widening happens once: for a CD-ROM the window goes from 6000 to 120000 here, and
        // the third repeat leaves it there.
        event.AddRepeat(event);
        EXPECT_EQ(event.TimeWindow(), c.window * 20);
        event.AddRepeat(event);
        EXPECT_EQ(event.TimeWindow(), c.window * 20);
    }
}

TEST(ConnectReadiness, AspiAddressesHaveThreeDigits) {
    // Six characters and the terminating null fill this buffer exactly.
    char path[7];
    CDeviceEventConnectWinMe::AdapterPath(1, path);
    EXPECT_STREQ(path, "000001");
    CDeviceEventConnectWinMe::AdapterPath(255, path);
    EXPECT_STREQ(path, "000255");
}

} // namespace
