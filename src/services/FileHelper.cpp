#include "src/services/FileHelper.h"

#include <windows.h>

#include <io.h>

bool FileHelper::FileExists(const std::string& path) {
    return _access(path.c_str(), 0) == 0;
}

bool FileHelper::CreateDirectoryRecursive(const std::string& path) {
    if (path.empty())
        return false;
    if (FileExists(path))
        return true;
    size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos && slash > 0) {
        std::string parent = path.substr(0, slash);
        bool isDriveRoot = parent.size() == 2 && parent[1] == ':';
        if (!isDriveRoot && !FileExists(parent) && !CreateDirectoryRecursive(parent))
            return false;
    }
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}
