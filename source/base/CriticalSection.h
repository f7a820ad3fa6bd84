#pragma once
#include "source/base/LockOrder.h"
#include "source/base/ScopedLock.h"

#include <windows.h>

class CLockGuard;

// A lock inside the process. The holding thread may enter it again and must leave it as
// often as it entered. A lock of the library's order carries its rank, and the lock
// observer (a test seam) is told of its takes and releases.
class CCriticalSection {
public:
    using Guard = CLockGuard;

    explicit CCriticalSection(LockRank rank = LockRank::kNone);
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // 0; -1 when the system could not allocate the section's wait object.
    int Lock();
    int Unlock();

private:
    CRITICAL_SECTION m_section;
    LockRank m_rank;
};

class CLockGuard : public CScopedLock<CCriticalSection> {
public:
    using CScopedLock::CScopedLock;
};

// Runs call(context) and returns 0; returns -1 when the call raised the system's
// invalid-handle exception (0xC0000008). Every other exception passes on; call must not
// throw C++ exceptions.
int CallCatchingInvalidHandle(void (*call)(void*) noexcept, void* context);
