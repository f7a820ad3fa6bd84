/*
 * Runs the real program under Wine against a simulated device and operates it from outside through
 * window messages. TestMachine builds a fresh simulator folder and names it in an environment
 * variable that child processes inherit, so it must exist before a Program is constructed. Program
 * copies the built executable into place, starts it and afterwards finds it by file name in the
 * process list, because the program may relaunch itself as another process. The dialog finders
 * hand out window handles, and the control functions read those dialogs or send them input, while
 * WaitFor polls until the program has caught up. Process names, registry values and the settings
 * file are shared by the whole user session, so tests have to run one after another.
 */
#include "tests/e2e/Harness.h"

#include "platform/Clock.h"
#include "platform/WineDrive.h"
#include "platform/WineDriveShared.h"
#include "simulator/Device.h"
#include "simulator/Faults.h"
#include "tests/simulator/TestMachine.h"
#include "tests/toolkit/ToolkitSupport.h"

#include <commctrl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace e2e {

namespace {

// The longest pause between two checks of a condition; an arriving window message ends the pause
// sooner.
constexpr DWORD kPollMs = 25;
// The class Windows gives to standard dialog boxes, which keeps other top-level windows with the
// same title out of a search.
constexpr char kDialogClass[] = "#32770";
// Both the run copy and the build copy keep this name, so one comparison finds the program
// wherever it was started from.
constexpr char kProgramName[] = "Tessary.exe";

// An unset, an empty and an overlong variable all read as "". A value that does not fit makes the
// call return the size it needs, terminator included: 259 characters fit and return 259, while 260
// characters return 261 and are refused.
std::string Environment(const char* name) {
    char value[MAX_PATH] = {};
    DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    return length > 0 && length < sizeof value ? value : "";
}

std::string FileNamePart(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The processes that run the program's file, newest last.
std::vector<DWORD> ProgramProcesses() {
    // A snapshot that cannot be taken gives an empty list, the same answer as when no program
    // runs.
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        // The comparison ignores case, and the folder is cut off first in case the entry holds a
        // full path.
        if (::lstrcmpiA(FileNamePart(entry.szExeFile).c_str(), kProgramName) == 0)
            found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return found;
}

// Hidden windows are listed too and marked as such, since the dialog finders pass over them and
// the message should show that the dialog existed. TRUE is returned for other processes' windows
// as well, because FALSE would end the enumeration.
BOOL CALLBACK DescribeWindow(HWND window, LPARAM parameter) {
    auto* text = reinterpret_cast<std::string*>(parameter);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    std::vector<DWORD> processes = ProgramProcesses();
    if (std::find(processes.begin(), processes.end(), pid) == processes.end())
        return TRUE;
    char className[64] = {};
    char title[256] = {};
    ::GetClassNameA(window, className, sizeof className);
    ::GetWindowTextA(window, title, sizeof title);
    *text += std::string(" [") + className + " \"" + title + "\"" +
             (::IsWindowVisible(window) ? " visible" : " hidden") + "]";
    return TRUE;
}

// The program's top-level windows, for a failure's message.
std::string ProgramWindows() {
    // Each described window starts with a space, and so does " none", so callers can append the
    // result directly after a colon.
    std::string text;
    ::EnumWindows(DescribeWindow, reinterpret_cast<LPARAM>(&text));
    return text.empty() ? " none" : text;
}

bool IsProgramWindow(HWND window, const std::vector<DWORD>& processes) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    for (DWORD process : processes)
        if (process == pid)
            return true;
    return false;
}

// Carries the criteria into one EnumWindows call and the result out of it. The title is only
// pointed to, which works because EnumWindows returns before the caller's string goes away. The
// finders fill the members by position: two values leave controlId at -1, a third sets it.
struct Search {
    const std::string* title;
    std::vector<DWORD> processes;
    int controlId = -1; // a control the dialog must have, or -1
    HWND found = nullptr;
};

BOOL CALLBACK FindProgramDialog(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    if (std::string(className) != kDialogClass || !::IsWindowVisible(window))
        return TRUE;
    // For a window of another process this reads the stored caption and sends no message, so a
    // program that hangs cannot block the search.
    char title[256] = {};
    ::GetWindowTextA(window, title, sizeof title);
    if (*search->title != title || !IsProgramWindow(window, search->processes))
        return TRUE;
    // Several dialogs can share one title; requiring a control tells them apart.
    if (search->controlId >= 0 && !Control(window, search->controlId))
        return TRUE;
    search->found = window;
    // FALSE stops the enumeration, so the first matching window wins.
    return FALSE;
}

// The size arrives in two 32-bit halves: high 1 and low 0 give 4294967296. A file that cannot be
// queried counts as 0 bytes.
std::uint64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A copy that a running program holds open is already the one wanted.
void CopyProgram(const std::string& from, const std::string& to) {
    // The path must use backslashes, as the folder is everything before the last one. The
    // attributes are reset before copying because CopyFile does not overwrite a read-only or
    // hidden file.
    std::string folder = to.substr(0, to.find_last_of('\\'));
    ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    ::SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::CopyFileA(from.c_str(), to.c_str(), FALSE))
        return;
    // Reached only when the copy failed. Size is the only thing compared here, not the contents.
    EXPECT_EQ(FileSize(to), FileSize(from)) << "cannot copy " << from << " to " << to;
}

} // namespace

