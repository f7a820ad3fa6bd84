#pragma once
#include "source/base/ScopedLock.h"

#include <windows.h>

// A lock shared by name between processes. When the system returns no handle the object
// stays empty.
class CNamedMutex {
public:
    static constexpr const char* kDefaultName = "___PKT_MUTEX_DEFAULT_NAME";

    explicit CNamedMutex(const char* name);
    ~CNamedMutex();
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;

    // 0 when acquired, also from an owner that ended without releasing it; otherwise -1
    // with the system's error code in errno (an empty mutex leaves errno alone).
    int Lock();
    // As Lock, giving up after the time: -1 with errno WAIT_TIMEOUT when it ran out.
    int LockFor(DWORD milliseconds);
    // 0; -1 with the system's error code in errno when the release fails.
    int Unlock();

    bool IsEmpty() const { return m_handle == nullptr; }

private:
    HANDLE m_handle;
};

class CNamedMutexGuard : public CScopedLock<CNamedMutex> {
public:
    using CScopedLock::CScopedLock;
};
