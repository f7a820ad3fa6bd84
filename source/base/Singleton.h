#pragma once
#include <atomic>
#include <memory>

// Singletons live until process exit, when they are destroyed in ascending longevity; among
// equal longevities the one registered last goes first.

class CLifetimeTracker {
public:
    explicit CLifetimeTracker(unsigned int longevity) : m_longevity(longevity) {}
    virtual ~CLifetimeTracker() = default;
    CLifetimeTracker(const CLifetimeTracker&) = delete;
    CLifetimeTracker& operator=(const CLifetimeTracker&) = delete;

    unsigned int Longevity() const { return m_longevity; }
    // The order of the tracker array: greater longevity first.
    static bool Compare(const CLifetimeTracker* a, const CLifetimeTracker* b) {
        return a->m_longevity > b->m_longevity;
    }

private:
    unsigned int m_longevity;
};

// The tracker of one object; destroying it destroys the object.
template <class T> class CObjectLifetimeTracker : public CLifetimeTracker {
public:
    using Destroyer = void (*)(T*);

    CObjectLifetimeTracker(T* object, unsigned int longevity, Destroyer destroy)
        : CLifetimeTracker(longevity), m_object(object), m_destroy(destroy) {}
    ~CObjectLifetimeTracker() override {
        if (m_object)
            m_destroy(m_object);
    }

private:
    T* m_object;
    Destroyer m_destroy;
};

// Adds a tracker to the process-wide array and registers AtExitDestroyLast once for it.
// Throws std::bad_alloc ("bad allocation") when the array cannot grow; the tracker is freed.
void RegisterLifetimeTracker(std::unique_ptr<CLifetimeTracker> tracker);
// Tests: the next count registrations fail as if the array could not grow.
void FailLifetimeTrackerRegistrationsForTests(unsigned int count);
// The exit-time function: removes the last tracker (smallest longevity) and deletes it.
void AtExitDestroyLast();
// The number of trackers in the array.
unsigned int LifetimeTrackerCount();

template <class T> void DeleteObject(T* object) {
    delete object;
}

template <class T>
void SetLongevity(T* object, unsigned int longevity,
                  typename CObjectLifetimeTracker<T>::Destroyer destroy = &DeleteObject<T>) {
    RegisterLifetimeTracker(
        std::make_unique<CObjectLifetimeTracker<T>>(object, longevity, destroy));
}

// The creation lock of singletons that are created on one thread only.
class CNoLock {
public:
    int Lock() { return 0; }
    int Unlock() { return 0; }

    class Guard {
    public:
        explicit Guard(CNoLock&) {}
    };
};

// CRTP base: T::Instance() creates T on first use and registers it for destruction at exit.
// T may keep its constructor and destructor private and befriend this class.
template <class T, unsigned int Longevity = 1, class CreationLock = CNoLock> class CSingleton {
public:
    static T* Instance() {
        T* object = s_instance.load(std::memory_order_acquire);
        if (object)
            return object;
        typename CreationLock::Guard guard(CreationLockObject());
        object = s_instance.load(std::memory_order_acquire);
        if (object)
            return object;
        // Published only once its tracker is registered: a failed registration frees the
        // object and throws, and the next call tries again.
        object = new T;
        SetLongevity(object, Longevity, &Destroy);
        s_instance.store(object, std::memory_order_release);
        return object;
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;

private:
    static void Destroy(T* object) { delete object; }

    // Built on first use, so it exists before the first creation in any static
    // initialisation order and outlives the singleton (its exit function is registered first).
    static CreationLock& CreationLockObject() {
        static CreationLock lock;
        return lock;
    }

    // Not cleared when the object is destroyed at exit.
    static inline std::atomic<T*> s_instance{nullptr};
};
