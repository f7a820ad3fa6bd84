#pragma once
#include <functional>
#include <string>
#include <windows.h>

// Runs this test executable again as a child process in one role: the disabled test
// ChildRole.DISABLED_<role>, which reads its argument with ChildArgument().
class CChildProcess {
public:
    CChildProcess(const std::string& role, const std::string& argument);
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_process != nullptr; }
    HANDLE Handle() const { return m_process; }
    // Waits for the child's end and returns its exit code.
    DWORD Wait();

private:
    HANDLE m_process = nullptr;
};

// The argument that the parent gave this child process.
std::string ChildArgument();
// A name that no other process of the test run uses.
std::string UniqueName(const std::string& prefix);
// A fresh temporary file path.
std::string TemporaryPath();
// Polls the condition until it holds; false when it never does within a generous limit.
bool WaitUntil(const std::function<bool()>& condition);
