#pragma once
// Drives the real Tessary.exe as a person would: a simulated machine of its own, the
// program started in this Wine prefix under a chosen Windows version, its dialogs found by
// class and title, typed into and clicked with messages, a screenshot of each dialog, and
// the device's state, transcript and exported volumes read back. Every wait is a condition
// with a generous limit.
#include "simulator/DeviceConfig.h"
#include "simulator/Machine.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// Limits only a hung program reaches.
constexpr DWORD kWindowLimitMs = 120000;
constexpr DWORD kStateLimitMs = 180000;

// Pumps this thread's messages until done() holds or the limit passes; false then.
bool WaitFor(const std::function<bool()>& done, DWORD limitMs = kStateLimitMs);

// The Windows version the program runs under: TESSARY_E2E_WINDOWS, default winxp.
std::string WindowsVersion();

// A simulated machine in a fresh folder, with Wine drives, for one test. With a clock speed,
// the program bound to it runs its clock that many times faster (its long waits pass sooner).
class TestMachine {
public:
    explicit TestMachine(unsigned clockSpeed = 0);
    ~TestMachine();
    const std::string& Folder() const { return folder_; }
    simulator::Machine Machine() const { return simulator::Machine(folder_); }

    // Adds a device of 32 MiB on a fixed letter.
    void Add(const std::string& serial, char letter,
             const std::function<void(simulator::DeviceConfig&)>& change = {});
    void Plug(const std::string& serial);
    void Unplug(const std::string& serial);
    // The removal of a device whose program has ended: its Wine drive goes too.
    void UnplugAfterTheProgram(const std::string& serial);
    simulator::DeviceState State(const std::string& serial);
    std::string Transcript(const std::string& serial);
    // The number of transcript lines that hold text.
    int TranscriptCount(const std::string& serial, const std::string& text);
    // Exports an area's FAT volume to a file beside the machine; gives its Unix path.
    std::string ExportVolume(const std::string& serial, bool secure);
    // The files of the device's Wine drive folder (what the program wrote there).
    std::string DriveFolder(const std::string& serial) const;
    // Keeps what the device is (configuration, state, media, hidden pages) in a folder, and
    // makes the device of this machine that device again; it is unplugged for both.
    void SaveDevice(const std::string& serial, const std::string& folder);
    void LoadDevice(const std::string& serial, const std::string& folder);
    void WriteState(const std::string& serial, const simulator::DeviceState& state);
    void AddFault(const std::string& serial, const std::string& rule);

private:
    void RemoveDrive(const std::string& serial);

    std::string folder_;
    std::vector<std::string> serials_;
};

// One run of Tessary.exe, started from its run copy (or, with fromBuild, from the build
// folder, so that it copies itself and starts the copy).
class Program {
public:
    // windows: Wine's version name for the program, or empty for WindowsVersion().
    Program(const TestMachine& machine, bool fromBuild = false,
            const std::string& arguments = "", const std::string& windows = "");
    // Ends every run of the program still going, so that the next test starts alone.
    ~Program();

    // The process that runs the run copy; found by name when it was relaunched.
    DWORD ProcessId();
    // Waits for this run's processes to end (its own and the copy it started); the exit
    // code of the last one, or -1.
    int WaitForExit(DWORD limitMs = kStateLimitMs);
    bool Running();

    // A visible top-level dialog (class "#32770") of the program with exactly this title.
    HWND WaitForDialog(const std::string& title, DWORD limitMs = kWindowLimitMs);
    // The dialog with this title whose control id shows text containing part.
    HWND WaitForDialogShowing(const std::string& title, int controlId, const std::string& part,
                              DWORD limitMs = kWindowLimitMs);
    HWND FindDialog(const std::string& title);
    // The dialog with this title that has a control with this id (dialogs share titles).
    HWND FindDialogWith(const std::string& title, int controlId);
    HWND WaitForDialogWith(const std::string& title, int controlId,
                           DWORD limitMs = kWindowLimitMs);
    bool DialogGone(HWND dialog, DWORD limitMs = kWindowLimitMs);

private:
    PROCESS_INFORMATION process_{};
    std::vector<DWORD> before_; // the program's processes that ran before this one started
};

// The program's settings file beside its run copy, and one integer of its section.
std::string SettingsFile();
int Setting(const std::string& key);
// Removes the program's settings file (a first start's settings).
void ForgetSettings();
// The program's run copy: %APPDATA%\Tessary\Tessary.exe.
std::string RunCopyPath();
// The program in the build folder: TESSARY_E2E_PROGRAM.
std::string BuiltProgramPath();
// Gives the program file the Windows version (Wine's per-program setting).
void SetProgramWindows(const std::string& exeName, const std::string& version);

// A control of the dialog or, when it is not a direct child, a visible one of its pages.
// The commands below go to the control's parent, as the control's own notices do.
HWND Control(HWND dialog, int id);
// The text of a dialog's control.
std::string ControlText(HWND dialog, int id);
void TypeText(HWND dialog, int id, const std::string& text);
// A click as the button reports it: BN_CLICKED to the dialog, posted.
void Click(HWND dialog, int id);
void SetCheck(HWND dialog, int id, bool checked);
// Moves a slider and tells the dialog as a finished drag does.
void SetSlider(HWND dialog, int id, int position);
// Selects a combo box item by its text and tells the dialog.
bool SelectComboText(HWND dialog, int id, const std::string& text);

// A folder of the shell as the registry holds it (empty: not set).
struct ShellFolder {
    std::string path;
    DWORD type = REG_SZ;
};

// Where the program's shortcuts go: the user's desktop, moved to a folder of the test's own
// for the object's life (the prefix's desktop is the Unix home), and the Quick Launch bar,
// made as a system with that bar has it.
class ShortcutFolders {
public:
    explicit ShortcutFolders(const std::string& desktop);
    ~ShortcutFolders();
    ShortcutFolders(const ShortcutFolders&) = delete;
    ShortcutFolders& operator=(const ShortcutFolders&) = delete;
    std::string DesktopShortcut() const { return desktop_ + "\\Tessary.lnk"; }
    std::string QuickLaunchShortcut() const;

private:
    std::string desktop_;
    ShellFolder previous_;     // the shell's own value
    ShellFolder previousUser_; // what it is made from
};

// Whether a file or folder exists.
bool Exists(const std::string& path);
// What lnkinfo reads from a shortcut file.
std::string LinkInfo(const std::string& path);

// Saves a PNG of what the screen shows of the window in the screenshots folder
// (TESSARY_E2E_SCREENSHOTS), named "<windows>-<name>.png"; false without a folder.
bool Screenshot(HWND window, const std::string& name);

// Runs a Unix shell script with its arguments; its output, and whether it exited with 0.
bool Unix(const std::string& script, const std::vector<std::string>& args, std::string& output);

} // namespace e2e
