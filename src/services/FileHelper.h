#pragma once
// File existence and the creation of a folder with its missing parents.
#include <string>

class FileHelper {
public:
    virtual ~FileHelper() = default;

    // True when the path names an existing file or folder.
    bool FileExists(const std::string& path);
    // True when the folder exists afterwards. Missing parents are created first; the walk
    // up ends at the root or at an empty parent.
    bool CreateDirectoryRecursive(const std::string& path);
};
