// Renders each dialog template of the program as a skinned dialog with its background
// picture and its texts in the chosen language, and a few message boxes, and saves what the
// screen shows of each as a BMP file in the folder given as the first argument. A second
// argument, a language identifier in hex, chooses the string table.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/PasswordChangeDlg.h"
#include "src/dialogs/QVSettingsDlg.h"
#include "src/toolkit/SkinButton.h"
#include "src/toolkit/TextLabel.h"
#include "tests/dialogs/FakeQVOp.h"
#include "tests/screens/DialogClassScreens.h"
#include "tests/screens/TextFit.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string folder;
std::string suffix;
int overflows = 0;

struct Entry {
    int control;
    UINT stringId;
};

struct Screen {
    const char* name;
    UINT templateId;
    UINT backgroundId;
    UINT titleId;
    std::vector<Entry> labels;
    std::vector<Entry> buttons;
};

const Screen kStartup{"startup", 137, 179, 0, {}, {}};
const Screen kLogin{"login", 138, 184, 41, {{1091, 18}}, {{1, 1}, {2, 2}, {1003, 7}, {1004, 6}}};
const Screen kHint{"hint", 142, 189, 0, {{1004, 20}}, {}};
const Screen kProgress{"format-progress", 147, 191, 38, {{1072, 61}}, {}};
constexpr UINT kMegabytesId = 75;
constexpr UINT kAttemptsId = 87;
constexpr UINT kErrorTitleId = 35;

// The string of an id; the size format filled in with a sample size.
std::string LoadText(UINT id) {
    std::string text;
    LoadAppString(id, text);
    if (id != kMegabytesId)
        return text;
    char size[64];
    std::snprintf(size, sizeof size, text.c_str(), 1907.35);
    return size;
}

// One template shown as a skinned dialog, its labels white on the picture, its buttons
// skinned, its combo boxes holding the language's name.
class ScreenDialog : public CSkinDialog {
public:
    ScreenDialog(const Screen& screen, CWnd* parent)
        : CSkinDialog(screen.templateId, parent), screen_(screen) {}
    ~ScreenDialog() override { DestroyWindow(); }

    bool Open(CWnd* parent) {
        if (!Create(screen_.templateId, parent))
            return false;
        ShowWindow(SW_SHOW);
        UpdateWindow();
        return true;
    }

protected:
    BOOL OnInitDialog() override {
        CSkinDialog::OnInitDialog();
        if (screen_.titleId)
            SetWindowText(LoadText(screen_.titleId).c_str());
        for (const Entry& t : screen_.labels) {
            auto& label = labels_.emplace_back(std::make_unique<CTextLabel>());
            label->SubclassDlgItem(t.control, this);
            label->SetTransparent(true);
            label->SetTextColor(RGB(255, 255, 255));
            label->SetText(LoadText(t.stringId).c_str());
        }
        for (const Entry& t : screen_.buttons) {
            auto& button = buttons_.emplace_back(std::make_unique<CSkinButton>());
            button->SubclassDlgItem(t.control, this);
            button->SetStyle(0, true, 0, false, 3, 22);
            button->SetTextColor(RGB(0, 0, 0));
            button->SetCaption(LoadText(t.stringId).c_str(), 0, 0);
            SetStandardBitmaps(*button);
        }
        if (HWND combo = ::GetDlgItem(m_hWnd, 1095)) {
            ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(76).c_str()));
            ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
        }
        if (HWND progress = ::GetDlgItem(m_hWnd, 1012))
            ::SendMessageA(progress, PBM_SETPOS, 40, 0);
        ApplySkin();
        return TRUE;
    }
    void LoadBackground() override { background_.LoadFromResource("GIF", screen_.backgroundId); }

private:
    const Screen& screen_;
    std::vector<std::unique_ptr<CTextLabel>> labels_;
    std::vector<std::unique_ptr<CSkinButton>> buttons_;
};

void Save(HWND window, const std::string& name) {
    std::string path = folder + "\\" + name + suffix + ".bmp";
    // Let the screen catch up with the last drawing.
    PumpFor(400);
    if (!SaveWindowImage(window, path.c_str()))
        std::fprintf(stderr, "cannot save %s\n", path.c_str());
    for (const std::string& line : TextOverflows(window)) {
        std::fprintf(stderr, "%s%s: %s\n", name.c_str(), suffix.c_str(), line.c_str());
        ++overflows;
    }
}

