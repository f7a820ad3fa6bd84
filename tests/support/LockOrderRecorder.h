#pragma once
#include "source/base/LockOrder.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Records, per thread, the ranked locks held, every nesting of two of them (outer, inner)
// and every take against the library's lock order. Installed as the lock observer while it
// lives.
class LockOrderRecorder : public CLockObserver {
public:
    using Nesting = std::pair<LockRank, LockRank>;

    LockOrderRecorder();
    ~LockOrderRecorder() override;
    LockOrderRecorder(const LockOrderRecorder&) = delete;
    LockOrderRecorder& operator=(const LockOrderRecorder&) = delete;

    void Taken(const void* lock, LockRank rank) override;
    void Released(const void* lock, LockRank rank) override;

    // "dispatcher, then listener queue (thread 42)", one per take against the order.
    std::vector<std::string> Violations();
    std::set<Nesting> Nestings();
    // Takes of ranked locks so far (the first take of each, not re-entries).
    unsigned long Takes();

private:
    struct Held {
        const void* lock;
        LockRank rank;
    };

    std::mutex m_mutex; // not a ranked lock: the recorder is never told of its own
    std::map<DWORD, std::vector<Held>> m_held;
    std::vector<std::string> m_violations;
    std::set<Nesting> m_nestings;
    unsigned long m_takes = 0;
    CLockObserver* m_previous;
};
