#include "source/base/Singleton.h"

#include "source/base/CriticalSection.h"

#include <cstdlib>
#include <new>

namespace {

class CBadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// Sorted by descending longevity; exactly count slots, no array while count is 0.
struct TrackerArray {
    CLifetimeTracker** trackers = nullptr;
    unsigned int count = 0;
};

TrackerArray& Trackers() {
    static TrackerArray array;
    return array;
}

// The poll thread may register a singleton while start-up registers its last one.
CCriticalSection& TrackerLock() {
    static CCriticalSection lock;
    return lock;
}

// Exactly newCount slots; false (array unchanged) when it cannot be resized.
bool ResizeTrackers(TrackerArray& array, unsigned int newCount) {
    if (newCount == 0) {
        std::free(array.trackers);
        array.trackers = nullptr;
        return true;
    }
    void* grown = std::realloc(array.trackers, newCount * sizeof(CLifetimeTracker*));
    if (!grown)
        return false;
    array.trackers = static_cast<CLifetimeTracker**>(grown);
    return true;
}

unsigned int g_failingRegistrations = 0;

} // namespace

void FailLifetimeTrackerRegistrationsForTests(unsigned int count) {
    CLockGuard guard(TrackerLock());
    g_failingRegistrations = count;
}

void RegisterLifetimeTracker(std::unique_ptr<CLifetimeTracker> tracker) {
    {
        CLockGuard guard(TrackerLock());
        TrackerArray& array = Trackers();
        if (g_failingRegistrations > 0) {
            --g_failingRegistrations;
            throw CBadAllocation();
        }
        if (!ResizeTrackers(array, array.count + 1))
            throw CBadAllocation();
        // Behind every tracker of equal or greater longevity.
        unsigned int position = 0;
        while (position < array.count &&
               !CLifetimeTracker::Compare(tracker.get(), array.trackers[position]))
            ++position;
        for (unsigned int i = array.count; i > position; --i)
            array.trackers[i] = array.trackers[i - 1];
        array.trackers[position] = tracker.release();
        ++array.count;
    }
    std::atexit(&AtExitDestroyLast);
}

void AtExitDestroyLast() {
    CLifetimeTracker* last = nullptr;
    {
        CLockGuard guard(TrackerLock());
        TrackerArray& array = Trackers();
        if (array.count == 0)
            return;
        last = array.trackers[array.count - 1];
        --array.count;
        ResizeTrackers(array, array.count); // a shrink that fails keeps the larger block
    }
    delete last;
}

unsigned int LifetimeTrackerCount() {
    CLockGuard guard(TrackerLock());
    return Trackers().count;
}