// The condition is checked before the clock, so even a limit of 0 checks once. With a limit of 100
// the checks fall at about 0, 25, 50, 75 and 100 ms, and the wait fails at the first look at the
// clock that finds more than 100 ms gone.
bool WaitFor(const std::function<bool()>& done, DWORD limitMs) {
    DWORD start = platform::GetTickCount();
    while (!done()) {
        if (platform::GetTickCount() - start > limitMs)
            return false;
        MSG msg;
        // This thread's queue is emptied before each pause, so that messages for windows the test
        // process owns are handled while it waits.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageA(&msg);
        platform::MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return true;
}

// The result is used both as the version written to the registry for Wine and as the prefix of
// screenshot names.
std::string WindowsVersion() {
    std::string version = Environment("TESSARY_E2E_WINDOWS");
    return version.empty() ? "winxp" : version;
}

// Machine.

TestMachine::TestMachine(unsigned clockSpeed) : folder_(testing_machine::FreshFolder("e2e")) {
    std::string error;
    EXPECT_TRUE(simulator::Machine::Create(folder_, clockSpeed, error)) << error;
    // The settings are read back, changed and written whole, so those not named here keep the
    // values the new machine has. The environment variable holds a single folder: of several
    // machines, the one made last is what later programs see.
    simulator::Machine machine(folder_);
    simulator::MachineConfig config = machine.Config();
    config.wineDrives = true;
    config.popupSettings = "close";
    config.popupUnsafe = "close";
    config.popupWizard = "close";
    EXPECT_TRUE(machine.WriteConfig(config));
    ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder_.c_str());
    // An export here first writes the program's files on the drive back into the image.
    platform::winedrive::KeepDrivesInStep();
}

TestMachine::~TestMachine() {
    // The drives go first, because RemoveDrive reads each device's drive.ini from the folder that
    // is deleted next.
    for (const std::string& serial : serials_)
        RemoveDrive(serial);
    testing_machine::RemoveFolder(folder_);
}

// A program that ended while its device was attached leaves the device's Wine drive mapped;
// it is written back and removed as a removal does, so that the letter is free again.
void TestMachine::RemoveDrive(const std::string& serial) {
    simulator::Settings record;
    // No record, or a record without a letter, means there is no drive to take down, so the call
    // can be made for any serial.
    if (!simulator::ReadSettings(Machine().DeviceFolder(serial) + "\\drive.ini", record))
        return;
    std::string letter = record["letter"];
    if (letter.empty())
        return;
    platform::winedrive::SharedDrive(Machine(), serial)
        .Leave(letter[0], std::strtoull(record["generation"].c_str(), nullptr, 10));
}

