// The program's flows as a person goes through them, checked on the simulated device: its
// state, its transcript and its exported volumes.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace e2e;

const char kSerial[] = "E2EFLOWDEVICE001";
constexpr char kLetter = 'E';
const char kPassword[] = "Secret-1";
const char kHint[] = "the usual one";

// Controls of the dialogs.
constexpr int kDevicePassword = 1018;
constexpr int kDeviceConfirmation = 1019;
constexpr int kDeviceHint = 1004;
constexpr int kDeviceSlider = 1056;
constexpr int kDeviceNewSize = 1043;
constexpr int kProgressText = 1072;
constexpr int kLoginPassword = 1002;
constexpr int kLoginNotice = 1078;
constexpr int kBoxText = 1086;
constexpr int kLoginSettings = 1003;
constexpr int kLoginHint = 1004;
constexpr int kHintText = 1004;
constexpr int kNoLoginConfirmation = 1016;
constexpr int kChangePassword = 1045;
constexpr int kOldPassword = 1104;
constexpr int kNewPassword = 1105;
constexpr int kNewConfirmation = 1106;
constexpr int kNewHint = 1107;
constexpr int kQuickLaunchBox = 1045;
constexpr int kDesktopBox = 1014;
constexpr int kDesktopText = 1060;
constexpr int kLanguageCombo = 1095;
constexpr int kLanguageSample = 1097;

// One flow: the machine with its device, the program, and the screenshots of each dialog
// passed, numbered in the order met.
class Flow : public ::testing::Test {
protected:
    Flow() {
        ForgetSettings();
        machine_.Add(kSerial, kLetter);
    }
    // The programs ended, what the flow chose goes, so that the next test starts as at first.
    ~Flow() override {
        program_.reset();
        ForgetSettings();
    }

    // The device with a Hushvault of password kPassword and hint kHint, closed: made once
    // through the program, then copied in for each flow that starts from it.
    void PrepareHushvault() {
        static std::string prepared;
        if (prepared.empty()) {
            Start();
            CreateHushvault(40);
            LogIn(kPassword);
            Press(program_->WaitForDialogWith("Tessary Login", kLoginNotice), "login-successful");
            ASSERT_EQ(program_->WaitForExit(), 0);
            program_.reset();
            machine_.UnplugAfterTheProgram(kSerial);
            std::string folder = machine_.Folder() + "-prepared";
            machine_.SaveDevice(kSerial, folder);
            prepared = folder;
            step_ = 0;
            return;
        }
        machine_.LoadDevice(kSerial, prepared);
    }

    // Starts the program into its login dialog (the language dialog passed) and then a second
    // start, which must raise that dialog and end quietly.
    void RaiseTheRunningLogin(const char* languageTitle, const char* loginTitle) {
        ASSERT_NO_FATAL_FAILURE(Start());
        Press(program_->WaitForDialog(languageTitle), "language");
        HWND login = program_->WaitForDialogWith(loginTitle, kLoginPassword);
        ASSERT_NE(login, nullptr);
        Program second(machine_);
        EXPECT_EQ(second.WaitForExit(), 0);
        EXPECT_TRUE(program_->Running());
        EXPECT_EQ(program_->FindDialog("Error"), nullptr);
        EXPECT_TRUE(::IsWindowVisible(login));
    }

