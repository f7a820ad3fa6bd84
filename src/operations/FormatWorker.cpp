#include "src/operations/FormatWorker.h"

#include "platform/Clock.h"
#include "src/operations/QVOp.h"
#include "src/services/SecretText.h"

#include <objbase.h>

FormatWorker::Job::Job() : ready(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

FormatWorker::Job::~Job() {
    WipeText(password);
    WipeText(hint);
    relay.m_hWnd = nullptr;
    if (ready)
        ::CloseHandle(ready);
}

FormatWorker::~FormatWorker() {
    // An abandoned thread keeps its job (and wipes its texts) until it ends.
    if (job_ && !job_->abandoned) {
        job_->abandoned = true;
        ::SetEvent(job_->ready);
        if (thread_)
            platform::WaitForSingleObject(thread_, INFINITE);
        WipeText(job_->password);
        WipeText(job_->hint);
    }
    if (thread_)
        ::CloseHandle(thread_);
}

bool FormatWorker::Start(const CString& password, const CString& hint, std::uint32_t size,
                         CWnd* owner, bool busyCheck) {
    if (thread_ && !HasEnded())
        return false;
    if (thread_) {
        ::CloseHandle(thread_);
        thread_ = nullptr;
    }
    job_ = std::make_shared<Job>();
    if (!job_->ready)
        return false;
    job_->password = password;
    job_->hint = hint;
    job_->size = size;
    job_->busyCheck = busyCheck;
    job_->running = true;
    owner_ = owner;
    auto* handed = new std::shared_ptr<Job>(job_);
    thread_ = ::CreateThread(nullptr, 0, &FormatWorker::ThreadProc, handed, 0, nullptr);
    if (!thread_) {
        delete handed;
        job_->running = false;
        WipeText(job_->password);
        WipeText(job_->hint);
    }
    return thread_ != nullptr;
}

void FormatWorker::SetReady() {
    if (!job_)
        return;
    job_->relay.m_hWnd = owner_ ? owner_->m_hWnd : nullptr;
    ::SetEvent(job_->ready);
}

void FormatWorker::Abandon() {
    if (job_)
        job_->abandoned = true;
}

bool FormatWorker::HasEnded() const {
    return thread_ && platform::WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0;
}

int FormatWorker::GetExitCode() const {
    DWORD code = 0;
    if (!thread_ || !::GetExitCodeThread(thread_, &code))
        return -1;
    return static_cast<int>(code);
}

DWORD WINAPI FormatWorker::ThreadProc(LPVOID handed) {
    std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(handed));
    return Run(**job);
}

void FormatWorker::Post(Job& job, UINT message) {
    if (job.relay.m_hWnd)
        ::PostMessageA(job.relay.m_hWnd, message, 0, 0);
}

int FormatWorker::CallFacade(Job& job) {
    QVOp* op = QVOp::GetInstance();
    platform::WaitForSingleObject(job.ready, INFINITE);
    int result = -1;
    if (!job.abandoned) {
        CWnd* owner = job.relay.m_hWnd ? &job.relay : nullptr;
        result = job.size == 0
                     ? op->FormatWithoutSecurePartition(owner, job.busyCheck)
                     : op->ConfigurePartitions(job.password, job.hint, job.size, owner,
                                               job.busyCheck);
    }
    WipeText(job.password);
    WipeText(job.hint);
    QVOp::ReleaseInstance();
    return result;
}

DWORD FormatWorker::Run(Job& job) {
    HRESULT com = ::CoInitialize(nullptr);
    if (com != S_OK)
        ::MessageBoxA(nullptr, "CoInitialize", "error", MB_ICONHAND);
    int result = CallFacade(job);
    if (!job.abandoned) {
        if (result != 0)
            Post(job, WM_QV_FORMAT_ERROR);
        Post(job, kFinished);
    }
    job.running = false;
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return static_cast<DWORD>(result);
}
