#include "simulator/Files.h"

#include "platform/Clock.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

namespace simulator {

bool FileExists(const std::string& path) {
    DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    DWORD a = ::GetFileAttributesA(path.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so without the first
    // test it would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolder(const std::string& path) {
    // CreateDirectoryA fails when the folder exists, so the second test turns that case into
    // success. Missing parent folders are not created.
    return ::CreateDirectoryA(path.c_str(), nullptr) || FolderExists(path);
}

bool ReadText(const std::string& path, std::string& text) {
    HANDLE f = ::CreateFileA(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    // Cleared only after the open succeeds: a missing file leaves the caller's text as it was,
    // while a failed read leaves the part read so far.
    text.clear();
    char buffer[4096];
    DWORD got = 0;
    bool ok = true;
    // At the end of the file ReadFile succeeds with got = 0, so ok stays true; only a real read
    // error ends the loop with ok false.
    while ((ok = ::ReadFile(f, buffer, sizeof buffer, &got, nullptr)) && got > 0) {
        text.append(buffer, got);
    }
    ::CloseHandle(f);
    return ok;
}

// Empty text counts as written without a call, and a short write counts as a failure.
static bool WriteAll(HANDLE f, const std::string& text) {
    DWORD done = 0;
    return text.empty() ||
           (::WriteFile(f, text.data(), DWORD(text.size()), &done, nullptr) && done == text.size());
}

bool WriteText(const std::string& path, const std::string& text) {
    std::string temporary = path + ".new";
    // Share mode 0 keeps a second writer of the same path from opening the temporary file at the
    // same time; its WriteText returns false instead.
    HANDLE f =
        ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteAll(f, text);
    ::CloseHandle(f);
    if (!ok)
        return false;
    // A reader that has the old file open for a moment blocks the replacement; try again.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
            return true;
        platform::Sleep(1);
    }
    // The target still has its old content here, and the new text stays behind in the ".new" file.
    return false;
}

bool AppendText(const std::string& path, const std::string& text) {
    // With FILE_APPEND_DATA and no general write access, the system puts each write at the current
    // end of the file, so appends from several processes do not overwrite each other.
    HANDLE f = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool ok = WriteAll(f, text);
    ::CloseHandle(f);
    return ok;
}

// Splits at the first '=' and trims nothing: "a=b=c" gives key "a" and value "b=c". A repeated key
// keeps its last value, and lines without '=' are skipped.
Settings ParseSettings(const std::string& text) {
    Settings settings;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return settings;
}

// The map yields its keys in sorted order, so equal settings give equal text. Comment lines
// dropped by ParseSettings do not come back.
std::string FormatSettings(const Settings& settings) {
    std::string text;
    for (const auto& [key, value] : settings)
        text += key + "=" + value + "\n";
    return text;
}

bool ReadSettings(const std::string& path, Settings& settings) {
    std::string text;
    if (!ReadText(path, text))
        return false;
    settings = ParseSettings(text);
    return true;
}

bool WriteSettings(const std::string& path, const Settings& settings) {
    return WriteText(path, FormatSettings(settings));
}

namespace {

// A lock file of the process: the mutex of its path and the handle kept open.
struct LockEntry {
    std::recursive_mutex mutex;
    std::mutex fileLock; // guards file and instance for readers without the lock
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t instance = 0;
};

struct LockTable {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<LockEntry>> entries;
};

LockTable& Locks() {
    static auto* table = new LockTable; // outlives every static destructor
    return *table;
}

LockEntry& EntryOf(const std::string& path) {
    LockTable& table = Locks();
    std::lock_guard<std::mutex> guard(table.lock);
    auto& slot = table.entries[path];
    if (!slot)
        slot = std::make_unique<LockEntry>();
    return *slot;
}

bool IsBelow(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path[folder.size()] == '\\' || path[folder.size()] == '/');
}

std::vector<LockEntry*> LockEntriesBelow(const std::string& folder) {
    LockTable& table = Locks();
    std::lock_guard<std::mutex> guard(table.lock);
    std::vector<LockEntry*> below;
    for (auto& [path, entry] : table.entries) {
        if (IsBelow(path, folder))
            below.push_back(entry.get());
    }
    return below;
}

// Whether the open file was deleted (no name left). NtQueryInformationFile's standard
// information is a look at the open file alone; GetFileInformationByHandle would also look
// up its whole path.
bool Deleted(HANDLE file) {
    struct StandardInformation {
        LARGE_INTEGER allocation, end;
        ULONG links;
        BOOLEAN deletePending, directory;
    } info = {};
    struct Status {
        LONG status;
        ULONG_PTR information;
    } status = {};
    using Query = LONG(WINAPI*)(HANDLE, Status*, void*, ULONG, int);
    static auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
    constexpr int kFileStandardInformation = 5;
    if (!query || query(file, &status, &info, sizeof info, kFileStandardInformation) != 0)
        return false;
    return info.links == 0 || info.deletePending;
}

// The entry's open handle; with check, opened again when the file was deleted since.
HANDLE OpenLockFile(LockEntry& entry, const std::string& path, bool check = false) {
    std::lock_guard<std::mutex> guard(entry.fileLock);
    if (entry.file != INVALID_HANDLE_VALUE) {
        if (!check || !Deleted(entry.file))
            return entry.file;
        ::CloseHandle(entry.file);
        entry.file = INVALID_HANDLE_VALUE;
    }
    entry.file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, 0, nullptr);
    ++entry.instance;
    return entry.file;
}

// Nesting depth of the file lock per path, for the thread that holds the mutex.
thread_local std::map<std::string, int> t_depth;

// The numbers sit past the locked byte, so that reading them never meets the lock.
constexpr uint64_t kNumbersAt = 4096;

// Moves the file's position (no OVERLAPPED offset: under Wine a transfer with one costs a
// round trip to the server for its completion). The caller keeps other threads off the
// handle meanwhile.
bool Seek(HANDLE file, uint64_t offset) {
    LARGE_INTEGER where;
    where.QuadPart = int64_t(offset);
    return ::SetFilePointerEx(file, where, nullptr, FILE_BEGIN) != FALSE;
}

} // namespace