    void Shot(HWND dialog, const char* what) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", ++step_);
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Screenshot(dialog, test + "-" + number + "-" + what);
    }
    // Waits for the dialog, saves its picture and presses the button.
    // As a person can, only once no dialog of its own holds it disabled.
    void Press(HWND dialog, const char* what, int button = IDOK) {
        ASSERT_NE(dialog, nullptr) << what;
        ASSERT_TRUE(WaitFor([&] { return ::IsWindowEnabled(dialog) != FALSE; })) << what;
        Shot(dialog, what);
        Click(dialog, button);
        ASSERT_TRUE(program_->DialogGone(dialog)) << what;
    }

    // Starts the program and plugs the device once its splash shows.
    void Start(const char* serial = kSerial) {
        program_ = std::make_unique<Program>(machine_);
        HWND splash = program_->WaitForDialog("");
        ASSERT_NE(splash, nullptr);
        Shot(splash, "splash");
        machine_.Plug(serial);
    }

    // Language choice, welcome, the secure-area page filled in, the erase warning, the
    // format and its end.
    void CreateHushvault(int sliderPosition) {
        Press(program_->WaitForDialog("Tessary Language Selector"), "language");
        Press(program_->WaitForDialog("Tessary Welcome"), "welcome");
        HWND settings = program_->WaitForDialogWith("Tessary Format", kDevicePassword);
        ASSERT_NE(settings, nullptr);
        TypeText(settings, kDevicePassword, kPassword);
        TypeText(settings, kDeviceConfirmation, kPassword);
        TypeText(settings, kDeviceHint, kHint);
        SetSlider(settings, kDeviceSlider, sliderPosition);
        EXPECT_TRUE(WaitFor([&] { return ControlText(settings, kDeviceNewSize) != "0.00 MB"; }));
        Shot(settings, "secure-area");
        Click(settings, IDOK);
        Press(program_->WaitForDialog("Tessary Format Warning"), "erase-warning");
        // The format may end before its progress is seen; its picture when it is.
        bool progressShown = false;
        HWND done = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            HWND progress = program_->FindDialogWith("Tessary Format", kProgressText);
            if (progress && !progressShown) {
                Shot(progress, "format-progress");
                progressShown = true;
            }
            done = program_->FindDialog("Format complete");
            return done != nullptr;
        }));
        EXPECT_NE(ControlText(done, kBoxText).find("Format successful"), std::string::npos)
            << ControlText(done, kBoxText);
        Press(done, "format-complete");
    }

    // From a start on the prepared device to the settings opened from the login dialog
    // (titled in the program's language).
    HWND OpenSettings(HWND& login, const char* title = "Tessary Settings",
                      const char* loginTitle = "Tessary Login") {
        login = program_->WaitForDialogWith(loginTitle, kLoginPassword);
        EXPECT_NE(login, nullptr);
        if (!login)
            return nullptr;
        Click(login, kLoginSettings);
        HWND settings = program_->WaitForDialog(title);
        EXPECT_NE(settings, nullptr) << title;
        return settings;
    }
    // The general page of the settings dialog: the child dialog that holds the languages.
    static HWND GeneralPage(HWND settings) {
        HWND combo = Control(settings, kLanguageCombo);
        return combo ? ::GetParent(combo) : nullptr;
    }
    static bool Checked(HWND page, int id) {
        return ::SendMessageA(Control(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // A start on the prepared device, past the language choice, up to the general page of
    // the settings opened from the login dialog.
    void StartIntoTheGeneralPage(HWND& login, HWND& settings, HWND& page) {
        ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
        ASSERT_NO_FATAL_FAILURE(Start());
        Press(program_->WaitForDialog("Tessary Language Selector"), "language");
        settings = OpenSettings(login);
        page = GeneralPage(settings);
        ASSERT_NE(page, nullptr);
    }
    // Both shortcut boxes shown as they are, set to on, and the settings closed with OK.
    void SetShortcutBoxes(HWND settings, HWND page, bool was, bool on, const char* what) {
        EXPECT_EQ(Checked(page, kQuickLaunchBox), was);
        EXPECT_EQ(Checked(page, kDesktopBox), was);
        SetCheck(page, kQuickLaunchBox, on);
        SetCheck(page, kDesktopBox, on);
        Shot(settings, what);
        Press(settings, "settings-ok");
    }

    // The login dialog up to the successful login's notice.
    void LogInAndConfirm(const char* password) {
        LogIn(password);
        Press(program_->WaitForDialogWith("Tessary Login", kLoginNotice), "login-successful");
    }

    void LogIn(const char* password) {
        HWND login = program_->WaitForDialogWith("Tessary Login", kLoginPassword);
        ASSERT_NE(login, nullptr);
        TypeText(login, kLoginPassword, password);
        Shot(login, "login");
        Click(login, IDOK);
    }

    // The volume of an area passes fsck.fat; its root listing.
    std::string CheckedVolume(bool secure) {
        std::string image = machine_.ExportVolume(kSerial, secure);
        std::string output;
        EXPECT_TRUE(Unix("fsck.fat -n \"$1\" 2>&1", {image}, output)) << output;
        EXPECT_TRUE(Unix("mdir -a -i \"$1\" ::/ 2>&1", {image}, output)) << output;
        return output;
    }
    std::string Attributes(bool secure, const char* file) {
        std::string output;
        Unix("mattrib -i \"$1\" \"::/$2\" 2>&1", {machine_.ExportVolume(kSerial, secure), file},
             output);
        return output;
    }
    std::string ShortcutInfo() {
        std::string image = machine_.ExportVolume(kSerial, true);
        std::string output;
        Unix("t=$(mktemp) && mcopy -n -o -i \"$1\" \"::/Logout Hushvault.lnk\" \"$t\" && "
             "lnkinfo \"$t\" 2>&1; rm -f \"$t\"",
             {image}, output);
        return output;
    }

    // The files the login flow writes on the drive: the folder customisation, hidden and
    // system, and the logout shortcut to the run copy with the drive letter.
    void ExpectLoginFilesOnTheHushvault() {
        std::string secureFiles = CheckedVolume(true);
        EXPECT_NE(secureFiles.find("desktop  ini"), std::string::npos) << secureFiles;
        EXPECT_NE(secureFiles.find("Logout Hushvault.lnk"), std::string::npos) << secureFiles;
        std::string marks = Attributes(true, "desktop.ini");
        EXPECT_NE(marks.find('H'), std::string::npos) << marks;
        EXPECT_NE(marks.find('S'), std::string::npos) << marks;
        std::string shortcut = ShortcutInfo();
        EXPECT_NE(shortcut.find("Tessary.exe"), std::string::npos) << shortcut;
        EXPECT_NE(shortcut.find("Command line arguments\t\t: E"), std::string::npos) << shortcut;
    }
    // Fills the secure-area page of a settings dialog and formats.
    void FormatOnThePage(HWND settings, const char* password, int sliderPosition) {
        ASSERT_NE(settings, nullptr);
        TypeText(settings, kDevicePassword, password);
        TypeText(settings, kDeviceConfirmation, password);
        TypeText(settings, kDeviceHint, kHint);
        SetSlider(settings, kDeviceSlider, sliderPosition);
        EXPECT_TRUE(WaitFor([&] { return ControlText(settings, kDeviceNewSize) != "0.00 MB"; }));
        Shot(settings, "secure-area");
        Click(settings, IDOK);
        Press(program_->WaitForDialog("Tessary Format Warning"), "erase-warning");
        HWND done = program_->WaitForDialog("Format complete");
        Press(done, "format-complete");
    }
    // The wrong-password box of a failed login, with its text once it shows one.
    std::string WrongPasswordBox(HWND& box) {
        WaitFor([&] {
            box = program_->FindDialogWith("Error", kBoxText);
            return box && !ControlText(box, kBoxText).empty();
        });
        return box ? ControlText(box, kBoxText) : "";
    }

    TestMachine machine_;
    // Every settings OK makes or removes the shortcuts: never in the Unix home.
    ShortcutFolders shortcuts_{machine_.Folder() + "\\Desktop"};
    std::unique_ptr<Program> program_;
    int step_ = 0;
};

// First start on a new device: language, the Hushvault created at a share of the slider,
// both areas formatted, then the login with the new password.
TEST_F(Flow, CreateAndLogin) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(CreateHushvault(40));
    ASSERT_NO_FATAL_FAILURE(LogInAndConfirm(kPassword));
    EXPECT_EQ(program_->WaitForExit(), 0);

    simulator::DeviceState state = machine_.State(kSerial);
    EXPECT_GT(state.secureUnits, 0u);
    EXPECT_TRUE(state.secureVisible);
    EXPECT_EQ(state.wrongAttempts, 0u);
    EXPECT_EQ(machine_.TranscriptCount(kSerial, "v=0x0041"), 1);

    std::string publicFiles = CheckedVolume(false);
    EXPECT_NE(publicFiles.find("TESSARY  EXE"), std::string::npos) << publicFiles;
    ExpectLoginFilesOnTheHushvault();
}

// A closed Hushvault: the right password opens it, and the program writes its files there.
TEST_F(Flow, LoginWithTheRightPassword) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    int before = machine_.TranscriptCount(kSerial, "v=0x0042");
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    ASSERT_NO_FATAL_FAILURE(LogInAndConfirm(kPassword));
    EXPECT_EQ(program_->WaitForExit(), 0);
    simulator::DeviceState state = machine_.State(kSerial);
    EXPECT_TRUE(state.secureVisible);
    EXPECT_EQ(machine_.TranscriptCount(kSerial, "v=0x0042"), before + 1);
    ExpectLoginFilesOnTheHushvault();
}

