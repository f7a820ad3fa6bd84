#pragma once

#include "framework/Controls.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/SkinDialog.h"
#include "src/toolkit/TextLabel.h"

// Lets the user choose the language of the program's texts among those with a string table
// that are installed, English (U.S.) always among them. The choice takes effect at once;
// OK stores it with the "do not show again" check box. No Cancel: it ends only with OK (1).
class CTYLanguageSelect : public CSkinDialog {
public:
    static constexpr UINT kTemplateId = 171;
    static constexpr int kComboId = 1095;
    static constexpr int kSampleId = 1097;
    static constexpr int kCheckId = 1076;

    explicit CTYLanguageSelect(CWnd* parent);
    ~CTYLanguageSelect() override = default;

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void LoadBackground() override;
    bool OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void OnSelectionChange();

    CTextLabel instruction_;
    CTextLabel sample_;
    CTextLabel checkText_;
    int doNotShowAgain_ = 0;
    CSkinButton ok_;
    CComboBox languages_;
};

// Fills the combo box with the offered languages (each item's data its LANGID), selects the
// preferred one (the INI "Language", else the user's default, else English (U.S.)), makes it
// the current language and gives its welcome text.
void FillLanguageCombo(CComboBox& combo, CString& sample);
