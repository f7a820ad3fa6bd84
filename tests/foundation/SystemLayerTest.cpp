/*
 * Checks the wrappers for critical sections, events and named mutexes, and the recorder for the
 * order in which ranked locks are taken. Threads and child processes are lined up with events, not
 * with sleeps, so a test knows who holds a lock when it looks. Two roles at the end of the mutex
 * tests run in a child process and find their mutex and events by the name passed as argument.
 * Failed calls are judged by the return value and by what they leave in errno.
 */
#include "source/base/CriticalSection.h"
#include "source/base/Event.h"
#include "source/base/NamedMutex.h"

#include "platform/Clock.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/support/LockOrderRecorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A lock whose Lock gives a chosen result and which counts its unlocks.
struct FakeLock {
    int lockResult;
    int unlocks = 0;
    int Lock() { return lockResult; }
    int Unlock() {
        ++unlocks;
        return 0;
    }
};

TEST(ScopedLock, UnlocksOnlyWhatItTook) {
    struct Case {
        int lockResult;
        // A lock result of 0 means taken and must be paid back with one unlock; after -1 the guard
        // must not touch a lock it does not hold.
        int expectedUnlocks;
    } cases[] = {{0, 1}, {-1, 0}};
    for (const Case& c : cases) {
        FakeLock lock{c.lockResult};
        {
            CScopedLock<FakeLock> guard(lock);
            EXPECT_EQ(guard.Locked(), c.lockResult == 0);
        }
        EXPECT_EQ(lock.unlocks, c.expectedUnlocks) << "lock result " << c.lockResult;
    }
}

TEST(CriticalSection, CatchesTheInvalidHandleExceptionOnly) {
    // 0xC0000008 is the system's status for an invalid handle, raised here directly so that no bad
    // handle is needed.
    auto raiseInvalidHandle = [](void*) noexcept { ::RaiseException(0xC0000008, 0, 0, nullptr); };
    EXPECT_EQ(CallCatchingInvalidHandle(raiseInvalidHandle, nullptr), -1);

    int calls = 0;
    auto count = [](void* context) noexcept { ++*static_cast<int*>(context); };
    // Without an exception the result is 0, and the callback has run once with the context it was
    // given.
    EXPECT_EQ(CallCatchingInvalidHandle(count, &calls), 0);
    EXPECT_EQ(calls, 1);

    // A caught exception leaves the handler chain as it was: an outer frame still works.
    auto nested = [](void*) noexcept {
        auto raise = [](void*) noexcept { ::RaiseException(0xC0000008, 0, 0, nullptr); };
        if (CallCatchingInvalidHandle(raise, nullptr) == -1)
            ::RaiseException(0xC0000008, 0, 0, nullptr);
    };
    // The outer call gives -1 only if both levels work: the inner exception has to be caught
    // before the second one is raised. Were the inner call to return anything else, nothing more
    // would be raised and the result would be 0.
    EXPECT_EQ(CallCatchingInvalidHandle(nested, nullptr), -1);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
    CCriticalSection section;
    EXPECT_EQ(section.Lock(), 0);
    // Taken again by the same thread; a lock that is not reentrant would block here for good. Each
    // Lock() needs its own Unlock().
    EXPECT_EQ(section.Lock(), 0);
    EXPECT_EQ(section.Unlock(), 0);
    EXPECT_EQ(section.Unlock(), 0);

    // The read and the write are kept apart, with a thread switch between them, so that without
    // the lock the two threads would overwrite each other's steps and end below 2 * 300.
    volatile int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 300; ++i) {
            CLockGuard guard(section);
            int seen = counter;
            ::SwitchToThread();
            counter = seen + 1;
        }
    };
    std::thread first(work), second(work);
    first.join();
    second.join();
    EXPECT_EQ(counter, 600);
}

TEST(Event, SignalsAndResets) {
    CEvent manual(true, false, nullptr);
    ASSERT_FALSE(manual.IsEmpty());
    EXPECT_FALSE(manual.WaitFor(0));
    EXPECT_EQ(manual.Set(), 1);
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.Wait()); // manual reset: stays signalled
    EXPECT_EQ(manual.Reset(), 1);
    EXPECT_FALSE(manual.WaitFor(0));

    // Automatic reset and signalled from the start: the first wait succeeds and uses up the
    // signal, so the second finds none.
    CEvent automatic(false, true, nullptr);
    EXPECT_TRUE(automatic.WaitFor(0));
    EXPECT_FALSE(automatic.WaitFor(0));
}

TEST(Event, RefusedByTheSystemStaysEmpty) {
    std::string name = UniqueName("tessary-test-taken-");
    // Named events and mutexes share one namespace in Windows, so a name held by one kind cannot
    // be used to create the other.
    CNamedMutex mutex(name.c_str()); // the name now belongs to a mutex
    CEvent event(true, true, name.c_str());
    ASSERT_TRUE(event.IsEmpty());
    EXPECT_FALSE(event.WaitFor(0));
    EXPECT_FALSE(event.Wait());
    EXPECT_EQ(event.Set(), 0);
    EXPECT_EQ(event.Reset(), 0);
}

