/*
 * Keeps a list of held locks per thread and checks each newly taken lock against it, storing rank
 * pairs and violations. Construction installs the object as lock observer and destruction puts the
 * former one back, so overlapping recorders must end in reverse order. One mutex guards the
 * records, and the getters return copies.
 */
#include "tests/support/LockOrderRecorder.h"

#include <algorithm>

LockOrderRecorder::LockOrderRecorder() : m_previous(SetLockObserver(this)) {}

LockOrderRecorder::~LockOrderRecorder() {
    SetLockObserver(m_previous);
}

void LockOrderRecorder::Taken(const void* lock, LockRank rank) {
    DWORD thread = ::GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Held>& held = m_held[thread];
    bool again = std::any_of(held.begin(), held.end(), [lock](const Held& h) { return h.lock == lock; });
    if (!again) {
        ++m_takes;
        for (const Held& outer : held) {
            m_nestings.insert({outer.rank, rank});
            // Equal ranks also violate: with rank 2 held, another lock of rank 2 is reported, one
            // of rank 3 is not.
            if (outer.rank >= rank)
                m_violations.push_back(std::string(LockRankName(outer.rank)) + ", then " +
                                       LockRankName(rank) + " (thread " + std::to_string(thread) +
                                       ")");
        }
    }
    // Repeat takes are pushed too, so the lock counts as held until its last release.
    held.push_back({lock, rank});
}

void LockOrderRecorder::Released(const void* lock, LockRank) {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Held>& held = m_held[::GetCurrentThreadId()];
    auto latest = std::find_if(held.rbegin(), held.rend(), [lock](const Held& h) { return h.lock == lock; });
    // A reverse iterator's base() is one element further on, hence the std::next; a lock without
    // an entry is ignored.
    if (latest != held.rend())
        held.erase(std::next(latest).base());
}

std::vector<std::string> LockOrderRecorder::Violations() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_violations;
}

std::set<LockOrderRecorder::Nesting> LockOrderRecorder::Nestings() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_nestings;
}

unsigned long LockOrderRecorder::Takes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_takes;
}
