#pragma once
#include <windows.h>

// A unit of work that runs on a thread of its own and is deleted afterwards.
class CRunnable {
public:
    virtual ~CRunnable() = default;
    virtual void run() = 0;
};

// Runs one member operation, taking no argument, of an object it does not own; nothing when
// the object or the operation is missing.
template <class T> class CCallbackRunnable : public CRunnable {
public:
    using Operation = void (T::*)();
    CCallbackRunnable(T* object, Operation operation) : m_object(object), m_operation(operation) {}
    void run() override {
        if (m_object != nullptr && m_operation != nullptr)
            (m_object->*m_operation)();
    }

private:
    T* m_object;
    Operation m_operation;
};

// The routine of a thread that runs one runnable (the thread's argument) and deletes it. An
// exception from run is logged and goes no further. Returns 0.
DWORD WINAPI RunnableThreadProc(void* runnable);

// Runs the runnable on a new thread, which then owns it; whether the thread was created.
// When it was not, the runnable is deleted.
bool StartThread(CRunnable* runnable);

// Tests: the next count thread starts of StartThread fail.
void FailThreadStartsForTests(unsigned int count);
