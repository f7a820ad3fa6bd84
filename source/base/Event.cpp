/*
 * Owns one event handle from creation to closing and reduces the system's answers to plain values.
 * WaitFor gives false for a timeout and for a failed wait alike.
 */
#include "source/base/Event.h"

#include "platform/Clock.h"

CEvent::CEvent(bool manualReset, bool initiallySignalled, const char* name)
    : m_handle(::CreateEventA(nullptr, manualReset, initiallySignalled, name)) {}

CEvent::~CEvent() {
    if (m_handle)
        ::CloseHandle(m_handle);
}

bool CEvent::WaitFor(DWORD milliseconds) {
    if (!m_handle)
        return false;
    return platform::WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
}

bool CEvent::Wait() {
    return WaitFor(INFINITE);
}

int CEvent::Set() {
    return m_handle && ::SetEvent(m_handle) ? 1 : 0;
}

int CEvent::Reset() {
    return m_handle && ::ResetEvent(m_handle) ? 1 : 0;
}