void TestMachine::Add(const std::string& serial, char letter,
                      const std::function<void(simulator::DeviceConfig&)>& change) {
    simulator::DeviceConfig config = testing_machine::Config(serial);
    config.letters = std::string(1, letter);
    config.presentation = "disk";
    // The caller's change runs after the defaults and can therefore replace the letter and the
    // presentation too.
    if (change)
        change(config);
    std::string error;
    // A failed ASSERT returns from this function at once, so a device that could not be added
    // never enters serials_. It ends only this function: the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(Machine().AddDevice(config, error)) << error;
    serials_.push_back(serial);
}

void TestMachine::Plug(const std::string& serial) {
    std::string error;
    ASSERT_TRUE(Machine().Plug(serial, error)) << error;
}

void TestMachine::Unplug(const std::string& serial) {
    std::string error;
    ASSERT_TRUE(Machine().Unplug(serial, error)) << error;
}

void TestMachine::UnplugAfterTheProgram(const std::string& serial) {
    Unplug(serial);
    RemoveDrive(serial);
}

simulator::DeviceState TestMachine::State(const std::string& serial) {
    simulator::DeviceState state;
    // EXPECT is used since ASSERT cannot leave a function that returns a value; after a failure
    // the caller still gets a state object.
    EXPECT_TRUE(simulator::Device(Machine(), serial).ReadState(state));
    return state;
}

std::string TestMachine::Transcript(const std::string& serial) {
    return simulator::Device(Machine(), serial).Transcript();
}

// Counts lines, not occurrences: a line that holds the text twice adds 1. An empty text matches
// every line.
int TestMachine::TranscriptCount(const std::string& serial, const std::string& text) {
    std::istringstream lines(Transcript(serial));
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(text) != std::string::npos;
    return count;
}

// Public and secure exports have separate names, but repeating an export uses the same file again.
// It lies in the machine's folder and disappears with it. The returned path is in Unix form, ready
// to be an argument for Unix().
std::string TestMachine::ExportVolume(const std::string& serial, bool secure) {
    std::string target = folder_ + "\\" + serial + (secure ? "-secure.img" : "-public.img");
    EXPECT_TRUE(simulator::Device(Machine(), serial).ExportArea(secure, target, true));
    return platform::winedrive::UnixName(target);
}

std::string TestMachine::DriveFolder(const std::string& serial) const {
    return Machine().DeviceFolder(serial) + "\\drive";
}

namespace {
// What a saved device consists of. Each file must exist, as the first failed copy ends the save or
// load. drive.ini is left out, so a saved device does not carry a drive mapping along.
const char* const kDeviceFiles[] = {"device.ini", "state.ini", "public.img", "secure.img",
                                    "hidden.img"};
} // namespace

void TestMachine::SaveDevice(const std::string& serial, const std::string& folder) {
    ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    std::string from = Machine().DeviceFolder(serial);
    for (const char* file : kDeviceFiles)
        ASSERT_TRUE(::CopyFileA((from + "\\" + file).c_str(), (folder + "\\" + file).c_str(),
                                FALSE))
            << file;
}

void TestMachine::LoadDevice(const std::string& serial, const std::string& folder) {
    // No folder is created here, so the device is expected to have been added already. Its own
    // files are overwritten, device.ini included.
    std::string to = Machine().DeviceFolder(serial);
    for (const char* file : kDeviceFiles)
        ASSERT_TRUE(::CopyFileA((folder + "\\" + file).c_str(), (to + "\\" + file).c_str(),
                                FALSE))
            << file;
    // The state as a device that was never on this machine's bus has it.
    simulator::Settings settings;
    ASSERT_TRUE(simulator::ReadSettings(to + "\\state.ini", settings));
    // Going through DeviceState changes just the three fields below and carries the rest of the
    // saved state over.
    simulator::DeviceState state = simulator::DeviceState::FromSettings(settings);
    state.generation = 0;
    state.secureVisible = false;
    state.sequence = 0;
    ASSERT_TRUE(simulator::WriteSettings(to + "\\state.ini", state.ToSettings()));
    simulator::Device::NoteFilesReplaced(to); // bound processes read the copy, not their own
}