// Wrong passwords: each one counted by the device and told with the attempts left; at the
// limit the device is locked and the program offers the reformat, after which the new
// password opens the new Hushvault.
TEST_F(Flow, WrongPasswordsUntilTheDeviceLocksThenItsReformat) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    // The device's limit is 5: the attempts left decide each box's text.
    struct Attempt {
        const char* text;
        int button; // "Try Again" is button 2 alone; the locked box's "OK" offers the reformat
    };
    const Attempt attempts[] = {
        {"Incorrect password.", IDCANCEL},
        {"Incorrect password.", IDCANCEL},
        {"You may try to enter your password 2 more times.", IDCANCEL},
        {"You may try to enter your password 1 more times.", IDCANCEL},
        {"maximum number of incorrect attempts", IDOK},
    };
    std::uint32_t count = 0;
    for (const Attempt& attempt : attempts) {
        LogIn("not-it");
        HWND box = nullptr;
        std::string text = WrongPasswordBox(box);
        EXPECT_NE(text.find(attempt.text), std::string::npos) << text;
        EXPECT_EQ(machine_.State(kSerial).wrongAttempts, ++count);
        Press(box, "wrong-password", attempt.button);
    }
    FormatOnThePage(program_->WaitForDialogWith("Tessary Format", kDevicePassword), "New-one-2",
                    60);
    EXPECT_EQ(machine_.State(kSerial).wrongAttempts, 0u);
    ASSERT_NO_FATAL_FAILURE(LogInAndConfirm("New-one-2"));
    EXPECT_EQ(program_->WaitForExit(), 0);
    EXPECT_TRUE(machine_.State(kSerial).secureVisible);
}

