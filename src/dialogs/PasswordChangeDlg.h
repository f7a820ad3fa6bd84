#pragma once

#include "framework/Controls.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

#include <memory>

class CWrongPasswordBox;

// Changes the Hushvault's password and stores a new hint. A wrong old password is reported
// with the wrong-password box of the device; once the attempts are used up on a device that
// counts them, the user may reformat it at once. DoModal: 1 changed (or reformatted after a
// lock), 2 otherwise.
class CPasswordChangeDlg : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 261;
    static constexpr int kOldPasswordId = 1104;
    static constexpr int kNewPasswordId = 1105;
    static constexpr int kConfirmationId = 1106;
    static constexpr int kHintId = 1107;

    explicit CPasswordChangeDlg(CWnd* parent);
    ~CPasswordChangeDlg() override;

    // Set when the wrong-password box reported the attempts used up.
    bool IsLocked() const { return locked_; }

    // Runs the reformat that a device locked during the change is offered, owned by the given
    // window, and gives its DoModal result. Without one the change only ends.
    using ReformatRunner = INT_PTR (*)(CWnd* owner);
    void SetReformat(ReformatRunner run) { reformat_ = run; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LoadBackground() override;

private:
    struct Entries;
    bool Validate(Entries& entries);
    void Refuse(UINT textId, CEdit& focus);
    // A wrong old password: the box, and the reformat offer once the attempts are used up.
    void OnChangeFailure();
    std::unique_ptr<CWrongPasswordBox> MakeWrongPasswordBox();

    CSkinButton ok_;
    CSkinButton cancel_;
    CTextLabel explanation_;
    CTextLabel oldCaption_;
    CTextLabel newCaption_;
    CTextLabel confirmationCaption_;
    CTextLabel hintCaption_;
    CEdit oldPassword_;
    CEdit newPassword_;
    CEdit confirmation_;
    CEdit hint_;
    bool deviceCounts_ = false;
    bool locked_ = false;
    ReformatRunner reformat_ = nullptr;
};