FileLock::FileLock(const std::string& path) : path_(path) {
    LockEntry& entry = EntryOf(path);
    entry.mutex.lock();
    entry_ = &entry;
    if (t_depth[path]++ > 0)
        return; // this thread holds it already
    outer_ = true;
    HANDLE file = OpenLockFile(entry, path, true);
    if (file != INVALID_HANDLE_VALUE) {
        OVERLAPPED where = {};
        locked_ = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where) != FALSE;
    }
}

FileLock::~FileLock() {
    auto* entry = static_cast<LockEntry*>(entry_);
    --t_depth[path_];
    if (outer_ && locked_) {
        OVERLAPPED where = {};
        ::UnlockFileEx(entry->file, 0, 1, 0, &where);
    }
    entry->mutex.unlock();
}

uint64_t LockedNumber(const std::string& lockPath, int slot) {
    LockEntry& entry = EntryOf(lockPath);
    HANDLE file = OpenLockFile(entry, lockPath);
    std::lock_guard<std::mutex> guard(entry.fileLock);
    uint64_t value = 0;
    DWORD got = 0;
    if (file == INVALID_HANDLE_VALUE || !Seek(file, kNumbersAt + 8 * uint64_t(slot)) ||
        !::ReadFile(file, &value, sizeof value, &got, nullptr) || got != sizeof value)
        return 0;
    return value;
}

void SetLockedNumber(const std::string& lockPath, int slot, uint64_t value) {
    LockEntry& entry = EntryOf(lockPath);
    HANDLE file = OpenLockFile(entry, lockPath);
    std::lock_guard<std::mutex> guard(entry.fileLock);
    DWORD done = 0;
    if (file != INVALID_HANDLE_VALUE && Seek(file, kNumbersAt + 8 * uint64_t(slot)))
        ::WriteFile(file, &value, sizeof value, &done, nullptr);
}

uint64_t LockFileInstance(const std::string& lockPath, bool check) {
    LockEntry& entry = EntryOf(lockPath);
    OpenLockFile(entry, lockPath, check);
    std::lock_guard<std::mutex> guard(entry.fileLock);
    return entry.instance;
}

namespace {

struct KeptFiles {
    std::mutex lock;
    std::map<std::string, HANDLE> files;
};

KeptFiles& KeptTable() {
    static auto* kept = new KeptFiles; // outlives every static destructor
    return *kept;
}

} // namespace