// A device locked before the start: the program offers the reformat at once.
TEST_F(Flow, ReformatALockedDevice) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    simulator::DeviceState locked = machine_.State(kSerial);
    locked.wrongAttempts = 5;
    machine_.WriteState(kSerial, locked);
    // A flow that runs first in its process prepares the Hushvault on its own device.
    int before = machine_.TranscriptCount(kSerial, "v=0x0041");
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    HWND offer = program_->WaitForDialogShowing("Warning", kBoxText, "maximum number");
    Press(offer, "locked-offer");
    FormatOnThePage(program_->WaitForDialogWith("Tessary Format", kDevicePassword), "Fresh-3", 30);
    ASSERT_NO_FATAL_FAILURE(LogInAndConfirm("Fresh-3"));
    EXPECT_EQ(program_->WaitForExit(), 0);
    simulator::DeviceState state = machine_.State(kSerial);
    EXPECT_EQ(state.wrongAttempts, 0u);
    EXPECT_TRUE(state.secureVisible);
    EXPECT_EQ(machine_.TranscriptCount(kSerial, "v=0x0041"), before + 1);
}

// Logged in, the program (as the logout shortcut starts it) logs out after its question.
TEST_F(Flow, LogOut) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    ASSERT_NO_FATAL_FAILURE(LogInAndConfirm(kPassword));
    ASSERT_EQ(program_->WaitForExit(), 0);
    program_.reset(); // its end ends every program still running
    program_ = std::make_unique<Program>(machine_, false, "E");
    HWND logout = program_->WaitForDialog("Tessary Logout");
    EXPECT_TRUE(machine_.State(kSerial).secureVisible);
    Press(logout, "logout");
    EXPECT_EQ(program_->WaitForExit(), 0);
    EXPECT_FALSE(machine_.State(kSerial).secureVisible);
    CheckedVolume(false);
}

