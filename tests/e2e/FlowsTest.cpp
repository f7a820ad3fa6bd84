// The program's flows as a person goes through them, checked on the simulated device: its
// state, its transcript and its exported volumes.
#include "tests/e2e/Harness.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// One flow: the machine with its device, the program, and the screenshots of each dialog
// passed, numbered in the order met.
class Flow : public ::testing::Test {
protected:
    Flow() { machine_.Add(kSerial, kLetter); }

    void Shot(HWND dialog, const char* what) {
        char number[8];
        std::snprintf(number, sizeof number, "%02d", ++step_);
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Screenshot(dialog, test + "-" + number + "-" + what);
    }
    // Waits for the dialog, saves its picture and presses the button.
    void Press(HWND dialog, const char* what, int button = IDOK) {
        ASSERT_NE(dialog, nullptr) << what;
        Shot(dialog, what);
        Click(dialog, button);
        ASSERT_TRUE(program_->DialogGone(dialog)) << what;
    }

    void Start() {
        program_ = std::make_unique<Program>(machine_);
        HWND splash = program_->WaitForDialog("");
        ASSERT_NE(splash, nullptr);
        Shot(splash, "splash");
        machine_.Plug(kSerial);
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
        HWND progress = nullptr;
        HWND done = nullptr;
        ASSERT_TRUE(WaitFor([&] {
            progress = progress ? progress : program_->FindDialogWith("Tessary Format", kProgressText);
            if (progress && ::IsWindowVisible(progress) && step_ < 7)
                Shot(progress, "format-progress");
            done = program_->FindDialog("Format complete");
            return done != nullptr;
        }));
        EXPECT_NE(ControlText(done, kBoxText).find("Format successful"), std::string::npos)
            << ControlText(done, kBoxText);
        Press(done, "format-complete");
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

    TestMachine machine_;
    std::unique_ptr<Program> program_;
    int step_ = 0;
};

// First start on a new device: language, the Hushvault created at a share of the slider,
// both areas formatted, then the login with the new password.
TEST_F(Flow, CreateAndLogin) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(CreateHushvault(40));
    ASSERT_NO_FATAL_FAILURE(LogIn(kPassword));
    Press(program_->WaitForDialogWith("Tessary Login", kLoginNotice), "login-successful");
    EXPECT_EQ(program_->WaitForExit(), 0);

    simulator::DeviceState state = machine_.State(kSerial);
    EXPECT_GT(state.secureUnits, 0u);
    EXPECT_TRUE(state.secureVisible);
    EXPECT_EQ(state.wrongAttempts, 0u);
    EXPECT_EQ(machine_.TranscriptCount(kSerial, "v=0x0041"), 1);

    std::string publicFiles = CheckedVolume(false);
    EXPECT_NE(publicFiles.find("TESSARY  EXE"), std::string::npos) << publicFiles;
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

} // namespace
