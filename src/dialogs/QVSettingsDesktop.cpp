#include "src/dialogs/QVSettingsDesktop.h"

#include "src/services/AppOperations.h"
#include "src/services/LanguageStrings.h"
#include "src/operations/QVOp.h"
#include "src/dialogs/SettingsSizes.h"
#include "src/services/SettingsStore.h"
#include "src/services/ShellHelper.h"
#include "src/dialogs/TYLanguageSelect.h"
#include "src/toolkit/TYMessageBoxDlg.h"

#include <windowsx.h>

#include <array>

namespace {
constexpr UINT kWelcomeId = 33;

// The controls that have a description, in the order they are tried, with its string.
struct Description {
    int id;
    UINT stringId;
};
constexpr std::array<Description, 5> kDescriptions{
    {{1059, 68}, {1060, 69}, {1084, 70}, {1022, 72}, {1065, 71}}};

// Where the pointer was last seen and which control it was over, for the whole program.
POINT g_lastPoint{0, 0};
int g_lastHovered = 0;

bool SamePoint(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}
} // namespace

CQVSettingsDesktop::CQVSettingsDesktop(CWnd* parent)
    : CSettingsPage(kTemplateId, parent, kSizeBarId) {}

void CQVSettingsDesktop::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, 1068, descriptionTitle_);
    DDX_Control(dx, kDescriptionId, description_);
    DDX_Control(dx, 1059, quickLaunchText_);
    DDX_Control(dx, 1060, desktopText_);
    DDX_Control(dx, kSizeBarId, sizeBar_);
    DDX_Control(dx, 1084, noLogoutText_);
    DDX_Control(dx, 1065, noLoginText_);
    DDX_Control(dx, kTotalSizeId, totalSize_);
    DDX_Control(dx, kSecureSizeId, secureSize_);
    DDX_Control(dx, 1053, totalCaption_);
    DDX_Control(dx, 1054, secureCaption_);
    DDX_Control(dx, 1089, title_);
    DDX_Control(dx, 1094, subtitle_);
    DDX_Control(dx, kSampleId, sample_);
    DDX_Control(dx, kLanguageComboId, languages_);
    DDX_Check(dx, kDesktopCheckId, desktopShortcut_);
    DDX_Check(dx, kQuickLaunchCheckId, quickLaunchShortcut_);
    DDX_Check(dx, kNoLogoutConfirmationCheckId, noLogoutConfirmation_);
    DDX_Check(dx, kNoLoginConfirmationCheckId, noLoginConfirmation_);
}

void CQVSettingsDesktop::RegisterLayout() {
    // id, name, top, bottom, left, right
    AddControl(1089, "IDC_SETTINGS_TITLE", 16, 53, 21, 486, false);
    AddControl(1094, "IDC_SETTINGS_SUB_TITLE", 62, 88, 21, 486, false);
    AddAnchoredControl(kLanguageComboId, "IDC_LANGUAGE_COMBO", 202, 223, 23, 190, false);
    AddControl(kSampleId, "IDC_LANGUAGE_SAMPLE", 228, 257, 24, 257, false);
    AddControl(kNoLogoutConfirmationCheckId, "IDC_LOGOUT_CONFIRM", 171, 184, 27, 39, false);
    AddControl(kNoLoginConfirmationCheckId, "IDC_LOGIN_CONFIRM", 150, 163, 27, 39, false);
    AddControl(kDesktopCheckId, "IDC_CREATE_DESKTOP_SHORTCUT", 130, 143, 27, 39, false);
    AddControl(kSizeBarId, "IDC_SIZE_LOCATION", 99, 323, 318, 386, false);
    AddControl(kQuickLaunchCheckId, "IDC_CREATE_QUICKLAUNCH_SHORTCUT", 112, 125, 27, 39, false);
    AddControl(kSecureSizeId, "IDC_HUSHVAULT_SIZE", 141, 154, 527, 592, false);
    AddControl(kTotalSizeId, "IDC_TOTAL_SIZE", 101, 114, 527, 592, false);
    AddControl(1054, "IDC_HUSHVAULT_LABEL", 141, 182, 407, 524, false);
    AddControl(1053, "IDC_TOTAL_LABEL", 98, 137, 405, 521, false);
    AddControl(1065, "IDC_LOGIN_CONFIRM_TEXT", 151, 169, 50, 295, false);
    AddControl(1060, "IDC_DESKTOP_TEXT", 130, 150, 50, 295, false);
    AddControl(1059, "IDC_QUICKLAUNCH_TEXT", 111, 129, 50, 320, false);
    AddControl(kDescriptionId, "IDC_DESCRIPTION", 275, 351, 20, 284, false);
    AddControl(1068, "IDC_DESCRIPTION_TITLE", 255, 273, 21, 186, false);
    AddControl(1084, "IDC_CONFIRM_TEXT", 171, 187, 50, 295, false);
}

void CQVSettingsDesktop::SetTexts() {
    SetLabelTexts({{1068, 14},
                   {1059, 21},
                   {1060, 22},
                   {1084, 23},
                   {1065, 24},
                   {1053, 15},
                   {1054, 16},
                   {1089, 30},
                   {1094, 31},
                   {kDescriptionId, 0}});
    for (CTextLabel* label : {&sizeBar_, &totalSize_, &secureSize_, &sample_})
        label->SetTransparent(true);
    StyleTitles(title_, subtitle_);
}

