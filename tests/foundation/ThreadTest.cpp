#include "source/base/Thread.h"

#include "platform/Clock.h"
#include "tests/foundation/ChildProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Counts its calls; each run keeps a handle on its own worker thread.
class TestThread : public CThread {
public:
    ~TestThread() override {
        stop();
        CloseWorkers();
    }

    std::atomic<int> starts{0};
    std::atomic<int> steps{0};
    std::atomic<int> stops{0};
    std::atomic<bool> throwOnStart{false};
    std::function<void(TestThread&)> stepAction; // default: a short pause
    CEvent stepped{true, false, nullptr};
    HANDLE workers[4] = {};

    bool WorkerEnded(int run) const {
        return workers[run] && platform::WaitForSingleObject(workers[run], 0) == WAIT_OBJECT_0;
    }

protected:
    void onStart() override {
        int run = starts++;
        if (throwOnStart)
            throw std::runtime_error("start failed");
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                          &workers[run], SYNCHRONIZE, FALSE, 0);
    }
    void step() override {
        ++steps;
        stepped.Set();
        if (stepAction)
            stepAction(*this);
        else
            platform::Sleep(1);
    }
    void onStop() override { ++stops; }

private:
    void CloseWorkers() {
        for (HANDLE worker : workers)
            if (worker)
                ::CloseHandle(worker);
    }
};

TEST(Thread, LifeCycle) {
    TestThread thread;
    thread.stop(); // never started: returns at once
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stops, 0);

    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    EXPECT_EQ(thread.starts, 1);
    EXPECT_FALSE(thread.start()); // no second thread
    EXPECT_EQ(thread.starts, 1);
    ASSERT_TRUE(thread.stepped.Wait());

    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stops, 1);
    EXPECT_TRUE(thread.WorkerEnded(0));

    ASSERT_TRUE(thread.start()); // an idle thread starts again, on a new system thread
    EXPECT_EQ(thread.starts, 2);
    thread.stop();
    EXPECT_EQ(thread.stops, 2);
    EXPECT_TRUE(thread.WorkerEnded(1));
}

TEST(Thread, StopAfterARestartWaitsForTheNewWorker) {
    TestThread thread;
    thread.stepAction = [](TestThread& self) {
        if (self.starts == 1)
            self.requestStop(); // the first run ends itself
        else
            platform::Sleep(30); // the second run is busy when stop comes
    };
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(WaitUntil([&] { return !thread.isRunning(); }));
    EXPECT_EQ(thread.steps, 1);
    EXPECT_EQ(thread.stops, 1);
    thread.stop(); // already ended itself
    EXPECT_EQ(thread.stops, 1);

    thread.stepped.Reset();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.stepped.Wait());
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stops, 2);
    EXPECT_TRUE(thread.WorkerEnded(1));
}

TEST(Thread, ExceptionFromOnStartFailsTheStart) {
    TestThread thread;
    thread.throwOnStart = true;
    EXPECT_FALSE(thread.start());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.steps, 0);
    EXPECT_EQ(thread.stops, 0);

    thread.throwOnStart = false; // still idle, so it can start again
    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.isRunning());
    thread.stop();
    EXPECT_EQ(thread.stops, 1);
}

} // namespace