HANDLE KeptFile(const std::string& path, bool append) {
    KeptFiles& kept = KeptTable();
    std::lock_guard<std::mutex> guard(kept.lock);
    auto it = kept.files.find(path);
    if (it != kept.files.end())
        return it->second;
    HANDLE file = ::CreateFileA(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                append ? OPEN_ALWAYS : OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        kept.files[path] = file;
    return file;
}

bool AppendKept(const std::string& path, const std::string& text) {
    HANDLE file = KeptFile(path, true);
    return file != INVALID_HANDLE_VALUE && WriteAll(file, text);
}

void ReleaseKeptFiles(const std::string& folder) {
    KeptFiles& kept = KeptTable();
    std::lock_guard<std::mutex> guard(kept.lock);
    for (auto it = kept.files.begin(); it != kept.files.end();) {
        if (IsBelow(it->first, folder)) {
            ::CloseHandle(it->second);
            it = kept.files.erase(it);
        } else {
            ++it;
        }
    }
}

void ReleaseFiles(const std::string& folder) {
    ReleaseKeptFiles(folder);
    for (LockEntry* entry : LockEntriesBelow(folder)) {
        std::lock_guard<std::recursive_mutex> hold(entry->mutex);
        std::lock_guard<std::mutex> guard(entry->fileLock);
        if (entry->file != INVALID_HANDLE_VALUE)
            ::CloseHandle(entry->file);
        entry->file = INVALID_HANDLE_VALUE;
    }
}

bool SectorImage::Recreate(uint32_t sectors) {
    LARGE_INTEGER zero = {}, size;
    size.QuadPart = int64_t(sectors) * 512;
    if (HANDLE kept = Kept(); kept != INVALID_HANDLE_VALUE) {
        // Cut to nothing (every sector dropped), then grown sparse to the new size.
        return ::SetFilePointerEx(kept, zero, nullptr, FILE_BEGIN) && ::SetEndOfFile(kept) &&
               ::SetFilePointerEx(kept, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(kept);
    }
    HANDLE f = ::CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool ok = ::SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(f);
    ::CloseHandle(f);
    return ok;
}

static bool Transfer(HANDLE f, uint32_t lba, uint32_t count, uint8_t* buffer, bool write) {
    DWORD size = count * 512, done = 0;
    if (!Seek(f, uint64_t(lba) * 512))
        return false;
    if (write)
        return ::WriteFile(f, buffer, size, &done, nullptr) && done == size;
    bool ok = ::ReadFile(f, buffer, size, &done, nullptr);
    if (ok && done < size)
        std::fill(buffer + done, buffer + size, 0);
    return ok;
}

static bool Transfer(const std::string& path, HANDLE kept, uint32_t lba, uint32_t count,
                     uint8_t* buffer, bool write) {
    if (kept != INVALID_HANDLE_VALUE)
        return Transfer(kept, lba, count, buffer, write);
    HANDLE f =
        ::CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    bool ok = Transfer(f, lba, count, buffer, write);
    ::CloseHandle(f);
    return ok;
}

bool SectorImage::Read(uint32_t lba, uint32_t count, uint8_t* out) const {
    return Transfer(path_, Kept(), lba, count, out, false);
}

bool SectorImage::Write(uint32_t lba, uint32_t count, const uint8_t* data) {
    return Transfer(path_, Kept(), lba, count, const_cast<uint8_t*>(data), true);
}

bool SectorImage::Export(const std::string& target, uint32_t first, uint32_t count) const {
    SectorImage copy(target);
    if (!copy.Recreate(count))
        return false;
    std::vector<uint8_t> chunk(512 * 256);
    // Copies up to 256 sectors at a time: 600 sectors go as 256, 256 and 88. A chunk of zeros is
    // not written, since Recreate has already left zeros there.
    for (uint32_t done = 0; done < count; done += 256) {
        uint32_t n = std::min<uint32_t>(256, count - done);
        if (!Read(first + done, n, chunk.data()))
            return false;
        bool zero =
            std::all_of(chunk.begin(), chunk.begin() + n * 512, [](uint8_t b) { return b == 0; });
        if (!zero && !copy.Write(done, n, chunk.data()))
            return false;
    }
    return true;
}

int64_t SharedNow() {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME counts units of 100 ns, so 10000 of them make a millisecond. The value follows the
    // system clock and can jump when that is set.
    return ((int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) / 10000;
}

} // namespace simulator
