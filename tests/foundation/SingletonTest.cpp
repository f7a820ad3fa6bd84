/*
 * Checks that singletons are built once, registered for destruction with a lifetime tracker, and
 * destroyed in the right order at exit. Trackers pile up for the life of the process, so the tests
 * here compare LifetimeTrackerCount() with its value at their start. The order of destruction
 * shows only when a process ends, so that test runs a role in a child and reads the file which the
 * dying objects wrote.
 */
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include "platform/Clock.h"
#include "source/base/Event.h"
#include "tests/foundation/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <thread>
#include <vector>

namespace {

// The constructor and destructor are private, so the base class must be a friend to create and
// destroy the object.
class PlainSingleton : public CSingleton<PlainSingleton, 7> {
    friend class CSingleton<PlainSingleton, 7>;
    PlainSingleton() { ++constructions; }
    ~PlainSingleton() = default;

public:
    static inline int constructions = 0;
};

TEST(Singleton, SecondAccessorCallReturnsTheSameObjectAndRegistersOnce) {
    unsigned int trackers = LifetimeTrackerCount();
    PlainSingleton* first = PlainSingleton::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LifetimeTrackerCount(), trackers + 1);
    EXPECT_EQ(PlainSingleton::Instance(), first);
    EXPECT_EQ(LifetimeTrackerCount(), trackers + 1);
    EXPECT_EQ(PlainSingleton::constructions, 1);
}

class FragileSingleton : public CSingleton<FragileSingleton, 3> {
    friend class CSingleton<FragileSingleton, 3>;
    // Counts living objects rather than constructions, so that an object built and then destroyed
    // again brings it back to 0.
    FragileSingleton() { ++alive; }
    ~FragileSingleton() { --alive; }

public:
    static inline int alive = 0;
};

TEST(Singleton, FailedTrackerRegistrationLeavesNoInstanceBehind) {
    unsigned int trackers = LifetimeTrackerCount();
    // Makes the next registration fail, and only that one: the later call to Instance() succeeds.
    FailLifetimeTrackerRegistrationsForTests(1);
    EXPECT_THROW(FragileSingleton::Instance(), std::bad_alloc);
    EXPECT_EQ(FragileSingleton::alive, 0);
    EXPECT_EQ(LifetimeTrackerCount(), trackers);

    // The next call builds and registers a fresh object.
    FragileSingleton* object = FragileSingleton::Instance();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(FragileSingleton::alive, 1);
    EXPECT_EQ(LifetimeTrackerCount(), trackers + 1);
    EXPECT_EQ(FragileSingleton::Instance(), object);
}

class LockedSingleton : public CSingleton<LockedSingleton, 0xFFFFFFFF, CCriticalSection> {
    friend class CSingleton<LockedSingleton, 0xFFFFFFFF, CCriticalSection>;
    LockedSingleton() {
        ++constructions;
        platform::Sleep(20); // a slow construction widens the race
    }
    ~LockedSingleton() = default;

public:
    static inline std::atomic<int> constructions{0};
};

TEST(Singleton, CreationLockBuildsOneObjectForThreadsThatRace) {
    unsigned int trackers = LifetimeTrackerCount();
    // Manual reset, so a single Set() releases all six threads together and they reach Instance()
    // at nearly the same time.
    CEvent go(true, false, nullptr);
    // Sized up front and never grown, because the threads hold references to its elements.
    std::vector<LockedSingleton*> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&go, &slot] {
            go.Wait();
            slot = LockedSingleton::Instance();
        });
    go.Set();
    for (auto& thread : threads)
        thread.join();
    for (LockedSingleton* object : seen)
        EXPECT_EQ(object, seen[0]);
    EXPECT_EQ(LockedSingleton::constructions, 1);
    EXPECT_EQ(LifetimeTrackerCount(), trackers + 1);
}

TEST(Singleton, TrackersRegisteredFromSeveralThreadsAreAllKept) {
    unsigned int trackers = LifetimeTrackerCount();
    constexpr int kThreads = 6, kEach = 60;
    CEvent go(true, false, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&go] {
            go.Wait();
            for (int i = 0; i < kEach; ++i)
                SetLongevity(new int(i), 5); // destroyed at exit
        });
    go.Set();
    for (auto& thread : threads)
        thread.join();
    // Additions lost to a race would leave this short of 6 * 60 = 360 new trackers.
    EXPECT_EQ(LifetimeTrackerCount(), trackers + kThreads * kEach);
}

TEST(Singleton, TrackerCompareIsUnsigned) {
    CLifetimeTracker longest(0xFFFFFFFF), shortest(1);
    // Compare() is true when the first tracker has the greater longevity. Read as signed,
    // 0xFFFFFFFF would be -1 and sort below 1, so the longest-lived object would be destroyed
    // first.
    EXPECT_TRUE(CLifetimeTracker::Compare(&longest, &shortest));
    EXPECT_FALSE(CLifetimeTracker::Compare(&shortest, &longest));
    EXPECT_FALSE(CLifetimeTracker::Compare(&shortest, &shortest));
}

// A, B and C share longevity 1 and go in reverse order of registration; L, registered second but
// with the highest longevity, goes last. The counts fall from 3 to 0 because a tracker is already
// off the list when its object is destroyed.
TEST(Singleton, DestroyedAtExitByAscendingLongevityLatestFirst) {
    std::string path = TemporaryPath();
    {
        CChildProcess child("RegisterTrackers", path);
        ASSERT_TRUE(child.Started());
        ASSERT_EQ(child.Wait(), 0u);
    }
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    // Closed first, since Windows would refuse to delete a file that is still open here.
    file.close();
    ::DeleteFileA(path.c_str());
    // Each line: the object destroyed, and how many trackers were left at that moment.
    EXPECT_EQ(lines, (std::vector<std::string>{"C 3", "B 2", "A 1", "L 0"}));
}

// Records its destruction in the file named by the child's argument.
struct Recorder {
    std::string name;
    ~Recorder() {
        // Opened to append and closed again by each destructor, so every object adds its line
        // after the earlier ones.
        std::ofstream(ChildArgument(), std::ios::app)
            << name << " " << LifetimeTrackerCount() << "\n";
    }
};

TEST(ChildRole, DISABLED_RegisterTrackers) {
    // The counts in the file are absolute, so the role depends on a process in which nothing has
    // registered before it.
    ASSERT_EQ(LifetimeTrackerCount(), 0u);
    SetLongevity(new Recorder{"A"}, 1);
    SetLongevity(new Recorder{"L"}, 0xFFFFFFFF);
    SetLongevity(new Recorder{"B"}, 1);
    SetLongevity(new Recorder{"C"}, 1);
    EXPECT_EQ(LifetimeTrackerCount(), 4u);
}

} // namespace
