/*
 * Prepares real files, registry values and processes for the application's tests. ScratchFolder
 * empties what an earlier run left before it creates the folder again, while RunUnixCommand names
 * its output file through UnixPath, waits for it and returns it through ReadWholeFile. The shell
 * folder values and the command's output file have fixed places shared by all callers, so tests
 * using them must run one after another and reset the values themselves. Failures are mostly
 * reported as empty strings or not at all, so a test has to check the result it relies on.
 */
#include "tests/app/AppTestSupport.h"

#include "platform/Clock.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace apptest {

namespace {
constexpr const char* kShellFolderKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr const char* kUserShellFolderKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Empties the folder depth first, because RemoveDirectoryA only removes an empty one. A folder
// that does not exist is no error: the search finds nothing and the last call simply fails.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            // A read-only file cannot be deleted, and some tests set that attribute. The directory
            // check below uses the attributes the search returned, which this call does not alter.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        // The search handle keeps the folder in use, so it has to be closed before the folder can
        // be removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}
} // namespace

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

std::string ScratchFolder(const std::string& tag) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns its path with a trailing backslash, so the name is appended directly.
    std::string folder = std::string(temp) + "app_tests_" + tag;
    RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

std::string ReadWholeFile(const std::string& path) {
    // Binary mode keeps "\r\n" as two bytes, which the tests compare exactly. A file that cannot
    // be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetShellFolder(const char* name, const std::string& value) {
    // The shell rebuilds "Shell Folders" from "User Shell Folders", so a value set for a
    // test is set in both.
    for (const char* keyName : {kShellFolderKey, kUserShellFolderKey}) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr);
        if (value.empty())
            RegDeleteValueA(key, name);
        else
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
}

std::string RunUnixCommand(const std::string& command) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string output = std::string(temp) + "app_tests_command_output.txt";
    // The wait below ends as soon as this file exists, so a leftover from an earlier command would
    // be returned as the new result.
    DeleteFileA(output.c_str());
    // A Unix program's process handle may be signalled before it ends, so the output is
    // renamed into place once complete and waited for.
    std::string target = UnixPath(output);
    // The command sits inside double quotes, so it may use single quotes but no double quotes of
    // its own.
    std::string line = "Z:\\bin\\sh -c \"" + command + " > '" + target + ".part' 2>&1; mv '" +
                       target + ".part' '" + target + "'\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return {};
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // Up to 3000 checks, 20 ms apart by the platform clock. An empty result can mean a timeout, a
    // failed start or a command that wrote nothing.
    for (int waited = 0; waited < 60000; waited += 20) {
        if (GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES)
            return ReadWholeFile(output);
        platform::Sleep(20);
    }
    return {};
}

std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Looked up at run time because only Wine's kernel32 exports it. On Windows itself the lookup
    // gives null and the path comes back empty.
    auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return {};
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* unixPath = toUnix(wide);
    std::string result = unixPath ? unixPath : "";
    // Wine allocates the returned path on the process heap and leaves freeing it to the caller, so
    // it is copied into result first.
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

} // namespace apptest