// A second device while the flow runs ends the program: one device only.
TEST_F(Flow, ASecondDeviceEndsTheProgram) {
    machine_.Add("E2EFLOWSECOND002", 'F');
    ASSERT_NO_FATAL_FAILURE(Start());
    HWND language = program_->WaitForDialog("Tessary Language Selector");
    ASSERT_NE(language, nullptr);
    machine_.Plug("E2EFLOWSECOND002");
    HWND box = program_->WaitForDialogShowing("Error", kBoxText, "only one Stashdrive");
    Press(box, "second-device");
    EXPECT_EQ(program_->WaitForExit(), 5);
}

// A device whose capabilities ask for a session mode the program does not support.
TEST_F(Flow, AnUnsupportedConfigurationEndsTheProgram) {
    machine_.Add("E2EFLOWSESSION03", 'G',
                 [](simulator::DeviceConfig& config) { config.sessionMode = 2; });
    ASSERT_NO_FATAL_FAILURE(Start("E2EFLOWSESSION03"));
    HWND box = program_->WaitForDialogShowing("Error", kBoxText, "current configuration");
    Press(box, "unsupported-configuration");
    EXPECT_EQ(program_->WaitForExit(), 5);
    EXPECT_EQ(machine_.TranscriptCount("E2EFLOWSESSION03", "v=0x0041"), 0);
}

// A device of a firmware before 2.7 is known by its INQUIRY texts alone: the program counts
// it and its flow begins.
TEST_F(Flow, AnOldDeviceIsCounted) {
    const char old[] = "E2EFLOWOLDFIRM04";
    machine_.Add(old, 'H', [](simulator::DeviceConfig& config) { config.firmware = "2.65"; });
    ASSERT_NO_FATAL_FAILURE(Start(old));
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    ASSERT_NE(program_->WaitForDialog("Tessary Welcome"), nullptr);
    EXPECT_GT(machine_.TranscriptCount(old, "v=0x0100"), 0);
    machine_.Unplug(old);
    Press(program_->WaitForDialogShowing("Tessary", kBoxText, "removed"), "removed");
    EXPECT_EQ(program_->WaitForExit(), 5);
}

// A device of a firmware before the secure area is known but has nothing this program can
// use: the program says it is not enabled at once, and ends without changing it.
TEST_F(Flow, AnOldDeviceIsNotEnabled) {
    const char old[] = "E2EFLOWOLDFIRM05";
    machine_.Add(old, 'H', [](simulator::DeviceConfig& config) { config.firmware = "2.00"; });
    ASSERT_NO_FATAL_FAILURE(Start(old));
    Press(program_->WaitForDialogShowing("Error", kBoxText, "not Tessary enabled"), "not-enabled");
    EXPECT_EQ(program_->WaitForExit(), 0);
    EXPECT_GT(machine_.TranscriptCount(old, "v=0x0100"), 0);
    EXPECT_EQ(machine_.TranscriptCount(old, "v=0x0041"), 0);
}

