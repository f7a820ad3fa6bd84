#pragma once
// Helpers of the application's tests: scratch folders, the test program's folder, files
// read whole, and the current user's shell folders.
#include <windows.h>

#include <string>

namespace apptest {

// The folder of the running test program (with no trailing backslash).
std::string ProgramFolder();
// A new, empty folder under the temporary folder, named after tag.
std::string ScratchFolder(const std::string& tag);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
// Sets (or, with an empty value, deletes) a value of the current user's shell folders.
void SetShellFolder(const char* name, const std::string& value);
// Runs a Unix shell command through Wine and returns what it wrote (output and errors).
std::string RunUnixCommand(const std::string& command);
// The Unix path of a Windows path, as Wine maps it.
std::string UnixPath(const std::string& path);

} // namespace apptest
