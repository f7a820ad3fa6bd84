#pragma once
#include <windows.h>

// A system event. When the system refuses to create it the object stays empty, and its
// operations report failure.
class CEvent {
public:
    CEvent(bool manualReset, bool initiallySignalled, const char* name);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // True only when the wait ended because the event is signalled.
    bool WaitFor(DWORD milliseconds);
    bool Wait();
    // 1 on success, 0 on failure or for an empty event.
    int Set();
    int Reset();

    bool IsEmpty() const { return m_handle == nullptr; }
    // For waits on several objects at once; null for an empty event.
    HANDLE Handle() const { return m_handle; }

private:
    HANDLE m_handle;
};
