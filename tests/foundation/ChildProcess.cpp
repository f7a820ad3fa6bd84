/*
 * Runs the current executable again as a child limited by a gtest filter to one disabled role
 * test, with the argument packed into a flag of its own. The constructor builds that command line,
 * ChildArgument() finds the flag again in the child, and the destructor waits before it closes the
 * handle. The other helpers give names and paths to share between processes, and a bounded poll.
 */
#include "tests/foundation/ChildProcess.h"

#include "platform/Clock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kArgumentFlag = "--child-arg=";

std::string ThisExecutable() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, sizeof path);
    return path;
}

} // namespace

CChildProcess::CChildProcess(const std::string& role, const std::string& argument) {
    std::string commandLine = ThisExecutable();
    commandLine.insert(commandLine.begin(), '"');
    commandLine += "\" --gtest_also_run_disabled_tests --gtest_filter=ChildRole.DISABLED_" + role +
                   " \"" + kArgumentFlag + argument + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // A failed start leaves m_process null, which Started() reports and Wait() and the destructor
    // check.
    if (::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &info)) {
        ::CloseHandle(info.hThread);
        m_process = info.hProcess;
    }
}

CChildProcess::~CChildProcess() {
    if (m_process) {
        Wait();
        ::CloseHandle(m_process);
    }
}

DWORD CChildProcess::Wait() {
    // Stays the result when no child was started or the wait failed, so neither looks like exit
    // code 0.
    DWORD code = 0xFFFFFFFF;
    if (m_process && platform::WaitForSingleObject(m_process, INFINITE) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(m_process, &code);
    return code;
}

std::string ChildArgument() {
    size_t flagLength = std::strlen(kArgumentFlag);
    for (int i = 1; i < __argc; ++i)
        if (std::strncmp(__argv[i], kArgumentFlag, flagLength) == 0)
            return __argv[i] + flagLength;
    return "";
}

std::string UniqueName(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    return prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

std::string TemporaryPath() {
    char folder[MAX_PATH] = {};
    char path[MAX_PATH] = {};
    ::GetTempPathA(sizeof folder, folder);
    ::GetTempFileNameA(folder, "tsy", 0, path);
    // With a unique number of 0 the system also creates the file, so the caller has to delete it.
    return path;
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 20000; ++attempt) {
        if (condition())
            return true;
        platform::Sleep(1);
    }
    // One last look, since the condition may have come true during the final sleep.
    return condition();
}
