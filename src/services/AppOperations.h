#pragma once
// The program's run location: it always runs from its own copy in the folder "\Tessary" of
// the user's application-data folder, and keeps the path of the copy in use.
#include <string>

class AppOperations {
public:
    virtual ~AppOperations() = default;

    // The running program's full path (GetModuleFileName), or empty when it cannot be read
    // whole.
    static std::string GetProgramPath();
    // 1: programPath is the run copy; 2: the run copy is now the one in the run folder and
    // the caller starts it; -1: the copy could not be made (the run path stays empty).
    int PrepareRunLocation(const std::string& programPath);
    // True when targetFolder holds an equal or newer copy of sourcePath's file afterwards.
    // A target that is the source itself is never copied onto.
    bool CopyIfNewer(const std::string& sourcePath, const std::string& targetFolder);
    std::string GetRunPath();
    // Copies the run copy into the root of the drive named by its letter.
    bool CopyToDrive(const std::string& driveLetterText);
    // True when both paths name the same file as Windows compares paths: full, long form,
    // letter case ignored.
    static bool SamePath(const std::string& first, const std::string& second);
};