void TestMachine::WriteState(const std::string& serial, const simulator::DeviceState& state) {
    EXPECT_TRUE(simulator::Device(Machine(), serial).WriteState(state));
}

void TestMachine::AddFault(const std::string& serial, const std::string& line) {
    simulator::FaultRule rule;
    std::string error;
    // The line is parsed before the device is touched, so a malformed rule adds nothing and
    // reports the parser's message.
    ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
    ASSERT_TRUE(simulator::Device(Machine(), serial).AddFault(rule));
}

// Program.

std::string RunCopyPath() {
    char appData[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return std::string(appData) + "\\Tessary\\" + kProgramName;
}

std::string BuiltProgramPath() {
    return Environment("TESSARY_E2E_PROGRAM");
}

void SetProgramWindows(const std::string& exeName, const std::string& version) {
    // Wine looks up settings for a single executable under this key by its file name, and
    // "Version" selects the Windows version that program is shown. It has to be written before the
    // program starts. The stored size counts the terminator, as REG_SZ requires.
    std::string key = "Software\\Wine\\AppDefaults\\" + exeName;
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(handle, "Version", 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(version.c_str()),
                     static_cast<DWORD>(version.size() + 1));
    ::RegCloseKey(handle);
}

// Swaps the file name of the run copy, so the settings lie beside it: "...\Tessary\Tessary.exe"
// becomes "...\Tessary\Tessary.ini".
std::string SettingsFile() {
    std::string run = RunCopyPath();
    return run.substr(0, run.find_last_of('\\')) + "\\Tessary.ini";
}

// A missing file or key reads as 0 and cannot be told from a stored 0.
int Setting(const std::string& key) {
    return static_cast<int>(
        ::GetPrivateProfileIntA("Tessary", key.c_str(), 0, SettingsFile().c_str()));
}

void ForgetSettings() {
    ::DeleteFileA(SettingsFile().c_str());
}

namespace {

// The shell's folder keys of the current user: the paths, and what they are made of.
constexpr char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr char kUserShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kQuickLaunchFolder[] = "\\Microsoft\\Internet Explorer\\Quick Launch";

// A missing key or value comes back as an empty folder, which WriteShellFolder takes as an order
// to delete the value. The type is kept with the path, so an expandable string is restored as one.
ShellFolder ReadShellFolder(const char* key) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return {};
    char value[MAX_PATH] = {};
    // One byte is held back because registry strings need not be terminated; the zeroed last byte
    // then ends the text.
    DWORD size = sizeof value - 1;
    DWORD type = REG_SZ;
    LONG read = ::RegQueryValueExA(handle, "Desktop", nullptr, &type,
                                   reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(handle);
    return read == ERROR_SUCCESS ? ShellFolder{value, type} : ShellFolder{};
}

void WriteShellFolder(const char* key, const ShellFolder& folder) {
    HKEY handle = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS)
        return;
    // An empty path stands for a value that did not exist, so restoring it means removing it.
    if (folder.path.empty())
        ::RegDeleteValueA(handle, "Desktop");
    else
        ::RegSetValueExA(handle, "Desktop", 0, folder.type,
                         reinterpret_cast<const BYTE*>(folder.path.c_str()),
                         static_cast<DWORD>(folder.path.size() + 1));
    ::RegCloseKey(handle);
}

std::string AppDataFolder() {
    char appData[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    return appData;
}

} // namespace

// The earlier values are read in the initializers, before the body overwrites both keys; the
// destructor puts them back. Deleting an old Quick Launch shortcut here means that one found later
// was made during the test.
ShortcutFolders::ShortcutFolders(const std::string& desktop)
    : desktop_(desktop), previous_(ReadShellFolder(kShellFolders)),
      previousUser_(ReadShellFolder(kUserShellFolders)) {
    ::SHCreateDirectoryExA(nullptr, desktop_.c_str(), nullptr);
    ::SHCreateDirectoryExA(nullptr, (AppDataFolder() + kQuickLaunchFolder).c_str(), nullptr);
    WriteShellFolder(kShellFolders, {desktop_, REG_SZ});
    WriteShellFolder(kUserShellFolders, {desktop_, REG_SZ});
    ::DeleteFileA(QuickLaunchShortcut().c_str());
}

ShortcutFolders::~ShortcutFolders() {
    ::DeleteFileA(DesktopShortcut().c_str());
    ::DeleteFileA(QuickLaunchShortcut().c_str());
    WriteShellFolder(kShellFolders, previous_);
    WriteShellFolder(kUserShellFolders, previousUser_);
}

std::string ShortcutFolders::QuickLaunchShortcut() const {
    return AppDataFolder() + kQuickLaunchFolder + "\\Tessary.lnk";
}

// True for folders as well as files.
bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Error output is merged in and the exit status is not looked at, so for an unreadable link the
// caller receives the tool's complaint as text.
std::string LinkInfo(const std::string& path) {
    std::string output;
    Unix("lnkinfo \"$1\" 2>&1", {platform::winedrive::UnixName(path)}, output);
    return output;
}

// The unnamed TestMachine is not used in the body; it makes the caller have one before starting a
// program.
Program::Program(const TestMachine&, bool fromBuild, const std::string& arguments,
                 const std::string& windows) {
    std::string built = BuiltProgramPath();
    EXPECT_FALSE(built.empty()) << "TESSARY_E2E_PROGRAM names no program";
    SetProgramWindows(kProgramName, windows.empty() ? WindowsVersion() : windows);
    std::string path = built;
    if (!fromBuild) {
        path = RunCopyPath();
        CopyProgram(built, path);
    } else {
        // A build folder of its own, so the program copies itself from there.
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        path = std::string(temp) + "e2e-build\\" + kProgramName;
        CopyProgram(built, path);
    }
    // Taken before the start, so that WaitForExit can tell a relaunched copy from programs that
    // were already running.
    before_ = ProgramProcesses();
    // The quotes keep a path with spaces together as the first argument. CreateProcess asks for a
    // writable command line, hence data() on a local string.
    std::string line = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string folder = path.substr(0, path.find_last_of('\\'));
    EXPECT_TRUE(::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 folder.c_str(), &startup, &process_))
        << path;
    // Only the process handle is needed later, for waiting and for the exit code.
    if (process_.hThread)
        ::CloseHandle(process_.hThread);
    process_.hThread = nullptr;
}

