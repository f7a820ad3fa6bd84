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
// processes (file lock) and other threads of this process (a mutex per path). The process
// keeps the lock file open (reopened when it was deleted), so that taking the lock costs no
// file open.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::string path_;
    void* entry_ = nullptr;
    bool outer_ = false;
    bool locked_ = false;
};

// Numbers kept in a lock file past the locked byte (slot 0, 1, ...), read and written
// through the handle the process keeps open; 0 when never written. Each writer holds the
// lock; a reader may read without it.
uint64_t LockedNumber(const std::string& lockPath, int slot);
void SetLockedNumber(const std::string& lockPath, int slot, uint64_t value);
// Counts the lock file's openings in this process: it changes when the file was deleted
// (its folder removed) and made again, so that what the process kept of its folder is stale.
// Taking the lock looks for that; check looks without it.
uint64_t LockFileInstance(const std::string& lockPath, bool check = false);

// Files the process keeps open by path (an image read and written, a transcript appended
// to), so that a command opens none; opened at the first use. A file deleted from outside
// stays the one kept until ReleaseKeptFiles: callers drop them when the folder's lock file
// was made again (LockFileInstance).
HANDLE KeptFile(const std::string& path, bool append);
bool AppendKept(const std::string& path, const std::string& text);
// Closes the kept files below the folder; ReleaseFiles also the lock files (before the folder
// is removed: Wine deletes a file only once no handle holds it).
void ReleaseKeptFiles(const std::string& folder);
void ReleaseFiles(const std::string& folder);

// A sparse image of 512-byte sectors; sectors never written read as zeros. Each call opens
// the file, unless the image is one the process keeps open (kept).
class SectorImage {
public:
    explicit SectorImage(std::string path, bool kept = false)
        : path_(std::move(path)), kept_(kept) {}
    // Drops every sector and gives the image the size (in sectors).
    bool Recreate(uint32_t sectors);
    bool Read(uint32_t lba, uint32_t count, uint8_t* out) const;
    bool Write(uint32_t lba, uint32_t count, const uint8_t* data);
    // Copies count sectors from first into a file of their own, for outside tools.
    bool Export(const std::string& target, uint32_t first, uint32_t count) const;

private:
    HANDLE Kept() const { return kept_ ? KeptFile(path_, false) : INVALID_HANDLE_VALUE; }

    std::string path_;
    bool kept_;
};

// Real milliseconds since an epoch that every process shares (the system time).
int64_t SharedNow();

} // namespace simulator
