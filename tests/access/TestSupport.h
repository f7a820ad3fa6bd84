#pragma once

#include "tests/support/LogCapture.h"
#include "source/base/Logger.h"
#include "source/access/SCSIExec.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// The folder of the test program, where its test libraries lie.
std::string ProgramFolder();
std::string TestLibrary(const char* name);

// The system type that the Windows version of this run must give: from the program's own
// name (access_tests-win98.exe and so on); -1 when it names none.
int ExpectedSystemType();

// A registry key of its own under HKEY_CURRENT_USER, deleted with everything below it.
class ScratchKey {
public:
    ScratchKey();
    ~ScratchKey();
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;

    // The path below HKEY_CURRENT_USER, without a final backslash.
    const std::string& Path() const { return m_path; }
    // Sets a text value of the key path below this key, creating the keys.
    void SetText(const std::string& subkey, const char* name, const std::string& value);
    void Create(const std::string& subkey);

private:
    std::string m_path;
};

void DeleteKeyTree(HKEY hive, const std::string& path);
bool KeyExists(HKEY hive, const std::string& path);

// Records every Exec and answers with the scripted reply and result.
class FakeExecutor : public CSCSIExec {
public:
    struct Call {
        HANDLE device;
        std::vector<unsigned char> cdb;
        unsigned char* data;
        std::uint32_t dataLength;
        unsigned char dataIn;
        unsigned char lun;
        bool deviceOpen;
    };

    bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength, unsigned char* data,
              std::uint32_t dataLength, unsigned char dataIn, unsigned char lun) override;

    std::vector<Call> calls;
    std::vector<unsigned char> reply; // copied into the data buffer of a data-in call
    bool result = true;
};


// Runs the function on a new thread and waits for its end.
void RunOnNewThread(const std::function<void()>& body);

} // namespace testsupport