// Ends all processes with the program's name that can be opened, including any listed in before_,
// not just the one started here.
Program::~Program() {
    // A program the test left running is ended, so the next test starts alone.
    for (DWORD pid : ProgramProcesses()) {
        HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process)
            continue;
        ::TerminateProcess(process, 99);
        // TerminateProcess returns before the process is gone. Waiting lets it release its files,
        // which the next test may want to copy over.
        platform::WaitForSingleObject(process, kWindowLimitMs);
        ::CloseHandle(process);
    }
    if (process_.hProcess)
        ::CloseHandle(process_.hProcess);
}

// Asks the process list and not process_, because a relaunched program has a different id. 0 means
// that none is running.
DWORD Program::ProcessId() {
    std::vector<DWORD> running = ProgramProcesses();
    return running.empty() ? 0 : running.back();
}

bool Program::Running() {
    return !ProgramProcesses().empty();
}

// Returns -1 on a timeout. Each wait gets the full limit, so with 5000 ms and one relaunched copy
// the call can take about 10000 ms. The last process waited for supplies the code: if the first
// exits with 0 and its copy with 3, the result is 3.
int Program::WaitForExit(DWORD limitMs) {
    if (process_.hProcess &&
        platform::WaitForSingleObject(process_.hProcess, limitMs) != WAIT_OBJECT_0)
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (process_.hProcess)
        ::GetExitCodeProcess(process_.hProcess, &code);
    // A relaunched copy runs on: its end is the program's end. Programs that ran before
    // this one are not its.
    for (DWORD pid : ProgramProcesses()) {
        if (std::find(before_.begin(), before_.end(), pid) != before_.end())
            continue;
        HANDLE process =
            ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
        if (!process)
            continue;
        if (platform::WaitForSingleObject(process, limitMs) != WAIT_OBJECT_0) {
            ::CloseHandle(process);
            return -1;
        }
        ::GetExitCodeProcess(process, &code);
        ::CloseHandle(process);
    }
    return static_cast<int>(code);
}

