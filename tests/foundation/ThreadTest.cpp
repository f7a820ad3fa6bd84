#include "source/base/Thread.h"

#include "platform/Clock.h"
#include "source/base/Logger.h"
#include "source/base/Runnable.h"
#include "tests/foundation/ChildProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Keeps every line the library logs, for the whole process.
class RecordingSink : public CLogSink {
public:
    // The static initialiser runs once, so the sink is registered once however many tests ask for
    // it. It is not deleted here, so the logger's pointer stays good until the process ends.
    static RecordingSink& Instance() {
        static RecordingSink* sink = [] {
            auto* created = new RecordingSink;
            CLogger::Instance()->AddSink("THREAD_TEST", created);
            return created;
        }();
        return *sink;
    }
    void Write(unsigned int, const char* text) override {
        // Workers log while a test searches the lines, so both sides take the mutex.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_lines.push_back(text);
    }
    // Matches part of a line, so whatever surrounds the text does not matter. Lines pile up across
    // tests, so the text looked for should belong to one test.
    bool Contains(const std::string& text) {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (const std::string& line : m_lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Counts its calls; each run keeps a handle on its own worker thread.
class TestThread : public CThread {
public:
    // The worker calls this class's overrides and uses its members, so it has to be stopped here,
    // before they are destroyed. The handles are closed after that because onStart writes them on
    // the worker.
    ~TestThread() override {
        stop();
        CloseWorkers();
    }

    std::atomic<int> starts{0};
    std::atomic<int> steps{0};
    std::atomic<int> stops{0};
    std::atomic<bool> throwOnStart{false};
    // Not guarded: set it before start, since the worker reads it in each step.
    std::function<void(TestThread&)> stepAction; // default: a short pause
    // A test that waits for a step of its second run resets this first, or the first run's signal
    // would satisfy the wait.
    CEvent stepped{true, false, nullptr};
    // Indexed by run number from 0, so one object has room for four starts.
    HANDLE workers[4] = {};

    // The zero timeout polls without waiting: true means the thread was already over when asked. A
    // run that stored no handle gives false.
    bool WorkerEnded(int run) const {
        return workers[run] && platform::WaitForSingleObject(workers[run], 0) == WAIT_OBJECT_0;
    }

protected:
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it, so it is
    // duplicated into a real one. SYNCHRONIZE is the right needed to wait on it.
    void onStart() override {
        int run = starts++;
        // A failed start has already used up its run number but leaves its slot null; the next
        // start stores its handle in workers[1].
        if (throwOnStart)
            throw std::runtime_error("start failed");
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                          &workers[run], SYNCHRONIZE, FALSE, 0);
    }
    void step() override {
        ++steps;
        // Set before the action runs, so a waiting test can go on while this step is still busy.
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
    // Read straight after start, so start may not return before onStart has run on the worker.
    EXPECT_EQ(thread.starts, 1);
    EXPECT_FALSE(thread.start()); // no second thread
    EXPECT_EQ(thread.starts, 1);
    ASSERT_TRUE(thread.stepped.Wait());

    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stops, 1);
    // Polled right after stop, so this holds only if stop waited for the system thread itself and
    // not just for a flag.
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
    // Arrives while the second worker is likely still in its 30 ms pause. A stop that waited on
    // the first run's finished thread would return too early and fail the poll of run 1 below.
    thread.stop();
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(thread.stops, 2);
    EXPECT_TRUE(thread.WorkerEnded(1));
}

TEST(Thread, ExceptionFromOnStartFailsTheStart) {
    TestThread thread;
    thread.throwOnStart = true;
    // The exception is thrown on the worker, yet the caller gets it as a false result. Neither
    // step nor onStop follows a failed onStart.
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

TEST(Thread, ExceptionFromStepEndsTheRunAndTheThreadStartsAgain) {
    RecordingSink& log = RecordingSink::Instance();
    TestThread thread;
    thread.stepAction = [](TestThread& self) {
        if (self.starts == 1)
            throw std::runtime_error("step broke down");
        platform::Sleep(1);
    };
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(WaitUntil([&] { return !thread.isRunning(); }));
    EXPECT_EQ(thread.steps, 1);
    // onStop runs once even though the step threw.
    EXPECT_EQ(thread.stops, 1);
    EXPECT_TRUE(log.Contains("CThread::step - exception: step broke down"));
    // isRunning can turn false before the system thread is gone; stop makes the poll below
    // reliable.
    thread.stop();
    EXPECT_TRUE(thread.WorkerEnded(0));

    thread.stepped.Reset();
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(thread.stepped.Wait());
    EXPECT_TRUE(thread.isRunning());
    thread.stop();
    EXPECT_EQ(thread.stops, 2);
    EXPECT_TRUE(thread.WorkerEnded(1));
}

// Signals when it has run and when it is deleted; run may throw.
class ThrowingRunnable : public CRunnable {
public:
    // Holds a reference, so the event has to outlive the runnable. The test ensures this by
    // waiting for the thread inside the event's scope.
    ThrowingRunnable(CEvent& deleted, bool throwKnown) : m_deleted(deleted), m_known(throwKnown) {}
    ~ThrowingRunnable() override { m_deleted.Set(); }
    void run() override {
        if (m_known)
            throw std::runtime_error("runnable broke down");
        // An int does not derive from std::exception, so it can be caught only by a handler for
        // int or for anything.
        throw 7;
    }

private:
    CEvent& m_deleted;
    bool m_known;
};

TEST(Runnable, ExceptionIsLoggedAndTheRunnableDeleted) {
    RecordingSink& log = RecordingSink::Instance();
    for (bool known : {true, false}) {
        CEvent deleted(true, false, nullptr);
        // The runnable passes to the thread procedure, which deletes it even when run throws; the
        // test does not delete it itself.
        HANDLE thread = ::CreateThread(nullptr, 0, &RunnableThreadProc,
                                       new ThrowingRunnable(deleted, known), 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(platform::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        // Starts at 1 so that a failed query cannot look like exit code 0.
        DWORD exitCode = 1;
        ::GetExitCodeThread(thread, &exitCode);
        ::CloseHandle(thread);
        EXPECT_EQ(exitCode, 0u);
        EXPECT_TRUE(deleted.Wait());
    }
    EXPECT_TRUE(log.Contains("RunnableThreadProc - exception: runnable broke down"));
    EXPECT_TRUE(log.Contains("RunnableThreadProc - unknown exception"));
}

struct Counted {
    void Touch() { ++touches; }
    int touches = 0;
};

TEST(Runnable, ACallbackRunnableCallsItsOperationOnlyWhenBothAreSet) {
    struct Case {
        bool object;
        bool operation;
        int touches;
    } cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}, {false, false, 0}};
    for (const Case& c : cases) {
        Counted counted;
        CCallbackRunnable<Counted> runnable(c.object ? &counted : nullptr,
                                            c.operation ? &Counted::Touch : nullptr);
        runnable.run();
        EXPECT_EQ(counted.touches, c.touches) << c.object << c.operation;
    }
}

TEST(Runnable, ACallbackRunnableRunsOnAThreadOfItsOwn) {
    struct Signal {
        void Set() {
            thread = ::GetCurrentThreadId();
            done.Set();
        }
        CEvent done{true, false, nullptr};
        DWORD thread = 0;
    } signal;
    ASSERT_TRUE(StartThread(new CCallbackRunnable<Signal>(&signal, &Signal::Set)));
    ASSERT_TRUE(signal.done.Wait());
    EXPECT_NE(signal.thread, ::GetCurrentThreadId());
}

} // namespace
