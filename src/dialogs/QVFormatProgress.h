#pragma once

#include "framework/Controls.h"
#include "src/operations/FormatWorker.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

#include <cstdint>

// The modal progress dialog of a partition and format run on the format worker. The user
// cannot close it: it ends when the worker's thread has ended, with the thread's exit code
// (the facade's result). It never blocks the user-interface thread while it waits.
class CQVFormatProgress : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 147;
    static constexpr int kMessageId = 1072;
    static constexpr int kProgressId = 1012;
    // DoModal's result when no worker was started.
    static constexpr int kNotStarted = -1;

    explicit CQVFormatProgress(CWnd* parent);
    ~CQVFormatProgress() override = default;

    // Starts the worker with this dialog as its owner; false when it could not start (an
    // earlier run's thread still runs, or no thread could be made). Call before DoModal.
    bool Start(const CString& password, const CString& hint, std::uint32_t size, bool busyCheck);
    // The worker's exit code; kNotStarted at once, with no dialog, when Start did not start it.
    INT_PTR DoModal() override;
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void LoadBackground() override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    void CheckCompletion();
    void EndWhenWorkerEnded();

    CTextLabel message_;
    CProgressCtrl progress_;
    FormatWorker worker_;
    std::uint16_t completionEvents_ = 0;
    bool started_ = false;
    bool failed_ = false;
    bool ended_ = false;
};
