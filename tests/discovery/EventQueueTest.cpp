// The poller's queue and the listeners' registration, with events of the test's own.
#include "source/devices/DeviceEvent.h"
#include "source/devices/DeviceEventWin.h"
#include "source/devices/DevicePollImpl.h"

#include <gtest/gtest.h>

#include <stdexcept>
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

template <class Base> class FakeEvent : public Base {
public:
    FakeEvent(Outcome& outcome, const char* name, std::uint32_t letters, const char* path = "")
        : m_outcome(&outcome), m_name(name) {
        this->GetDescriptor().SetDriveLetters(letters);
        if (*path)
            this->GetDescriptor().SetPath(path, DeviceKind::kDevice, -1);
    }
    bool TestReady() override {
        if (throws)
            throw std::runtime_error("readiness test broke down");
        return ready;
    }
    void Dispatch(CDevicePollImpl&) override {
        m_outcome->dispatched.push_back(m_name + ":" + std::to_string(this->GetRepeatCount()));
    }
    bool IsSameDevice(const CDeviceEvent& other) override {
        return IsSameWindowsDevice(this->GetDescriptor(), other.GetDescriptor());
    }
    std::unique_ptr<CDeviceEvent> Clone() const override {
        return std::make_unique<FakeEvent>(*this);
    }
    bool ready = true;
    bool throws = false;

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

// Events of opposite direction stay apart and keep their order; a new event merges only into
// the latest queued event of its device, never past one of the other direction.
TEST(EventQueue, ArrivalsAndRemovalsNeverMerge) {
    struct Case {
        const char* name;
        const char* sequence; // '+' an arrival, '-' a removal, all of drive F:
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"removals after an arrival", "+--", {"arrive:0", "leave:1"}},
        {"an arrival after removals", "--+", {"leave:1", "arrive:0"}},
        {"an arrival after a removal after an arrival", "+-+", {"arrive:0", "leave:0", "arrive:0"}},
        {"a removal after an arrival after a removal", "-+-", {"leave:0", "arrive:0", "leave:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        QueueOnly poller;
        for (const char* step = c.sequence; *step; ++step) {
            if (*step == '+')
                poller.RegisterEvent(Arrival(outcome, "arrive", kDriveF));
            else
                poller.RegisterEvent(Removal(outcome, "leave", kDriveF));
        }
        EXPECT_EQ(poller.QueuedCount(), c.expected.size());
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

// A readiness test that throws holds up no event behind it: it counts as one test that
// found the device not ready, and the event is dropped once its tests are used.
TEST(EventQueue, AReadinessTestThatThrowsIsATestThatFoundTheDeviceNotReady) {
    Outcome outcome;
    QueueOnly poller;
    Arrival broken(outcome, "F", kDriveF);
    broken.throws = true;
    poller.RegisterEvent(broken);
    poller.RegisterEvent(Arrival(outcome, "G", kDriveG));
    poller.Process();
    EXPECT_EQ(outcome.dispatched, (std::vector<std::string>{"G:0"}));
    EXPECT_EQ(poller.QueuedCount(), 1u);
    for (int cycle = 2; cycle <= CDeviceEvent::kMaxTests; ++cycle)
        poller.Process();
    EXPECT_EQ(poller.QueuedCount(), 0u);
    EXPECT_EQ(outcome.dispatched.size(), 1u);
}

// What a connection event finds out about its device, set by the test.
struct Findings {
    int validation = 0;
    bool marker = false;
    bool directAccess = true;
    bool markerWritten = false;
};

class ScriptedConnect : public CDeviceEventConnectWin {
public:
    ScriptedConnect(int multiplier, int kind, Findings& findings, Outcome& outcome)
        : CDeviceEventConnectWin(multiplier), m_findings(&findings), m_outcome(&outcome) {
        GetDescriptor().SetKind(kind);
        GetDescriptor().SetDriveLetters(kDriveF);
    }
    void Dispatch(CDevicePollImpl&) override { m_outcome->dispatched.push_back("ready"); }
    std::unique_ptr<CDeviceEvent> Clone() const override {
        return std::make_unique<ScriptedConnect>(*this);
    }

protected:
    int Validate(CDeviceDescriptor&) override { return m_findings->validation; }
    bool IsKnown(const CDeviceDescriptor&) override { return m_findings->marker; }
    void Remember(const CDeviceDescriptor&) override { m_findings->markerWritten = true; }
    bool HasDirectAccess() override { return m_findings->directAccess; }

private:
    Findings* m_findings;
    Outcome* m_outcome;
};

// One readiness test of a fresh event: a device that validates is ready when it is known,
// when its quiet window has passed, or when it was announced often enough; a device of
// another family (answer 1) is dropped in the same cycle, one that cannot be reached yet
// (answer 2) waits for the next.
TEST(ConnectReadiness, TheDecisionOfOneTest) {
    constexpr int kXP = 8;      // a window of 12 s for a removable disk, 6 s for a CD-ROM
    constexpr int kNoWindow = 0; // Windows 98: the window has always passed
    struct Case {
        const char* name;
        int validation;
        bool marker;
        int multiplier;
        unsigned repeats;
        bool directAccess;
        int kind;
        bool ready;
        bool kept;
        bool markerWritten;
    };
    const Case cases[] = {
        {"known", 0, true, kXP, 0, true, DeviceKind::kDisk, true, false, false},
        {"new, window running", 0, false, kXP, 0, true, DeviceKind::kDisk, false, true, false},
        {"new, window passed", 0, false, kNoWindow, 0, true, DeviceKind::kDisk, true, false, true},
        {"new, repeats reached", 0, false, kXP, 4, true, DeviceKind::kDisk, true, false, true},
        {"new, one repeat short", 0, false, kXP, 3, true, DeviceKind::kDisk, false, true, false},
        {"new CD-ROM, repeats reached", 0, false, kXP, 2, true, DeviceKind::kCdrom, true, false,
         true},
        {"another family", 1, true, kXP, 0, true, DeviceKind::kDisk, false, false, false},
        {"not reachable yet", 2, true, kXP, 0, true, DeviceKind::kDisk, false, true, false},
        {"disk without direct access", 0, false, kXP, 0, false, DeviceKind::kDisk, true, false,
         false},
        {"CD-ROM without direct access", 0, false, kXP, 0, false, DeviceKind::kCdrom, false, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Findings findings;
        findings.validation = c.validation;
        findings.marker = c.marker;
        findings.directAccess = c.directAccess;
        Outcome outcome;
        QueueOnly poller;
        ScriptedConnect event(c.multiplier, c.kind, findings, outcome);
        poller.RegisterEvent(event);
        for (unsigned repeat = 0; repeat < c.repeats; ++repeat)
            poller.RegisterEvent(ScriptedConnect(c.multiplier, c.kind, findings, outcome));
        poller.Process();
        EXPECT_EQ(outcome.dispatched.size(), c.ready ? 1u : 0u);
        EXPECT_EQ(poller.QueuedCount(), c.kept ? 1u : 0u);
        EXPECT_EQ(findings.markerWritten, c.markerWritten);
    }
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
