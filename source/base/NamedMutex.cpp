/*
 * Wraps a named Windows mutex, reporting results as 0 or -1 with details in errno.
 */
#include "source/base/NamedMutex.h"

#include "platform/Clock.h"

#include <cerrno>

CNamedMutex::CNamedMutex(const char* name)
    : m_handle(::CreateMutexA(nullptr, FALSE, name ? name : kDefaultName)) {}

CNamedMutex::~CNamedMutex() {
    if (m_handle)
        ::CloseHandle(m_handle);
}

int CNamedMutex::Lock() {
    return LockFor(INFINITE);
}

int CNamedMutex::LockFor(DWORD milliseconds) {
    if (!m_handle)
        return -1;
    DWORD result = platform::WaitForSingleObject(m_handle, milliseconds);
    // An abandoned mutex now belongs to this thread and needs an Unlock like any other, but the
    // data it guards may have been left half changed.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return 0;
    errno = result == WAIT_TIMEOUT ? WAIT_TIMEOUT : static_cast<int>(::GetLastError());
    return -1;
}

int CNamedMutex::Unlock() {
    if (m_handle && ::ReleaseMutex(m_handle))
        return 0;
    errno = static_cast<int>(::GetLastError());
    return -1;
}