HWND Program::FindDialog(const std::string& title) {
    Search search{&title, ProgramProcesses()};
    ::EnumWindows(FindProgramDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::FindDialogWith(const std::string& title, int controlId) {
    Search search{&title, ProgramProcesses(), controlId};
    ::EnumWindows(FindProgramDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Program::WaitForDialogWith(const std::string& title, int controlId, DWORD limitMs) {
    HWND found = nullptr;
    // The result of WaitFor is dropped because found already tells whether it succeeded.
    WaitFor([&] { return (found = FindDialogWith(title, controlId)) != nullptr; }, limitMs);
    // The text after << is evaluated only on failure, so the windows are listed as they are at
    // that moment.
    EXPECT_NE(found, nullptr) << "no dialog \"" << title << "\" with control " << controlId
                              << "; the program's windows:" << ProgramWindows();
    return found;
}

HWND Program::WaitForDialog(const std::string& title, DWORD limitMs) {
    HWND found = nullptr;
    WaitFor([&] { return (found = FindDialog(title)) != nullptr; }, limitMs);
    EXPECT_NE(found, nullptr) << "no dialog \"" << title << "\"; the program's windows:"
                              << ProgramWindows();
    return found;
}

HWND Program::WaitForDialogShowing(const std::string& title, int controlId,
                                   const std::string& part, DWORD limitMs) {
    HWND found = nullptr;
    WaitFor(
        [&] {
            // Looked up anew on each poll, since the program may close one dialog and open another
            // with the same title. If only the text is missing at the end, the dialog is still
            // returned, so a non-null result does not show that the text appeared.
            found = FindDialog(title);
            return found && ControlText(found, controlId).find(part) != std::string::npos;
        },
        limitMs);
    EXPECT_TRUE(found && ControlText(found, controlId).find(part) != std::string::npos)
        << "no dialog \"" << title << "\" showing \"" << part << "\""
        << (found ? " (it shows \"" + ControlText(found, controlId) + "\")" : "")
        << "; the program's windows:" << ProgramWindows();
    return found;
}

// Hidden counts as gone, and so does a null or already destroyed handle, which returns true at
// once.
bool Program::DialogGone(HWND dialog, DWORD limitMs) {
    return WaitFor([&] { return !::IsWindow(dialog) || !::IsWindowVisible(dialog); }, limitMs);
}

// Controls.

namespace {

struct ControlSearch {
    int id;
    HWND found = nullptr;
};

BOOL CALLBACK FindVisibleControl(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<ControlSearch*>(parameter);
    // Pages of a dialog can reuse an id, so a control on a hidden page is passed over.
    if (::GetDlgCtrlID(window) != search->id || !::IsWindowVisible(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

// A direct child is returned whether visible or not. Otherwise all nested children are searched,
// for controls that sit on a page inside the dialog, and there only a visible one counts.
HWND Control(HWND dialog, int id) {
    if (HWND direct = ::GetDlgItem(dialog, id))
        return direct;
    ControlSearch search{id};
    ::EnumChildWindows(dialog, FindVisibleControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ControlText(HWND dialog, int id) {
    HWND control = Control(dialog, id);
    if (!control)
        return {};
    // WM_GETTEXT is sent because GetWindowText does not fetch a control's text from another
    // process. At most 1023 characters arrive, and a control that does not answer leaves the
    // zeroed buffer, hence "".
    char text[1024] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, kWindowLimitMs, &copied);
    return text;
}

void TypeText(HWND dialog, int id, const std::string& text) {
    HWND control = Control(dialog, id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    // The text is sent and the notice posted, so the text is in place before the parent handles
    // EN_CHANGE.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                          SMTO_ABORTIFHUNG, kWindowLimitMs, &result);
    ::PostMessageA(::GetParent(control), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                   reinterpret_cast<LPARAM>(control));
}

// Posted, not sent: a click that opens a modal dialog would otherwise hold the test until that
// dialog closes. If the control does not exist, the command goes to the dialog itself with a null
// control handle.
void Click(HWND dialog, int id) {
    HWND control = Control(dialog, id);
    HWND parent = control ? ::GetParent(control) : dialog;
    ::PostMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(control));
}

void SetCheck(HWND dialog, int id, bool checked) {
    HWND control = Control(dialog, id);
    ASSERT_NE(control, nullptr) << "no control " << id;
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0,
                          SMTO_ABORTIFHUNG, kWindowLimitMs, &result);
    // BM_SETCHECK does not notify the parent. Click posts only the notice and never toggles the
    // box, so the state set above stays.
    Click(dialog, id);
}

void SetSlider(HWND dialog, int id, int position) {
    HWND slider = Control(dialog, id);
    ASSERT_NE(slider, nullptr) << "no slider " << id;
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(slider, TBM_SETPOS, TRUE, position, SMTO_ABORTIFHUNG, kWindowLimitMs,
                          &result);
    HWND parent = ::GetParent(slider);
    // TBM_SETPOS tells the parent nothing, so the messages of a finished drag follow, vertical or
    // horizontal by the slider's style. The position travels in 16 bits there and must stay within
    // 0 to 65535: 70000 would arrive as 4464.
    UINT notice = (::GetWindowLongA(slider, GWL_STYLE) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    ::PostMessageA(parent, notice, MAKEWPARAM(TB_THUMBPOSITION, position),
                   reinterpret_cast<LPARAM>(slider));
    ::PostMessageA(parent, notice, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

bool SelectComboText(HWND dialog, int id, const std::string& text) {
    HWND combo = Control(dialog, id);
    if (!combo)
        return false;
    // Preset to CB_ERR, so a combo box that does not answer in time counts as one without the
    // entry.
    DWORD_PTR index = static_cast<DWORD_PTR>(CB_ERR);
    ::SendMessageTimeoutA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                          kWindowLimitMs, &index);
    if (static_cast<LRESULT>(index) == CB_ERR)
        return false;
    // Selecting by message raises no CBN_SELCHANGE, so the notice is posted separately. The search
    // ignores case and compares whole entries.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(combo, CB_SETCURSEL, index, 0, SMTO_ABORTIFHUNG, kWindowLimitMs,
                          &result);
    ::PostMessageA(::GetParent(combo), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
    return true;
}

// Screenshots and Unix tools.

bool Screenshot(HWND window, const std::string& name) {
    // Screenshots are optional: without the folder variable this returns false and touches
    // nothing.
    std::string folder = Environment("TESSARY_E2E_SCREENSHOTS");
    if (folder.empty() || !window)
        return false;
    ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    // The dialog on top and painted before its pixels are read from the screen.
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // WM_NULL does nothing, but it returns only once the window's thread is handling messages
    // again, or at the time limit.
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kWindowLimitMs, &result);
    std::string bitmap = folder + "\\" + WindowsVersion() + "-" + name + ".bmp";
    if (!SaveWindowImage(window, bitmap.c_str()))
        return false;
    std::string unixBitmap = platform::winedrive::UnixName(bitmap);
    std::string output;
    // Drops the four characters of ".bmp".
    std::string png = unixBitmap.substr(0, unixBitmap.size() - 4) + ".png";
    // The bitmap is deleted only after a successful conversion.
    return Unix("convert \"$1\" \"$2\" && rm -f \"$1\"", {unixBitmap, png}, output);
}

// The arguments reach the script as "$1", "$2" and so on, so a quoted path with spaces stays
// whole.
bool Unix(const std::string& script, const std::vector<std::string>& args, std::string& output) {
    output.clear();
    return platform::winedrive::RunUnix(script, args, &output);
}

} // namespace e2e