// The device pulled while it is formatted: the program says so and ends once the format's
// worker has returned; the device has no Hushvault.
TEST_F(Flow, TheDevicePulledDuringAFormat) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    Press(program_->WaitForDialog("Tessary Welcome"), "welcome");
    HWND settings = program_->WaitForDialogWith("Tessary Format", kDevicePassword);
    ASSERT_NE(settings, nullptr);
    TypeText(settings, kDevicePassword, kPassword);
    TypeText(settings, kDeviceConfirmation, kPassword);
    SetSlider(settings, kDeviceSlider, 50);
    EXPECT_TRUE(WaitFor([&] { return ControlText(settings, kDeviceNewSize) != "0.00 MB"; }));
    // The power fails after some sectors of the format have been written.
    machine_.AddFault(kSerial, "kind=powercut count=200");
    Click(settings, IDOK);
    Press(program_->WaitForDialog("Tessary Format Warning"), "erase-warning");
    HWND removed = program_->WaitForDialogShowing("Tessary", kBoxText, "was removed");
    Press(removed, "removed");
    EXPECT_EQ(program_->WaitForExit(), 5);
    EXPECT_EQ(program_->FindDialog("Format complete"), nullptr);
}

// A second start while the login dialog waits raises that dialog and ends quietly.
TEST_F(Flow, ASecondStartRaisesTheRunningLogin) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    ASSERT_NO_FATAL_FAILURE(RaiseTheRunningLogin("Tessary Language Selector", "Tessary Login"));
}

// The same in German: the running program's titles are looked for in its own language.
TEST_F(Flow, ASecondStartRaisesTheRunningLoginInItsLanguage) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    ASSERT_TRUE(::WritePrivateProfileStringA("Tessary", "Language", "1031",
                                             SettingsFile().c_str()));
    ASSERT_NO_FATAL_FAILURE(RaiseTheRunningLogin("Tessary-Sprachauswahl", "Tessary-Anmeldung"));
}

// From the login dialog to the settings: the general page's "no login confirmation", then
// a new password and hint; the hint panel shows the new hint, the new password opens the
// Hushvault and the login's notice no longer comes.
TEST_F(Flow, ChangeThePasswordAndTheHintInTheSettings) {
    ASSERT_NO_FATAL_FAILURE(PrepareHushvault());
    ASSERT_NO_FATAL_FAILURE(Start());
    Press(program_->WaitForDialog("Tessary Language Selector"), "language");
    HWND login = nullptr;
    HWND settings = OpenSettings(login);
    ASSERT_NE(settings, nullptr);
    SetCheck(settings, kNoLoginConfirmation, true);
    Shot(settings, "settings-general");
    Click(settings, kChangePassword);
    HWND change = program_->WaitForDialogWith("Tessary", kOldPassword);
    ASSERT_NE(change, nullptr);
    TypeText(change, kOldPassword, kPassword);
    TypeText(change, kNewPassword, "Changed-4");
    TypeText(change, kNewConfirmation, "Changed-4");
    TypeText(change, kNewHint, "the new one");
    Shot(change, "password-change");
    Click(change, IDOK); // it stays until its message is answered
    Press(program_->WaitForDialogShowing("Tessary", kBoxText, "New password successfully set."),
          "password-changed");
    Press(settings, "settings-ok");

    Click(login, kLoginHint);
    HWND panel = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        panel = ::FindWindowExA(login, nullptr, "#32770", nullptr);
        return panel && ControlText(panel, kHintText) == "the new one";
    })) << (panel ? ControlText(panel, kHintText) : "no hint panel");
    LogIn("Changed-4");
    EXPECT_EQ(program_->WaitForExit(), 0);
    EXPECT_TRUE(machine_.State(kSerial).secureVisible);
    EXPECT_EQ(machine_.TranscriptCount(kSerial, "v=0x004b"), 1);
    EXPECT_EQ(Setting("LoginMessage"), 1);
}

