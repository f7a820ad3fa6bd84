#pragma once

#include "src/dialogs/QVSettingsDesktop.h"
#include "src/dialogs/QVSettingsDevice.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// The settings dialog: the general page and the secure-area page on one background, with
// Format, Change Password, OK and Cancel. Modes: settings (starts on the general page), first
// run (welcome, then the secure-area page) and format only (a locked device).
// DoModal: 1 applied or formatted, 2 cancelled, 5 the device has no secure area afterwards,
// 6 the device became locked during a password change.
class CQVSettingsDlg : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 165;
    static constexpr int kFormatId = 1044;
    static constexpr int kChangePasswordId = 1045;
    static constexpr int kVersionId = 1080;
    static constexpr int kNoSecureArea = 5;
    static constexpr int kLockedDuringChange = 6;

    explicit CQVSettingsDlg(CWnd* parent);
    ~CQVSettingsDlg() override = default;

    void SetFirstRun(bool on) { firstRun_ = on; }
    void SetFormatPage(bool on) { devicePageShown_ = on; }
    void SetFormatOnly(bool on) { formatOnly_ = on; }
    // The settings in format-only mode, owned by the given window: the reformat of a device
    // that locked during a password change.
    static INT_PTR RunReformat(CWnd* owner);
    // On: the format title and the version line; off: the settings title, no version line.
    void SetFormatMode(bool on);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void LoadBackground() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    void RegisterLayout();
    void PrepareButtons();
    void CreatePages();
    CString VersionLine();
    void OnFormat();
    void OnChangePassword();
    void ReturnToGeneralPage();
    bool HasSecurePartition();
    // Tab from a button moves to a page's control, and OK takes the default look.
    void TabToPage(CSkinButton& from, CWnd* target);

    CSkinButton changePassword_;
    CSkinButton format_;
    CSkinButton ok_;
    CSkinButton cancel_;
    CTextLabel version_;
    CQVSettingsDevice devicePage_;
    CQVSettingsDesktop generalPage_;
    bool devicePageShown_ = false;
    bool firstRun_ = false;
    bool formatOnly_ = false;
    bool canChangePassword_ = false;
};
