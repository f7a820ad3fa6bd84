#pragma once

#include "framework/Controls.h"
#include "src/dialogs/QVLoginHint.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"
#include "src/dialogs/WrongPasswordBox.h"

#include <memory>

// Asks for the Hushvault password and logs the user in through the facade. A wrong password
// is answered by the wrong-password box of the device's kind; a failure of the device by the
// "unable" message, without counting an attempt. DoModal ends with 1 after a login, 2 when
// the user gives up or the attempts are exhausted, 0 when the Hushvault is gone.
class CQVLogin : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 138;
    static constexpr int kPasswordId = 1002;
    static constexpr int kSettingsId = 1003;
    static constexpr int kHintId = 1004;
    static constexpr int kPasswordLabelId = 1091;
    static constexpr int kMaxPassword = 16;
    // The result when the Hushvault is gone.
    static constexpr int kNoHushvault = 0;

    explicit CQVLogin(CWnd* parent);
    ~CQVLogin() override;

    BOOL PreTranslateMessage(MSG* msg) override;
    // Whether the hint panel is folded out (one flag for the process).
    static bool HintShown();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LoadBackground() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    // Runs the settings dialog, in format-only mode or in its normal mode; its result.
    virtual INT_PTR RunSettings(bool formatOnly);

private:
    void RegisterLayout();
    void ApplyCaptions();
    void OnHint();
    void OnSettings();
    // What the user sees of a login's result, and where the dialog goes from there.
    void OnLoginResult(int result);
    void OnLoginSuccess();
    void OnLoginFailure();
    void ShowUnable(bool busy);
    void EndWithoutHushvault();
    void RetypePassword();

    CSkinButton hint_;
    CSkinButton settings_;
    CSkinButton cancel_;
    CSkinButton ok_;
    CTextLabel passwordLabel_;
    CEdit passwordEdit_;
    CString password_;
    bool hintPanelCreated_ = false;
    CQVLoginHint hintPanel_;
    std::unique_ptr<CWrongPasswordBox> wrongPasswordBox_;
};