void CQVSettingsDesktop::ReadSettings() {
    SettingsStore settings;
    quickLaunchShortcut_ = static_cast<int>(settings.ReadInt(kSettingQuickLaunchShortcut));
    desktopShortcut_ = static_cast<int>(settings.ReadInt(kSettingDesktopShortcut));
    noLogoutConfirmation_ = static_cast<int>(settings.ReadInt(kSettingNoLogoutConfirmation));
    noLoginConfirmation_ = static_cast<int>(settings.ReadInt(kSettingNoLoginMessage));
}

BOOL CQVSettingsDesktop::OnInitDialog() {
    CSettingsPage::OnInitDialog();
    RegisterLayout();
    ApplySkin();
    LoadBarPictures();
    SetTexts();
    ReadSettings();
    CString sample;
    FillLanguageCombo(languages_, sample);
    sample_.SetText(sample);
    UpdateSizes();
    UpdateData(FALSE);
    return TRUE;
}

void CQVSettingsDesktop::UpdateSizes() {
    ReadSizes(*QVOp::GetInstance());
    QVOp::ReleaseInstance();
    totalSize_.SetText(FormatSize(TotalSize()));
    secureSize_.SetText(FormatSize(SecureSize()));
    Invalidate(FALSE);
}

int CQVSettingsDesktop::BarFill() const {
    RECT bar = SizeBarRect();
    return settings_sizes::BarFill(SecureSize(), TotalSize(), bar.bottom - bar.top);
}

void CQVSettingsDesktop::OnPaint() {
    PaintWithSizeBar(BarFill());
}

void CQVSettingsDesktop::OnMouseMove(POINT point) {
    if (SamePoint(point, g_lastPoint))
        return;
    int hovered = 0;
    UINT text = 0;
    for (const Description& entry : kDescriptions) {
        RECT rect{};
        ::GetWindowRect(::GetDlgItem(m_hWnd, entry.id), &rect);
        ScreenToClient(&rect);
        if (::PtInRect(&rect, point)) {
            hovered = entry.id;
            text = entry.stringId;
            break;
        }
    }
    g_lastPoint = point;
    if (hovered != g_lastHovered) {
        description_.SetText(text ? LoadBoxString(text) : CString());
        description_.Invalidate();
        g_lastHovered = hovered;
    }
}

void CQVSettingsDesktop::OnLanguageChange() {
    int selected = languages_.GetCurSel();
    if (selected < 0)
        return;
    LANGID remembered = GetCurrentLanguage();
    SetCurrentLanguage(static_cast<LANGID>(languages_.GetItemData(selected)));
    sample_.SetText(LoadBoxString(kWelcomeId));
    SetCurrentLanguage(remembered);
}

bool CQVSettingsDesktop::OnMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_MOUSEMOVE) {
        OnMouseMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        return false;
    }
    if (msg == WM_COMMAND && LOWORD(wp) == kLanguageComboId && HIWORD(wp) == CBN_SELCHANGE) {
        OnLanguageChange();
        result = 0;
        return true;
    }
    return CSettingsPage::OnMessage(msg, wp, lp, result);
}

void CQVSettingsDesktop::Apply() {
    UpdateData(TRUE);
    SettingsStore settings;
    settings.WriteInt(kSettingDesktopShortcut, desktopShortcut_);
    settings.WriteInt(kSettingQuickLaunchShortcut, quickLaunchShortcut_);
    settings.WriteInt(kSettingNoLogoutConfirmation, noLogoutConfirmation_);
    settings.WriteInt(kSettingNoLoginMessage, noLoginConfirmation_);

    ShellHelper shell;
    std::string program = AppOperations().GetRunPath();
    if (desktopShortcut_) {
        shell.CreateDesktopShortcut(program);
    } else {
        shell.DeleteDesktopShortcut();
    }
    if (quickLaunchShortcut_) {
        shell.CreateQuickLaunchShortcut(program);
    } else {
        shell.DeleteQuickLaunchShortcut();
    }

    int selected = languages_.GetCurSel();
    if (selected >= 0) {
        SetCurrentLanguage(static_cast<LANGID>(languages_.GetItemData(selected)));
        settings.WriteInt(kSettingLanguage, GetCurrentLanguage());
    }
}

BOOL CQVSettingsDesktop::PreTranslateMessage(MSG* msg) {
    bool key = msg->message == WM_KEYDOWN;
    CWnd* container = GetParent();
    if (key && msg->wParam == VK_TAB &&
        (msg->hwnd == languages_.m_hWnd || ::IsChild(languages_.m_hWnd, msg->hwnd))) {
        if (container)
            container->PreTranslateMessage(msg);
        return TRUE;
    }
    if (key && msg->wParam == VK_RETURN) {
        CWnd* focus = CWnd::FromHandlePermanent(::GetFocus());
        if (focus && focus != this)
            return focus->PreTranslateMessage(msg);
        return container ? container->PreTranslateMessage(msg) : FALSE;
    }
    if (IsSwallowed(*msg))
        return TRUE;
    return CSettingsPage::PreTranslateMessage(msg);
}
