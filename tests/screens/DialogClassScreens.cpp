/*
 * Shows five dialog classes one after another and hands each window to the caller's save function.
 * Each show function registers a step with a DialogDriver and then enters the dialog's modal loop;
 * the step saves the awaited window and presses a button or closes it, so that the loop can
 * return. The functions share the settings store and the current language, so ShowDialogClasses
 * sets both before the first dialog. A step that did not come is reported on stderr and does not
 * stop the run.
 */
#include "tests/screens/DialogClassScreens.h"

#include "src/services/LanguageStrings.h"
#include "src/dialogs/QVLogin.h"
#include "src/dialogs/QVLoginSuccessful.h"
#include "src/dialogs/QVLogout.h"
#include "src/operations/QVOp.h"
#include "src/services/SettingsStore.h"
#include "src/dialogs/TYLanguageSelect.h"
#include "src/dialogs/WrongPasswordBox.h"
#include "tests/dialogs/DialogDriver.h"

#include <cstdio>

namespace {

std::string Text(UINT id) {
    return LoadBoxString(id).str();
}

// Waits for the dialog titled titleId with child childId, saves it, then presses button.
void SaveAndPress(DialogDriver& driver, const SaveScreen& save, UINT titleId, int childId,
                  const std::string& name, int button) {
    // The step runs after this function has returned, so name and button are captured by value.
    // The save function is held by reference and must live until the modal loop has ended.
    driver.OnWindow(
        Text(titleId),
        [&save, name, button](HWND window) {
            save(window, name);
            ClickItem(window, button);
        },
        childId);
}

void Report(const DialogDriver& driver) {
    if (driver.Failed())
        std::fprintf(stderr, "screens: %s did not come\n", driver.FailedStep().c_str());
}

void ShowLanguage(const SaveScreen& save) {
    // The dialog makes the stored language current; store the one this run shows.
    SettingsStore().WriteInt(kSettingLanguage, GetCurrentLanguage());
    CTYLanguageSelect dialog(nullptr);
    DialogDriver driver;
    SaveAndPress(driver, save, 43, CTYLanguageSelect::kComboId, "language", IDOK);
    dialog.DoModal();
    Report(driver);
}

void ShowLogin(const SaveScreen& save) {
    CQVLogin dialog(nullptr);
    DialogDriver driver;
    driver.OnWindow(
        Text(41),
        [&save](HWND window) {
            // The picture comes first; the close is posted, so the dialog handles it only after
            // this step has returned.
            save(window, "login");
            ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        },
        CQVLogin::kPasswordId);
    dialog.DoModal();
    Report(driver);
}

void ShowLoginSuccessful(const SaveScreen& save) {
    CQVLoginSuccessful dialog(nullptr);
    DialogDriver driver;
    // The title is string 41 again, as for the login dialog, so the child id is what tells the two
    // apart.
    SaveAndPress(driver, save, 41, CQVLoginSuccessful::kMessageId, "login-successful", IDOK);
    dialog.DoModal();
    Report(driver);
}

void ShowLogout(const SaveScreen& save) {
    SettingsStore().WriteInt(kSettingNoLogoutConfirmation, 0);
    CQVLogout dialog(nullptr);
    // Unlike the others, this dialog is created and shown before its loop runs. If creation fails,
    // the function returns without a report.
    if (!dialog.Create(CQVLogout::kTemplateId, nullptr))
        return;
    dialog.ShowWindow(SW_SHOW);
    DialogDriver driver;
    SaveAndPress(driver, save, 42, CQVLogout::kTextId, "logout", IDCANCEL);
    dialog.RunModalLoop();
    Report(driver);
}

// The first wrong password, then the fifth of the run.
void ShowWrongPassword(const SaveScreen& save) {
    CWrongPasswordBox::ResetCounter();
    // The boxes between the first and the last are not saved, but they must run for the count to
    // reach kLastAttempt.
    for (unsigned box = 1; box <= CWrongPasswordBox::kLastAttempt; ++box) {
        CWrongPasswordBox dialog(nullptr);
        dialog.Prepare(0);
        DialogDriver driver;
        driver.OnWindow(Text(35), [&save, box](HWND window) {
            if (box == 1)
                save(window, "wrong-password");
            if (box == CWrongPasswordBox::kLastAttempt)
                save(window, "wrong-password-fifth");
            ClickItem(window, IDCANCEL);
        });
        dialog.DoModal();
        Report(driver);
    }
    CWrongPasswordBox::ResetCounter();
}

} // namespace

void ShowDialogClasses(const SaveScreen& save, const std::string& scratchFolder) {
    // Must come before any setting is read or written, or the run would use the store at its
    // former place.
    SettingsStore().SetLocation(scratchFolder + "\\Tessary.exe");
    // The language state reads the setting; the run's language stays the chosen one.
    LANGID shown = GetCurrentLanguage();
    InitLanguages(76);
    SetCurrentLanguage(shown);
    // One reference for the whole run, as the program's application object holds it.
    QVOp::GetInstance();
    ShowLanguage(save);
    // The language dialog can change the current language, and the later steps look up the titles
    // they wait for in it.
    SetCurrentLanguage(shown);
    ShowLogin(save);
    ShowLoginSuccessful(save);
    ShowLogout(save);
    ShowWrongPassword(save);
    QVOp::ReleaseInstance();
}
