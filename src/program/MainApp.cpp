#include "src/program/MainApp.h"

#include "framework/CException.h"
#include "platform/Clock.h"
#include "source/devices/SDKDevice.h"
#include "source/sdk/PKTSDKInit.h"
#include "src/services/AppOperations.h"
#include "src/services/LanguageStrings.h"
#include "src/operations/QVOp.h"
#include "src/services/SettingsStore.h"
#include "src/services/ShellHelper.h"
#include "src/program/StartupDlg.h"
#include "src/services/Trace.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <string>

namespace {

const char kSourceFile[] = "src\\MainApp.cpp";

// Texts of the start-up steps.
constexpr UINT kTitleWarning = 34;
constexpr UINT kTitleError = 35;
constexpr UINT kTextTerminate = 44;
constexpr UINT kTextNoAccess = 46;
constexpr UINT kTextAlreadyRunning = 49;
constexpr UINT kTextLargeFonts = 67;
constexpr int kNormalDpi = 96;

// The titles of the program's windows, in the order they are looked for.
constexpr UINT kWindowTitles[] = {34, 35, 36, 37, 38, 39, 40, 41, 42, 0};

bool IsNtFamily() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return ::GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

std::string FileNamePart(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name of the program that runs as process pid; empty when it cannot be found.
std::string ProgramNameOfProcess(DWORD pid) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    std::string name;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            name = FileNamePart(entry.szExeFile);
            break;
        }
    }
    ::CloseHandle(snapshot);
    return name;
}

struct TitleSearch {
    const std::string* title;
    HWND found;
};

BOOL CALLBACK FindInstanceWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TitleSearch*>(parameter);
    char title[256] = {};
    ::GetWindowTextA(window, title, sizeof title);
    if (*search->title != title || !CMainApp::IsWindowOfAnotherInstance(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

} // namespace

CMainApp::CMainApp() = default;

CMainApp::~CMainApp() {
    if (m_mutex)
        ::CloseHandle(m_mutex);
}

void CMainApp::InitCom() {
    if (::CoInitialize(nullptr) != S_OK)
        ::MessageBoxA(nullptr, "CoInitialize", "error", MB_ICONERROR);
}

void CMainApp::ShowErrorBox(UINT textId, UINT titleId) {
    std::string text;
    std::string title;
    LoadAppString(textId, text);
    LoadAppString(titleId, title);
    ::MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_ICONERROR);
}

void CMainApp::WinHelp(DWORD_PTR, UINT) {
    ShellHelper().OpenHelpPage();
}

bool CMainApp::IsWindowOfAnotherInstance(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == 0 || pid == ::GetCurrentProcessId())
        return false;
    std::string other = ProgramNameOfProcess(pid);
    std::string own = FileNamePart(AppOperations::GetProgramPath());
    return !other.empty() && !own.empty() && ::lstrcmpiA(other.c_str(), own.c_str()) == 0;
}

bool CMainApp::ActivateRunningInstance() {
    for (const UINT* id = kWindowTitles; *id; ++id) {
        std::string title;
        LoadAppString(*id, title);
        if (title.empty())
            continue;
        TitleSearch search{&title, nullptr};
        ::EnumWindows(FindInstanceWindow, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            ::SetWindowPos(search.found, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(search.found);
            return true;
        }
    }
    return false;
}

BOOL CMainApp::InitInstance() {
    InitCom();
    SDKInit();
    std::string version = std::string("SDK version = ") + getLibraryVersion() + "\n";
    ::OutputDebugStringA(version.c_str());

    m_mutex = ::CreateMutexA(nullptr, FALSE, kMutexName);
    DWORD wait = m_mutex ? platform::WaitForSingleObject(m_mutex, kMutexWaitMs) : WAIT_FAILED;
    // An instance that ended without releasing the mutex leaves it abandoned: it is ours now.
    m_mutexOwned = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (!m_mutexOwned) {
        if (!ActivateRunningInstance())
            ShowErrorBox(kTextAlreadyRunning, kTitleError);
        ExitCleanup();
        return FALSE;
    }

    try {
        RunGuarded();
    } catch (CException* exception) {
        TraceException("CException", kSourceFile, __LINE__);
        exception->Delete();
        ShowErrorBox(kTextTerminate, kTitleError);
    } catch (...) {
        TraceException("Exception ...", kSourceFile, __LINE__);
        ShowErrorBox(kTextTerminate, kTitleError);
    }
    ExitCleanup();
    return FALSE;
}

void CMainApp::RunGuarded() {
    m_facade = QVOp::GetInstance();
    if (!m_facade) {
        ShowErrorBox(kTextTerminate, kTitleError);
        return;
    }

    AppOperations run;
    std::string programPath = AppOperations::GetProgramPath();
    if (programPath.empty() && __argc > 0)
        programPath = __argv[0];
    switch (run.PrepareRunLocation(programPath)) {
    case 1:
        break;
    case 2:
        RelaunchFromRunCopy();
        return;
    default:
        ShowErrorBox(kTextTerminate, kTitleError);
        return;
    }

    m_argument = __argc > 1 ? __argv[1] : "";
    SettingsStore().SetLocation(run.GetRunPath());
    ShowLargeFontsNotice();

    if (!m_facade->CanAccessDevice()) {
        ShowErrorBox(kTextNoAccess, kTitleError);
        return;
    }

    CStartupDlg controller(nullptr);
    controller.SetCommandLineArg(m_argument.c_str());
    controller.DoModal();
    MSG quit;
    if (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        m_exitCode = static_cast<int>(quit.wParam);
}

// The copy in the run folder takes over: this process lets go of the mutex first, and
// tells the user when the copy could not be started.
bool CMainApp::RelaunchFromRunCopy() {
    ExitCleanup();
    if (ShellHelper().OpenFile(AppOperations().GetRunPath()))
        return true;
    ShowErrorBox(kTextTerminate, kTitleError);
    return false;
}

// Shown once on a display that is not at normal density.
void CMainApp::ShowLargeFontsNotice() {
    if (ShellHelper().GetScreenDpi() == kNormalDpi)
        return;
    SettingsStore settings;
    if (settings.ReadInt(kSettingLargeFontsMessage) != 0)
        return;
    std::string text;
    std::string title;
    LoadAppString(kTextLargeFonts, text);
    LoadAppString(kTitleWarning, title);
    ::MessageBoxA(nullptr, text.c_str(), title.c_str(), MB_ICONINFORMATION);
    settings.WriteInt(kSettingLargeFontsMessage, 1);
}

void CMainApp::ExitCleanup() {
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    // A format worker holds a reference for its run: the library stays up until it is done.
    if (IsNtFamily()) {
        if (m_facade) {
            m_facade = nullptr;
            QVOp::ReleaseInstance();
            QVOp::WaitForReferencesAtMost(0, kWorkerWaitMs);
        }
        SDKFini();
    } else if (m_facade) {
        QVOp::WaitForReferencesAtMost(1, kWorkerWaitMs);
    }
    if (m_mutexOwned)
        ::ReleaseMutex(m_mutex);
    m_mutexOwned = false;
    ::CoUninitialize();
}
