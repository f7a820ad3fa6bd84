#pragma once

#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// The notice after a successful login: how to log out, and a check box that switches the
// notice off (INI "LoginMessage").
class CQVLoginSuccessful : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 167;
    static constexpr int kMessageId = 1078;
    static constexpr int kCheckId = 1076;

    explicit CQVLoginSuccessful(CWnd* parent);
    ~CQVLoginSuccessful() override = default;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LoadBackground() override;

private:
    CTextLabel checkText_;
    CTextLabel message_;
    CSkinButton ok_;
    int dontShowAgain_ = 0;
};
