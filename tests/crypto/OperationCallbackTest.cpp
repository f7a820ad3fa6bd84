/*
 * Tests the callback wrappers CSafeCallback and CProgressRange by putting a RecordingClient behind
 * them and comparing the calls that reach it. CallEverything makes one call of each kind, and
 * kEveryCall is the record those calls must leave, so the two have to change together. The range
 * tests look mostly at the progress numbers, which the client keeps a second time as integers.
 */
#include "source/apibase/OperationCallback.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every call; throws from each one when asked to.
class RecordingClient : public COperationCallback {
public:
    explicit RecordingClient(bool throws = false) : m_throws(throws) {}

    void progress(int value) override { record("progress " + std::to_string(value)); }
    void opDone() override { record("opDone"); }
    void opError(int code, const char* text) override {
        record("opError " + std::to_string(code) + " " + text);
    }
    void reconnectionDone() override { record("reconnectionDone"); }
    void reconnectionError(int code, const char* text) override {
        record("reconnectionError " + std::to_string(code) + " " + text);
    }

    std::vector<std::string> calls;
    std::vector<int> progressValues;

private:
    void record(const std::string& call) {
        // Stored before the throw below, so a client that throws still shows which calls arrived.
        calls.push_back(call);
        if (call.rfind("progress ", 0) == 0) {
            // The nine characters of "progress " are skipped: "progress 48" gives 48.
            progressValues.push_back(std::stoi(call.substr(9)));
        }
        if (m_throws) {
            throw std::runtime_error("client failure");
        }
    }

    bool m_throws;
};

void CallEverything(COperationCallback& callback) {
    callback.progress(42);
    callback.opDone();
    callback.opError(39, "");
    callback.reconnectionDone();
    callback.reconnectionError(9, "Device didn't reconnect after detaching");
}

// The empty error text leaves "opError 39 " with its trailing blank.
const std::vector<std::string> kEveryCall = {
    "progress 42", "opDone", "opError 39 ", "reconnectionDone",
    "reconnectionError 9 Device didn't reconnect after detaching"};

TEST(SafeCallback, ForwardsEveryCallWithItsArguments) {
    RecordingClient client;
    CSafeCallback safe(&client);
    CallEverything(safe);
    EXPECT_EQ(client.calls, kEveryCall);
}

TEST(SafeCallback, IgnoresAMissingClient) {
    CSafeCallback safe(nullptr);
    EXPECT_NO_THROW(CallEverything(safe));
}

TEST(SafeCallback, SwallowsWhatTheClientThrows) {
    RecordingClient client(true);
    CSafeCallback safe(&client);
    EXPECT_NO_THROW(CallEverything(safe));
    // The full list shows that forwarding goes on after the client has thrown: each later call
    // still arrives.
    EXPECT_EQ(client.calls, kEveryCall);

    // An int is no std::exception, so a wrapper that caught only that type would let this one out.
    struct ThrowsInt : RecordingClient {
        void opError(int, const char*) override { throw 7; }
    } other;
    CSafeCallback safeOther(&other);
    EXPECT_NO_THROW(safeOther.opError(3, "x"));
}

TEST(ProgressRange, MapsIncrementsIntoItsRange) {
    struct Case {
        int start;
        int end;
        std::vector<int> reports;
        std::vector<int> expected;
    };
    // Reports are increments, not positions. The expected values fit start + report * (end - start
    // - 1) / 100, each step cut to a whole number: in 0..100 the reports 25, 25, 50 add 24, 24 and
    // 49, giving 24, 48, 97. The end itself is not reached, so adjoining ranges such as 0..49 and
    // 50..100 do not overlap.
    const Case cases[] = {
        {0, 100, {100}, {99}},
        {0, 49, {100}, {48}},
        {50, 100, {100}, {99}},
        {0, 100, {1}, {0}},
        {0, 100, {2}, {1}},
        {0, 100, {25, 25, 50}, {24, 48, 97}},
        // Only the low 16 bits of a report count.
        {0, 100, {0x10000 | 50}, {49}},
        {0, 100, {0x7FFF0000}, {0}},
    };
    for (const Case& c : cases) {
        RecordingClient client;
        CProgressRange range(&client, c.start, c.end);
        for (int report : c.reports) {
            range.progress(report);
        }
        EXPECT_EQ(client.progressValues, c.expected) << c.start << ".." << c.end;
    }
}

// In 10..60 a report of 50 adds 24 and gives 34. The second one gives 34 again, not 58, because
// the error took the position back to 10; after opDone a report of 100 likewise gives 10 + 49 =
// 59.
TEST(ProgressRange, DoneAndErrorStartTheNextStepAtTheRangeStart) {
    RecordingClient client;
    CProgressRange range(&client, 10, 60);
    range.progress(50);
    range.opError(3, "failed");
    range.progress(50);
    range.opDone();
    range.progress(100);
    EXPECT_EQ(client.calls, (std::vector<std::string>{"progress 34", "opError 3 failed",
                                                      "progress 34", "opDone", "progress 59"}));
}

TEST(ProgressRange, AccumulatesWithoutAClientAndPassesReconnectionsOn) {
    // With no client there is nothing to read back, so this half checks just that no call throws.
    CProgressRange silent(nullptr, 0, 100);
    EXPECT_NO_THROW(CallEverything(silent));

    RecordingClient client;
    CProgressRange range(&client, 0, 100);
    range.reconnectionDone();
    range.reconnectionError(3, "gone");
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{"reconnectionDone", "reconnectionError 3 gone"}));
}

} // namespace
