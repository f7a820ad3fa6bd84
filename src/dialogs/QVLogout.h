#pragma once

#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// Confirms the logout from the Hushvault and performs it, retrying while the device's
// volumes are in use. With the INI key "Confirmation" set it stays hidden and confirms
// itself. Made with Create; its modal loop (RunModalLoop) ends with 1 after a logout and
// with 2 otherwise.
class CQVLogout : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 156;
    static constexpr int kTextId = 1066;
    static constexpr int kCheckId = 1076;
    // Calls of QVOp::Logout while the device stays busy, one second apart.
    static constexpr int kBusyCalls = 6;
    static constexpr DWORD kBusyPauseMs = 1000;

    explicit CQVLogout(CWnd* parent);
    ~CQVLogout() override = default;

    void OnLogoutSuccess();
    void OnLogoutFailure();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    LRESULT DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LoadBackground() override;

private:
    bool SelfConfirming();

    CTextLabel logoutText_;
    CSkinButton cancel_;
    CSkinButton ok_;
    CTextLabel checkText_;
    int noConfirmation_ = 0;
};
