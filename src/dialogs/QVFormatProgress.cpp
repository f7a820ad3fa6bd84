#include "src/dialogs/QVFormatProgress.h"

#include "platform/Clock.h"
#include "src/toolkit/DialogLook.h"
#include "src/operations/QVOp.h"
#include "src/toolkit/TYMessageBoxDlg.h"

namespace {
constexpr UINT kMessageTextId = 61;
constexpr UINT kTitleId = 38;
constexpr UINT kBackgroundId = 191;
constexpr UINT_PTR kWorkerTimer = 1;
constexpr UINT kWorkerPollMs = 300;
constexpr int kFull = 100;
} // namespace

CQVFormatProgress::CQVFormatProgress(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

bool CQVFormatProgress::Start(const CString& password, const CString& hint, std::uint32_t size,
                              bool busyCheck) {
    completionEvents_ = 0;
    failed_ = false;
    ended_ = false;
    started_ = worker_.Start(password, hint, size, this, busyCheck);
    return started_;
}

INT_PTR CQVFormatProgress::DoModal() {
    if (!started_)
        return kNotStarted;
    started_ = false;
    INT_PTR result = CSkinDialog::DoModal();
    return ended_ ? result : kNotStarted;
}

void CQVFormatProgress::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kMessageId, message_);
    DDX_Control(dx, kProgressId, progress_);
}

BOOL CQVFormatProgress::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    AddControl(kMessageId, "IDC_TEXT_MSG", 24, 85, 11, 210, false);
    AddControl(kProgressId, "IDC_FORMAT_PROGRESS", 86, 107, 14, 323, false);
    positionCorrection_ = true;
    ApplySkin();
    PrepareWhiteLabel(message_, kMessageTextId);
    SetWindowText(LoadBoxString(kTitleId));
    progress_.SetRange(0, kFull);
    progress_.SetStep(1);
    SetForegroundWindow();
    CenterWindow();
    // Notices the worker's end even when none of its messages arrive.
    platform::SetTimer(m_hWnd, kWorkerTimer, kWorkerPollMs, nullptr);
    worker_.SetReady();
    return TRUE;
}

void CQVFormatProgress::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

BOOL CQVFormatProgress::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSCOMMAND)
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

// Alt+F4 and the system menu reach the window as a sent close command.
LRESULT CQVFormatProgress::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE || (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE))
        return 0;
    return CSkinDialog::WindowProc(msg, wp, lp);
}

LRESULT CQVFormatProgress::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_QV_FORMAT_PROGRESS:
        progress_.SetPos(LOWORD(wp));
        return 0;
    case WM_QV_FORMAT_DONE:
        ++completionEvents_;
        CheckCompletion();
        return 0;
    case WM_QV_FORMAT_ERROR:
        failed_ = true;
        EndWhenWorkerEnded();
        return 0;
    case FormatWorker::kFinished:
        ++completionEvents_;
        CheckCompletion();
        break;
    case WM_TIMER:
        if (wp == kWorkerTimer) {
            EndWhenWorkerEnded();
            return 0;
        }
        break;
    default:
        break;
    }
    return CSkinDialog::DefWindowProc(msg, wp, lp);
}

void CQVFormatProgress::CheckCompletion() {
    if (completionEvents_ != 1)
        return;
    if (!failed_)
        progress_.SetPos(kFull);
    EndWhenWorkerEnded();
}

void CQVFormatProgress::EndWhenWorkerEnded() {
    if (ended_ || !worker_.HasEnded())
        return;
    ended_ = true;
    ::KillTimer(m_hWnd, kWorkerTimer);
    EndDialog(worker_.GetExitCode());
}
