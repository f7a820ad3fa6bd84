/*
 * Runs one partition-and-format request on a second thread and reports to the owner by posted
 * messages. Start stores the request and creates the thread, which then waits in CallFacade until
 * SetReady or the destructor sets ready_. The stored password and hint are wiped once the call is
 * over, and a finished worker can be started again.
 */
#include "src/operations/FormatWorker.h"

#include "framework/CWnd.h"
#include "platform/Clock.h"
#include "src/operations/QVOp.h"
#include "src/services/SecretText.h"

#include <objbase.h>

FormatWorker::FormatWorker() : ready_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

FormatWorker::~FormatWorker() {
    // Set before the event, so that a thread woken by it already sees that it must not format.
    abandoned_ = true;
    if (ready_)
        ::SetEvent(ready_);
    if (thread_) {
        platform::WaitForSingleObject(thread_, INFINITE);
        ::CloseHandle(thread_);
    }
    // Closed only after the thread has ended, as the thread may be waiting on it.
    if (ready_)
        ::CloseHandle(ready_);
    WipeText(password_);
    WipeText(hint_);
}

bool FormatWorker::Start(const CString& password, const CString& hint, std::uint32_t size,
                         CWnd* owner, bool busyCheck) {
    if (!ready_ || (thread_ && !HasEnded()))
        return false;
    if (thread_) {
        ::CloseHandle(thread_);
        thread_ = nullptr;
    }
    ::ResetEvent(ready_);
    password_ = password;
    hint_ = hint;
    size_ = size;
    owner_ = owner;
    busyCheck_ = busyCheck;
    // Set before the thread exists: set afterwards, it could overwrite the false that Run stores
    // at its end.
    running_ = true;
    thread_ = ::CreateThread(nullptr, 0, &FormatWorker::ThreadProc, this, 0, &threadId_);
    if (!thread_) {
        running_ = false;
        WipeText(password_);
        WipeText(hint_);
    }
    // Still true after a successful start: the thread waits for ready_, reset above, and SetReady
    // belongs to this same thread.
    return running_;
}

void FormatWorker::SetReady() {
    ::SetEvent(ready_);
}

bool FormatWorker::HasEnded() const {
    return thread_ && platform::WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0;
}

int FormatWorker::GetExitCode() const {
    DWORD code = 0;
    // While the thread still runs, Windows reports STILL_ACTIVE (259) as the code, so ask HasEnded
    // first.
    if (!thread_ || !::GetExitCodeThread(thread_, &code))
        return -1;
    return static_cast<int>(code);
}

DWORD WINAPI FormatWorker::ThreadProc(LPVOID worker) {
    return static_cast<FormatWorker*>(worker)->Run();
}

void FormatWorker::Post(UINT message) {
    if (owner_ && owner_->m_hWnd)
        ::PostMessageA(owner_->m_hWnd, message, 0, 0);
}

int FormatWorker::CallFacade() {
    // The reference is taken before the wait, which keeps the facade alive until the thread has
    // used it.
    QVOp* op = QVOp::GetInstance();
    platform::WaitForSingleObject(ready_, INFINITE);
    int result = -1;
    if (!abandoned_) {
        result = size_ == 0 ? op->FormatWithoutSecurePartition(owner_, busyCheck_)
                            : op->ConfigurePartitions(password_, hint_, size_, owner_, busyCheck_);
    }
    WipeText(password_);
    WipeText(hint_);
    QVOp::ReleaseInstance();
    return result;
}

DWORD FormatWorker::Run() {
    HRESULT com = ::CoInitialize(nullptr);
    if (com != S_OK)
        ::MessageBoxA(nullptr, "CoInitialize", "error", MB_ICONHAND);
    int result = CallFacade();
    if (!abandoned_) {
        if (result != 0)
            Post(WM_QV_FORMAT_ERROR);
        // Posted after the error message, so the owner receives a failure before the end.
        Post(kFinished);
    }
    running_ = false;
    // S_FALSE also counts as success and needs its CoUninitialize; a failed CoInitialize must not
    // get one.
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return static_cast<DWORD>(result);
}