void Show(const Screen& screen) {
    ScreenDialog dialog(screen, nullptr);
    if (!dialog.Open(nullptr)) {
        std::fprintf(stderr, "cannot create template %u\n", screen.templateId);
        return;
    }
    Save(dialog, screen.name);
}

// The login dialog with its hint panel folded out below it.
void ShowHint() {
    ScreenDialog login(kLogin, nullptr);
    ScreenDialog hint(kHint, &login);
    if (!login.Open(nullptr) || !hint.Open(&login)) {
        std::fprintf(stderr, "cannot create template %u\n", kHint.templateId);
        return;
    }
    RECT window;
    ::GetWindowRect(login, &window);
    RECT client;
    ::GetClientRect(login, &client);
    RECT panel;
    ::GetWindowRect(hint, &panel);
    const int panelHeight = panel.bottom - panel.top;
    hint.SetWindowPos(nullptr, 2, client.bottom - 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    login.SetWindowPos(nullptr, 0, 0, window.right - window.left,
                       window.bottom - window.top + panelHeight - 3, SWP_NOMOVE | SWP_NOZORDER);
    Save(login, "login-hint");
}

void Box(const char* name, UINT textId, UINT titleId, DWORD flags, UINT image) {
    DrivenBox box([name](DrivenBox& b) {
        Save(b, name);
        b.Second().PostMessage(BM_CLICK);
    });
    box.SetMessageIds(textId, titleId, flags, image);
    box.DoModal();
}

// The wrong-password text with its two counts filled in.
void AttemptsBox() {
    std::string text = LoadText(kAttemptsId);
    char filled[512];
    std::snprintf(filled, sizeof filled, text.c_str(), 4, 5);
    DrivenBox box([](DrivenBox& b) {
        Save(b, "messagebox-attempts");
        b.Second().PostMessage(BM_CLICK);
    });
    box.SetMessage(filled, LoadText(kErrorTitleId).c_str(), 0x10, 0);
    box.DoModal();
}

// The settings dialog itself, against a scripted 64 MiB device with a Hushvault of half of
// it: its general page, then its secure-area page after Format; and the password change.
void ShowSettingsDialogs() {
    fakeop::State().diskSize = 64ull << 20;
    fakeop::State().secureSize = 32ull << 20;
    // The language box offers the table languages; the page makes its choice current.
    LANGID language = GetCurrentLanguage();
    InitLanguages(76);
    SetCurrentLanguage(language);
    {
        CQVSettingsDlg settings(nullptr);
        if (!settings.Create(CQVSettingsDlg::kTemplateId, nullptr)) {
            std::fprintf(stderr, "cannot create the settings dialog\n");
            return;
        }
        settings.ShowWindow(SW_SHOW);
        Save(settings, "settings-dialog-general");
        settings.SendMessage(WM_COMMAND, MAKEWPARAM(CQVSettingsDlg::kFormatId, BN_CLICKED));
        Save(settings, "settings-dialog-format");
        settings.DestroyWindow();
    }
    CPasswordChangeDlg change(nullptr);
    if (!change.Create(CPasswordChangeDlg::kTemplateId, nullptr)) {
        std::fprintf(stderr, "cannot create the password change dialog\n");
        return;
    }
    change.ShowWindow(SW_SHOW);
    Save(change, "password-change-dialog");
    change.DestroyWindow();
}

} // namespace

int main(int argc, char** argv) {
    folder = argc > 1 ? argv[1] : ".";
    if (argc > 2) {
        SetCurrentLanguage(static_cast<LANGID>(std::strtoul(argv[2], nullptr, 16)));
        suffix = std::string("-") + argv[2];
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    ::InitCommonControlsEx(&controls);
    for (const Screen* screen : {&kStartup, &kProgress})
        Show(*screen);
    ShowDialogClasses([](HWND window, const std::string& name) { Save(window, name); }, folder);
    ShowHint();
    Box("messagebox-short", 52, 35, 0x01, 190);
    Box("messagebox-question", 63, 34, 0x11, 177);
    Box("messagebox-long", 88, 35, 0x01, 190);
    Box("messagebox-not-enabled", 47, 35, 0x01, 176);
    AttemptsBox();
    ShowSettingsDialogs();
    // A text that does not fit its control fails the run.
    return overflows == 0 ? 0 : 1;
}
