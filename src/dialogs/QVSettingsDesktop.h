#pragma once

#include "framework/Controls.h"
#include "src/dialogs/SettingsPage.h"
#include "src/toolkit/TextLabel.h"

// The settings dialog's general page: the shortcut and confirmation check boxes, the
// language with its sample, a description of the control under the pointer, and a picture
// of how the capacity is divided. Apply stores it all.
class CQVSettingsDesktop : public CSettingsPage {
public:
    static constexpr UINT kTemplateId = 153;
    static constexpr int kQuickLaunchCheckId = 1045;
    static constexpr int kDesktopCheckId = 1014;
    static constexpr int kNoLogoutConfirmationCheckId = 1015;
    static constexpr int kNoLoginConfirmationCheckId = 1016;
    static constexpr int kLanguageComboId = 1095;
    static constexpr int kSampleId = 1097;
    static constexpr int kDescriptionId = 1069;
    static constexpr int kTotalSizeId = 1041;
    static constexpr int kSecureSizeId = 1042;
    static constexpr int kSizeBarId = 1022;

    explicit CQVSettingsDesktop(CWnd* parent);
    ~CQVSettingsDesktop() override = default;

    void UpdateSizes();
    // Stores the check boxes and the language, makes or removes the shortcuts.
    void Apply();
    // The filled height of the size bar now.
    int BarFill() const;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnPaint() override;

private:
    void RegisterLayout();
    void SetTexts();
    void ReadSettings();
    void OnMouseMove(POINT point);
    void OnLanguageChange();

    CTextLabel descriptionTitle_;
    CTextLabel description_;
    CTextLabel quickLaunchText_;
    CTextLabel desktopText_;
    CTextLabel sizeBar_;
    CTextLabel noLogoutText_;
    CTextLabel noLoginText_;
    CTextLabel totalSize_;
    CTextLabel secureSize_;
    CTextLabel totalCaption_;
    CTextLabel secureCaption_;
    CTextLabel title_;
    CTextLabel subtitle_;
    CTextLabel sample_;
    CComboBox languages_;
    int desktopShortcut_ = 0;
    int quickLaunchShortcut_ = 0;
    int noLogoutConfirmation_ = 0;
    int noLoginConfirmation_ = 0;
};
