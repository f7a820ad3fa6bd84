#pragma once
// The machine's files: text files replaced atomically, sparse images, and the locks that
// make a command atomic across the processes sharing a machine.
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace simulator {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
bool MakeFolder(const std::string& path);
bool ReadText(const std::string& path, std::string& text);
// Writes the whole file under a temporary name, then replaces the old one.
bool WriteText(const std::string& path, const std::string& text);
bool AppendText(const std::string& path, const std::string& text);

// "key=value" lines; '#' starts a comment line.
using Settings = std::map<std::string, std::string>;
Settings ParseSettings(const std::string& text);
std::string FormatSettings(const Settings& settings);
bool ReadSettings(const std::string& path, Settings& settings);
bool WriteSettings(const std::string& path, const Settings& settings);

// An exclusive lock on a file, held from construction to destruction; it excludes other
// processes (file lock) and other threads of this process (a mutex per path).
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    void* mutex_ = nullptr;
    bool outer_ = false;
};

// A sparse image of 512-byte sectors; sectors never written read as zeros.
class SectorImage {
public:
    explicit SectorImage(std::string path) : path_(std::move(path)) {}
    // Drops every sector and gives the image the size (in sectors).
    bool Recreate(uint32_t sectors);
    bool Read(uint32_t lba, uint32_t count, uint8_t* out) const;
    bool Write(uint32_t lba, uint32_t count, const uint8_t* data);
    // Copies count sectors from first into a file of their own, for outside tools.
    bool Export(const std::string& target, uint32_t first, uint32_t count) const;

private:
    std::string path_;
};

// Real milliseconds since an epoch that every process shares (the system time).
int64_t SharedNow();

} // namespace simulator