// The general page's shortcut boxes: checked, OK makes the desktop and Quick Launch
// shortcuts to the run copy and stores the choice; the page shows it again; unchecked, OK
// removes both shortcuts.
TEST_F(Flow, ShortcutsFromTheSettings) {
    HWND login = nullptr;
    HWND settings = nullptr;
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartIntoTheGeneralPage(login, settings, page));
    SetShortcutBoxes(settings, page, false, true, "settings-shortcuts-on");

    for (const std::string& shortcut :
         {shortcuts_.DesktopShortcut(), shortcuts_.QuickLaunchShortcut()}) {
        EXPECT_TRUE(WaitFor([&] { return Exists(shortcut); })) << shortcut;
        std::string info = LinkInfo(shortcut);
        EXPECT_NE(info.find(RunCopyPath()), std::string::npos) << shortcut << "\n" << info;
        EXPECT_NE(info.find("Tessary Security Application"), std::string::npos) << info;
    }
    EXPECT_EQ(Setting("DesktopSC"), 1);
    EXPECT_EQ(Setting("QuiclkLaunchSC"), 1);

    settings = OpenSettings(login);
    page = GeneralPage(settings);
    ASSERT_NE(page, nullptr);
    SetShortcutBoxes(settings, page, true, false, "settings-shortcuts-off");
    EXPECT_TRUE(WaitFor([&] {
        return !Exists(shortcuts_.DesktopShortcut()) && !Exists(shortcuts_.QuickLaunchShortcut());
    }));
    EXPECT_EQ(Setting("DesktopSC"), 0);
    EXPECT_EQ(Setting("QuiclkLaunchSC"), 0);
}

// A language chosen on the general page: the sample shows it at once, OK makes it the
// program's language and stores it, and the next start comes up in it.
TEST_F(Flow, ALanguageChosenInTheSettings) {
    HWND login = nullptr;
    HWND settings = nullptr;
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartIntoTheGeneralPage(login, settings, page));
    ASSERT_TRUE(SelectComboText(page, kLanguageCombo, "German (Germany) "));
    EXPECT_TRUE(WaitFor([&] {
        return ControlText(page, kLanguageSample) == "Willkommen bei Tessary!";
    })) << ControlText(page, kLanguageSample);
    EXPECT_NE(Setting("Language"), 0x407); // the choice counts only once applied
    Shot(settings, "settings-language");
    Press(settings, "settings-ok");
    EXPECT_EQ(Setting("Language"), 0x407);

    // The settings opened again speak German, as the login dialog does once they closed.
    settings = OpenSettings(login, "Tessary-Einstellungen", "Tessary-Anmeldung");
    ASSERT_NE(settings, nullptr);
    const char desktopText[] = "Verkn\xfcpfung auf dem Desktop erstellen";
    EXPECT_TRUE(WaitFor([&] {
        return ControlText(GeneralPage(settings), kDesktopText) == desktopText;
    })) << ControlText(GeneralPage(settings), kDesktopText);
    Press(settings, "settings-german", IDCANCEL);
    Press(login, "login-cancel", IDCANCEL);
    program_->WaitForExit();
    program_.reset(); // its end ends every program still running

    program_ = std::make_unique<Program>(machine_); // the device stays plugged
    Press(program_->WaitForDialog("Tessary-Sprachauswahl"), "language-german");
    HWND german = program_->WaitForDialogWith("Tessary-Anmeldung", kLoginPassword);
    ASSERT_NE(german, nullptr);
    Shot(german, "login-german");
    EXPECT_EQ(Setting("Language"), 0x407);
}

} // namespace
