/*
 * Runs the dialog that picks the language of the program's texts. FillLanguageCombo lists the
 * languages, selects one and makes it current, and each later selection changes the current
 * language and the welcome sample at once. Only OnOK writes the choice to the settings. Close
 * requests and Cancel are swallowed on three paths: the message queue, the window procedure and
 * the command handler.
 */
#include "src/dialogs/TYLanguageSelect.h"

#include "src/toolkit/DialogLook.h"
#include "src/services/LanguageStrings.h"
#include "src/services/SettingsStore.h"
#include "src/toolkit/TYMessageBoxDlg.h"

#include <algorithm>
#include <vector>

namespace {
constexpr LANGID kEnglishUS = 0x409;
constexpr UINT kOkCaptionId = 1;
constexpr UINT kShowNextTimeId = 25;
constexpr UINT kInstructionId = 32;
constexpr UINT kWelcomeId = 33;
constexpr UINT kTitleId = 43;
constexpr UINT kBackgroundId = 175;
constexpr int kInstructionLabelId = 1096;
constexpr int kCheckTextId = 1077;
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Takes the language as an argument, so the sample does not depend on which language is current.
CString Welcome(LANGID language) {
    std::string text;
    LoadStringInLanguage(kWelcomeId, language, text);
    return CString(text);
}
} // namespace

void FillLanguageCombo(CComboBox& combo, CString& sample) {
    std::vector<LANGID> languages;
    GetOfferedLanguages(languages);
    // Adding English only when it is missing avoids a double entry, and leaves the list with at
    // least the fallback used below.
    if (std::find(languages.begin(), languages.end(), kEnglishUS) == languages.end())
        languages.push_back(kEnglishUS);
    combo.ResetContent();

    // A LANGID has 16 bits, so the stored number is cut to them. 0 counts as no stored choice.
    auto preferred = static_cast<LANGID>(SettingsStore().ReadInt(kSettingLanguage) & 0xFFFF);
    if (preferred == 0)
        preferred = GetUserDefaultLanguage();
    // A stored or default language that is not offered gives way to English, which the list is
    // sure to hold.
    if (std::find(languages.begin(), languages.end(), preferred) == languages.end())
        preferred = kEnglishUS;

    for (LANGID language : languages) {
        std::string name;
        LoadProbeString(language, name);
        int index = combo.AddString(name.c_str());
        // AddString answers with a negative number when it fails, and there is then no item to
        // carry the data.
        if (index >= 0)
            combo.SetItemData(index, language);
    }
    // The box sorts its names, so the preferred item is found by its data once all are in.
    for (int index = 0; index < combo.GetCount(); ++index) {
        if (combo.GetItemData(index) == preferred)
            combo.SetCurSel(index);
    }
    // Takes effect while the dialog is still opening, before the user has chosen anything.
    SetCurrentLanguage(preferred);
    sample = Welcome(preferred);
}

CTYLanguageSelect::CTYLanguageSelect(CWnd* parent) : CSkinDialog(kTemplateId, parent) {}

void CTYLanguageSelect::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, kInstructionLabelId, instruction_);
    DDX_Control(dx, kSampleId, sample_);
    DDX_Control(dx, kCheckTextId, checkText_);
    // Unlike the control bindings around it, this line carries a value: doNotShowAgain_ goes to
    // the check box or comes back from it, depending on the direction of the exchange.
    DDX_Check(dx, kCheckId, doNotShowAgain_);
    DDX_Control(dx, IDOK, ok_);
    DDX_Control(dx, kComboId, languages_);
}

BOOL CTYLanguageSelect::OnInitDialog() {
    CSkinDialog::OnInitDialog();
    AddControl(kInstructionLabelId, "IDC_CTL_LANGUAGE_TXT", 31, 103, 11, 247, false);
    AddAnchoredControl(kComboId, "IDC_LANGUAGE_COMBO", 99, 120, 11, 178, false);
    AddControl(kSampleId, "IDC_LANGUAGE_SAMPLE", 3, 18, 11, 244, false);
    AddControl(kCheckTextId, "IDC_SHOW_NEXT_TIME_TEXT", 133, 170, 27, 251, false);
    AddControl(kCheckId, "IDC_SHOW_NEXT_TIME", 133, 146, 11, 25, false);
    AddAnchoredControl(IDOK, "IDS_OK", 135, 158, 267, 324, false);

    checkText_.SetTransparent(true);
    PreparePushButton(ok_, kOkCaptionId, kOkCaptionWidth);
    ok_.EnableWindow(TRUE);

    checkText_.SetText(LoadBoxString(kShowNextTimeId));
    // A first text only: the sample is set again below, once FillLanguageCombo has settled the
    // language. The other texts are loaded before that and are not loaded again when the selection
    // changes.
    sample_.SetText(LoadBoxString(kWelcomeId));
    instruction_.SetText(LoadBoxString(kInstructionId));
    SetWindowText(LoadBoxString(kTitleId));
    instruction_.SetTransparent(true).SetTextColor(kWhite);
    sample_.SetTransparent(true).SetTextColor(kWhite);

    positionCorrection_ = true;
    ApplySkin();

    CString sample;
    FillLanguageCombo(languages_, sample);
    sample_.SetText(sample);

    Invalidate();
    SetForegroundWindow();
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    CenterWindow();
    return TRUE;
}

void CTYLanguageSelect::LoadBackground() {
    background_.LoadFromResource("GIF", kBackgroundId);
}

BOOL CTYLanguageSelect::PreTranslateMessage(MSG* msg) {
    // WM_CLOSE is left to WindowProc, which puts it to the same test.
    if (msg->message != WM_CLOSE && CTYMessageBoxDlg::IsCloseRequest(msg->message, msg->wParam))
        return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

// The close command also reaches the window without the queue.
LRESULT CTYLanguageSelect::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // Returning here keeps the message from the base class, so its default handling cannot close
    // the dialog.
    if ((msg == WM_SYSCOMMAND || msg == WM_CLOSE) && CTYMessageBoxDlg::IsCloseRequest(msg, wp))
        return 0;
    return CSkinDialog::WindowProc(msg, wp, lp);
}

bool CTYLanguageSelect::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    // A control's notification carries its id in the low word of wParam and the notification code
    // in the high word.
    if (msg == WM_COMMAND && LOWORD(wp) == kComboId && HIWORD(wp) == CBN_SELCHANGE) {
        OnSelectionChange();
        result = 0;
        return true;
    }
    // Escape reaches a dialog as IDCANCEL; this one has no Cancel.
    if (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) {
        result = 0;
        return true;
    }
    return CSkinDialog::OnMessage(msg, wp, lp, result);
}

void CTYLanguageSelect::OnSelectionChange() {
    int selected = languages_.GetCurSel();
    // GetCurSel is negative while nothing is selected, and there is then no item data to read.
    if (selected < 0)
        return;
    // The position in the sorted box says nothing about the language, so the LANGID comes from the
    // item's data.
    auto language = static_cast<LANGID>(languages_.GetItemData(selected));
    SetCurrentLanguage(language);
    sample_.SetText(Welcome(language));
}

void CTYLanguageSelect::OnOK() {
    // The base call comes first: doNotShowAgain_ is filled only by the data exchange, which the
    // standard OnOK of an MFC dialog runs before it ends the dialog.
    CSkinDialog::OnOK();
    SettingsStore settings;
    settings.WriteInt(kSettingNoLanguageDialog, doNotShowAgain_);
    // The current language is the one selected, as both the filling of the box and every selection
    // change set it.
    settings.WriteInt(kSettingLanguage, GetCurrentLanguage());
}
