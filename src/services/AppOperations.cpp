#include "src/services/AppOperations.h"

#include "src/services/FileHelper.h"
#include "src/services/ShellHelper.h"
#include "src/services/VersionInfo.h"
#include "source/base/Logger.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

constexpr const char* kRunFolderName = "\\Tessary";

std::string& RunPath() {
    static std::string path;
    return path;
}

// The part of path from its last backslash on (the backslash included).
std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? "\\" + path : path.substr(slash);
}

std::string FolderPart(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Full and long form; a part that does not exist yet keeps its spelling.
std::string CanonicalPath(const std::string& path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return path;
    std::string result = full;
    std::string missing;
    while (!result.empty()) {
        char longForm[MAX_PATH];
        length = GetLongPathNameA(result.c_str(), longForm, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            return longForm + missing;
        size_t slash = result.find_last_of('\\');
        if (slash == std::string::npos)
            break;
        missing = result.substr(slash) + missing;
        result.resize(slash);
    }
    return full;
}

} // namespace

std::string AppOperations::GetProgramPath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        DWORD length =
            GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::string(buffer.data(), length);
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool AppOperations::SamePath(const std::string& first, const std::string& second) {
    std::string a = CanonicalPath(first);
    std::string b = CanonicalPath(second);
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_EQUAL;
}

int AppOperations::PrepareRunLocation(const std::string& programPath) {
    std::string runFolder = ShellHelper().GetAppDataFolder();
    if (!runFolder.empty() && runFolder.back() == '\\')
        runFolder.pop_back();
    runFolder += kRunFolderName;
    if (SamePath(FolderPart(programPath), runFolder)) {
        RunPath() = programPath;
        PKT_DEBUG("Tessary runs from its copy %s", programPath.c_str());
        return 1;
    }
    if (!CopyIfNewer(programPath, runFolder)) {
        PKT_ERROR("Tessary could not place its copy in %s", runFolder.c_str());
        return -1;
    }
    RunPath() = runFolder + FileNamePart(programPath);
    PKT_DEBUG("Tessary starts its copy %s", RunPath().c_str());
    return 2;
}

bool AppOperations::CopyIfNewer(const std::string& sourcePath, const std::string& targetFolder) {
    if (sourcePath.empty())
        return false;
    std::string target = targetFolder + FileNamePart(sourcePath);
    if (SamePath(sourcePath, target))
        return true;
    FileHelper files;
    if (files.FileExists(target)) {
        VersionInfo versions;
        uint32_t sourceMost = 0, sourceLeast = 0, targetMost = 0, targetLeast = 0;
        if (versions.GetVersionNumbers(sourcePath, sourceMost, sourceLeast) &&
            versions.GetVersionNumbers(target, targetMost, targetLeast) &&
            (sourceMost < targetMost || (sourceMost == targetMost && sourceLeast < targetLeast)))
            return true;
    }
    if (!files.CreateDirectoryRecursive(targetFolder))
        return false;
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    return CopyFileA(sourcePath.c_str(), target.c_str(), FALSE) != 0;
}

std::string AppOperations::GetRunPath() {
    return RunPath();
}

bool AppOperations::CopyToDrive(const std::string& driveLetterText) {
    return CopyIfNewer(RunPath(), driveLetterText + ":");
}