TEST(NamedMutex, RefusedByTheSystemStaysEmptyAndItsGuardUnlocksNothing) {
    std::string name = UniqueName("tessary-test-taken-");
    CEvent event(true, false, name.c_str()); // the name now belongs to an event
    CNamedMutex mutex(name.c_str());
    ASSERT_TRUE(mutex.IsEmpty());

    // An arbitrary marker: Lock() on an empty mutex fails without changing errno, whereas Unlock()
    // below copies the last system error into it.
    errno = 12345;
    EXPECT_EQ(mutex.Lock(), -1);
    EXPECT_EQ(errno, 12345);

    ::SetLastError(ERROR_INVALID_HANDLE);
    EXPECT_EQ(mutex.Unlock(), -1);
    EXPECT_EQ(errno, ERROR_INVALID_HANDLE);

    // Unlock would have put the last error into errno.
    errno = 12345;
    ::SetLastError(ERROR_ACCESS_DENIED);
    { CNamedMutexGuard guard(mutex); }
    EXPECT_EQ(errno, 12345);
}

TEST(NamedMutex, NullNameIsTheDefaultName) {
    CNamedMutex mutex(nullptr);
    ASSERT_EQ(mutex.Lock(), 0);
    HANDLE byName = ::OpenMutexA(SYNCHRONIZE, FALSE, "___PKT_MUTEX_DEFAULT_NAME");
    ASSERT_NE(byName, nullptr);
    DWORD seenByOtherThread = 0;
    // Probed from another thread because a Windows mutex lets its owner in again; on this thread
    // the wait would succeed and prove nothing.
    std::thread([&] { seenByOtherThread = platform::WaitForSingleObject(byName, 0); }).join();
    EXPECT_EQ(seenByOtherThread, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(mutex.Unlock(), 0);
    ::CloseHandle(byName);
}

TEST(NamedMutex, TwoObjectsOfOneNameAreOneLock) {
    std::string name = UniqueName("tessary-test-mutex-");
    CNamedMutex holder(name.c_str());
    ASSERT_EQ(holder.Lock(), 0);
    CEvent aboutToLock(true, false, nullptr);
    std::atomic<bool> released{false};
    bool acquiredAfterRelease = false;
    std::thread other([&] {
        CNamedMutex second(name.c_str());
        aboutToLock.Set();
        ASSERT_EQ(second.Lock(), 0);
        // Read while the mutex is held. The main thread sets the flag before it unlocks, so a
        // false value means that both threads were inside at once.
        acquiredAfterRelease = released;
        EXPECT_EQ(second.Unlock(), 0);
    });
    // Waits until the other thread is about to call Lock(), so that it is likely to be contending
    // when the mutex is released.
    ASSERT_TRUE(aboutToLock.Wait());
    released = true;
    EXPECT_EQ(holder.Unlock(), 0);
    other.join();
    EXPECT_TRUE(acquiredAfterRelease);
}

TEST(NamedMutex, UnlockByAThreadThatDoesNotOwnIt) {
    std::string name = UniqueName("tessary-test-mutex-");
    CNamedMutex mutex(name.c_str());
    errno = 0;
    // Nobody holds the mutex yet. The second half repeats the check while this thread owns it and
    // another tries to release it through its own object.
    EXPECT_EQ(mutex.Unlock(), -1);
    EXPECT_EQ(errno, ERROR_NOT_OWNER);

    ASSERT_EQ(mutex.Lock(), 0);
    int otherResult = 0, otherErrno = 0;
    std::thread([&] {
        CNamedMutex same(name.c_str());
        otherResult = same.Unlock();
        otherErrno = errno;
    }).join();
    EXPECT_EQ(otherResult, -1);
    EXPECT_EQ(otherErrno, ERROR_NOT_OWNER);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(NamedMutex, AbandonedByItsOwnerThreadIsAcquired) {
    std::string name = UniqueName("tessary-test-mutex-");
    CNamedMutex mutex(name.c_str()); // keeps the system mutex alive
    int ownerLock = -1;
    std::thread([&] {
        CNamedMutex owner(name.c_str());
        ownerLock = owner.Lock(); // and the thread ends holding it
    }).join();
    ASSERT_EQ(ownerLock, 0);
    // The system reports such a wait as abandoned rather than as a normal success, but ownership
    // does pass to the waiter, so Lock() must return 0.
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0); // only the owner can release it
}

// Waits for the event, or fails when the child ends first.
bool WaitForChildSignal(HANDLE event, const CChildProcess& child) {
    // The event comes first because WAIT_OBJECT_0 stands for index 0. Waiting for the event alone
    // would hang if the child ended before it set it.
    HANDLE handles[] = {event, child.Handle()};
    return platform::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0;
}

TEST(NamedMutex, SharedWithAnotherProcess) {
    std::string name = UniqueName("tessary-test-mutex-");
    CNamedMutex mutex(name.c_str());
    // Taken before the child starts, so that the child cannot get the mutex first.
    ASSERT_EQ(mutex.Lock(), 0);
    CEvent aboutToLock(true, false, (name + "-ready").c_str());
    CEvent released(true, false, (name + "-released").c_str());
    CChildProcess child("LockSharedMutex", name);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitForChildSignal(aboutToLock.Handle(), child));
    // Set before the unlock: the child checks this event as soon as it has the mutex, and must
    // find it signalled.
    released.Set();
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(child.Wait(), 0u);
}

