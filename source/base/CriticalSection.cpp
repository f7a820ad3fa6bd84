/*
 * Wraps a Windows critical section and turns the invalid-handle exception into a result code. Lock
 * enters through CallCatchingInvalidHandle, which puts its own frame on the thread's handler chain
 * at fs:0 (32-bit x86) for the length of the call. The observer hears of a ranked lock after the
 * take and before the release, so it always runs while the lock is held.
 */
#include "source/base/CriticalSection.h"

namespace {

constexpr DWORD kInvalidHandleStatus = 0xC0000008;
constexpr DWORD kUnwindFlags = 0x2 | 0x4; // unwinding, exit unwind

// A frame on the thread's chain of structured exception handlers, with the place to
// resume at when the invalid-handle exception reaches it.
struct SehFrame {
    SehFrame* previous;
    void* handler;
    void* resume[5];
};

EXCEPTION_DISPOSITION __cdecl InvalidHandleFilter(EXCEPTION_RECORD* record, void* establisher,
                                                  CONTEXT*, void*) {
    // The filter may also be called during an unwind, which is not a new exception to catch.
    if ((record->ExceptionFlags & kUnwindFlags) != 0 ||
        record->ExceptionCode != kInvalidHandleStatus)
        return ExceptionContinueSearch;
    // Frames installed deeper in the call are unwound before the jump abandons their stack.
    RtlUnwind(establisher, nullptr, record, nullptr);
    __builtin_longjmp(static_cast<SehFrame*>(establisher)->resume, 1);
}

void SetHandlerChain(SehFrame* top) {
    asm volatile("movl %0, %%fs:0" : : "r"(top) : "memory");
}

void EnterSection(void* section) noexcept {
    ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(section));
}

} // namespace

__attribute__((noinline)) int CallCatchingInvalidHandle(void (*call)(void*) noexcept,
                                                        void* context) {
    SehFrame frame;
    // Volatile, so that the pointer is read from memory after the jump, when register contents
    // cannot be relied on.
    SehFrame* volatile self = &frame;
    asm volatile("movl %%fs:0, %0" : "=r"(frame.previous) : : "memory");
    frame.handler = reinterpret_cast<void*>(&InvalidHandleFilter);
    // Gives 0 when first passed; the filter's jump comes back here with 1.
    if (__builtin_setjmp(frame.resume) != 0) {
        SetHandlerChain(self->previous);
        return -1;
    }
    SetHandlerChain(self);
    call(context);
    SetHandlerChain(self->previous);
    return 0;
}

CCriticalSection::CCriticalSection(LockRank rank) : m_rank(rank) {
    ::InitializeCriticalSection(&m_section);
}

CCriticalSection::~CCriticalSection() {
    ::DeleteCriticalSection(&m_section);
}

int CCriticalSection::Lock() {
    int result = CallCatchingInvalidHandle(&EnterSection, &m_section);
    if (result == 0 && m_rank != LockRank::kNone)
        if (CLockObserver* observer = CurrentLockObserver())
            observer->Taken(this, m_rank);
    return result;
}

int CCriticalSection::Unlock() {
    if (m_rank != LockRank::kNone)
        if (CLockObserver* observer = CurrentLockObserver())
            observer->Released(this, m_rank);
    ::LeaveCriticalSection(&m_section);
    return 0;
}
