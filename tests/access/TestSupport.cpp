/*
 * Gives the access tests their surroundings: paths beside the test program, the system type its
 * name promises, registry keys to throw away, a recording executor and a thread runner. ScratchKey
 * creates its key on construction and passes it to DeleteKeyTree at the end; SetText goes through
 * Create first, so the key it opens is there. A test sets reply and result on FakeExecutor before
 * a run and reads calls after it.
 */
#include "tests/access/TestSupport.h"

#include "source/access/OSPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

namespace testsupport {

namespace {

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

} // namespace

std::string ProgramFolder() {
    std::string path = ProgramPath();
    return path.substr(0, path.find_last_of('\\'));
}

std::string TestLibrary(const char* name) {
    return ProgramFolder() + "\\" + name + ".dll";
}

// Compares the end of the program's name with the known suffixes, respecting case:
// access_tests-winxp.exe gives kWindowsXP. The -2 is an inner mark and is replaced before
// returning.
int ExpectedSystemType() {
    std::string name = ProgramPath();
    const std::map<std::string, int> types = {
        {"-win98.exe", COSPlatform::kWindows98SE}, // Wine's Windows 98 is the Second Edition
        {"-winme.exe", COSPlatform::kWindowsMe},
        {"-win2k.exe", -2}, // decided by the service pack in the registry
        {"-winxp.exe", COSPlatform::kWindowsXP},
    };
    for (const auto& [suffix, type] : types) {
        // The length test comes first because the subtraction below is unsigned and would wrap for
        // a name shorter than the suffix.
        if (name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return type == -2 ? COSPlatform::ReadWin2000ServicePackType() : type;
    }
    return -1;
}

ScratchKey::ScratchKey() {
    // Shared by all scratch keys of the process and atomic, so keys made on different threads
    // still get different numbers. Together with the process id this gives names such as
    // access-4321-0 and access-4321-1.
    static std::atomic<int> counter{0};
    m_path = "Software\\TessaryTests\\access-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(counter++);
    Create("");
}

ScratchKey::~ScratchKey() {
    DeleteKeyTree(HKEY_CURRENT_USER, m_path);
}

void ScratchKey::Create(const std::string& subkey) {
    HKEY key;
    std::string path = subkey.empty() ? m_path : m_path + "\\" + subkey;
    // Creates missing parent keys as well, and opens a key that already exists without touching
    // its values. A failure passes silently.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) == ERROR_SUCCESS)
        RegCloseKey(key);
}

void ScratchKey::SetText(const std::string& subkey, const char* name, const std::string& value) {
    Create(subkey);
    HKEY key;
    std::string path = subkey.empty() ? m_path : m_path + "\\" + subkey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // The extra byte stores the terminator, which belongs to the data of a REG_SZ value.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// Deletes from the leaves upwards, because RegDeleteKeyA on Windows NT systems refuses a key that
// still has subkeys. A path that cannot be opened is left alone.
void DeleteKeyTree(HKEY hive, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    // The names are collected before anything is deleted, since a deletion during the enumeration
    // would shift the indexes and skip keys.
    std::vector<std::string> children;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // Set anew on each turn, because the call replaces it with the length of the name it
        // found.
        DWORD length = sizeof(name);
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        children.push_back(name);
    }
    RegCloseKey(key);
    for (const std::string& child : children)
        DeleteKeyTree(hive, path + "\\" + child);
    RegDeleteKeyA(hive, path.c_str());
}

bool KeyExists(HKEY hive, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool FakeExecutor::Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength,
                        unsigned char* data, std::uint32_t dataLength, unsigned char dataIn,
                        unsigned char lun) {
    // The command block is copied, so it can be compared after the caller's array is gone. The
    // data stays a bare pointer, which lets a test check whose buffer was used.
    calls.push_back({device, std::vector<unsigned char>(cdb, cdb + cdbLength), data, dataLength,
                     dataIn, lun, device != INVALID_HANDLE_VALUE});
    // A failed or data-out call leaves the buffer as it was. Otherwise the shorter length wins: a
    // reply of 8 bytes for a buffer of 32 leaves the last 24 untouched.
    if (result && dataIn && data != nullptr)
        std::memcpy(data, reply.data(), std::min<std::size_t>(reply.size(), dataLength));
    return result;
}


namespace {

DWORD WINAPI RunBody(LPVOID context) {
    (*static_cast<const std::function<void()>*>(context))();
    return 0;
}

} // namespace

// Passes only the address of the body, which stays valid because this function waits for the
// thread to end. If no thread can be created, the body does not run.
void RunOnNewThread(const std::function<void()>& body) {
    HANDLE thread =
        CreateThread(nullptr, 0, RunBody, const_cast<std::function<void()>*>(&body), 0, nullptr);
    if (thread == nullptr)
        return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

} // namespace testsupport
