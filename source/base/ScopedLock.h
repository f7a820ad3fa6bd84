#pragma once

// Scope guard over a lock whose Lock returns 0 on success. A lock that could not be taken
// is not unlocked on the way out.
template <class LockType> class CScopedLock {
public:
    explicit CScopedLock(LockType& lock) : m_lock(lock), m_locked(lock.Lock() == 0) {}
    // Gives up after the time (a lock with LockFor).
    CScopedLock(LockType& lock, unsigned long milliseconds)
        : m_lock(lock), m_locked(lock.LockFor(milliseconds) == 0) {}
    ~CScopedLock() {
        if (m_locked)
            m_lock.Unlock();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

    bool Locked() const { return m_locked; }

private:
    LockType& m_lock;
    bool m_locked;
};