TEST(NamedMutex, AbandonedByAnotherProcessIsAcquired) {
    std::string name = UniqueName("tessary-test-mutex-");
    CNamedMutex mutex(name.c_str()); // keeps the system mutex alive
    {
        CChildProcess child("LockAndExit", name);
        ASSERT_TRUE(child.Started());
        // The child has ended by now and left the mutex locked. This process's own handle keeps
        // the same mutex in existence, so the lock below meets the abandoned one and not a new
        // one.
        ASSERT_EQ(child.Wait(), 0u);
    }
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(ChildRole, DISABLED_LockSharedMutex) {
    std::string name = ChildArgument();
    CNamedMutex mutex(name.c_str());
    CEvent aboutToLock(true, false, (name + "-ready").c_str());
    CEvent released(true, false, (name + "-released").c_str());
    aboutToLock.Set();
    ASSERT_EQ(mutex.Lock(), 0);
    // A timeout of 0 looks without waiting, as a wait would hide a mutex acquired too early.
    EXPECT_TRUE(released.WaitFor(0)) << "acquired while the parent held the mutex";
    EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(ChildRole, DISABLED_LockAndExit) {
    // Keeps the mutex object alive so that the process ends owning the mutex.
    static CNamedMutex mutex(ChildArgument().c_str());
    ASSERT_EQ(mutex.Lock(), 0);
}

} // namespace

// Ranked locks taken one inside the other, in the order of the case; "again" enters the
// previous lock once more instead of a new one.
TEST(LockOrder, ATakeAgainstTheOrderIsRecorded) {
    struct Take {
        LockRank rank;
        bool again = false;
    };
    struct Case {
        std::vector<Take> takes;
        std::size_t violations;
    };
    using R = LockRank;
    // The cases fix four rules. Ranks must rise as locks are nested; kNone takes no part in the
    // order; entering the same lock again is allowed, but a second lock of equal rank is not; and
    // each take is compared with what is already held. So in the last case both kPollerQueue and
    // kReconnections count against kDispatcher, which gives 2, although those two are in order
    // between themselves.
    const Case cases[] = {
        {{{R::kPollerQueue}, {R::kReconnections}, {R::kDispatcher}, {R::kWindowNotifier}}, 0},
        {{{R::kListenerQueue}, {R::kDispatcher}, {R::kRegistry}}, 0},
        {{{R::kNone}, {R::kDispatcher}, {R::kNone}, {R::kWindowNotifier}}, 0},
        {{{R::kPollerQueue}, {R::kPollerQueue, true}}, 0},
        {{{R::kDispatcher}, {R::kListenerQueue}}, 1},
        {{{R::kPollerQueue}, {R::kPollerQueue}}, 1},
        {{{R::kRegistry}, {R::kDispatcher}}, 1},
        {{{R::kDispatcher}, {R::kPollerQueue}, {R::kReconnections}}, 2},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that violations start at zero; declared before the
        // locks, it also outlives them.
        LockOrderRecorder recorder;
        std::vector<std::unique_ptr<CCriticalSection>> locks;
        std::vector<CCriticalSection*> taken;
        for (const Take& t : c.takes) {
            if (!t.again)
                locks.push_back(std::make_unique<CCriticalSection>(t.rank));
            // For a repeated take no lock was added, so this is the previous one again, and the
            // unlocking below releases it twice.
            taken.push_back(locks.back().get());
            EXPECT_EQ(taken.back()->Lock(), 0);
        }
        for (auto it = taken.rbegin(); it != taken.rend(); ++it)
            (*it)->Unlock();
        EXPECT_EQ(recorder.Violations().size(), c.violations)
            << "first: " << (recorder.Violations().empty() ? "" : recorder.Violations()[0]);
    }
    // Taken one after the other, never together, any order is fine.
    LockOrderRecorder recorder;
    CCriticalSection dispatcher(LockRank::kDispatcher);
    CCriticalSection listeners(LockRank::kListenerQueue);
    // The guard ends with each pass, so the dispatcher lock is free before the listener lock is
    // taken. Nested in this order, the same pair counts as a violation above.
    for (CCriticalSection* lock : {&dispatcher, &listeners}) {
        CLockGuard guard(*lock);
    }
    EXPECT_TRUE(recorder.Violations().empty());
    // Shows that the recorder did see both locks, so the empty list of violations means something.
    EXPECT_EQ(recorder.Takes(), 2u);
}
