/*
 * Gives the processes that share a machine their access to settings text, sector images and lock
 * files. Settings pass through ParseSettings and FormatSettings to ReadText and WriteText, and
 * image reads and writes meet in Transfer, which opens and closes the file for each call. FileLock
 * is the exception: it keeps its handle and its path's mutex for its whole life. The other
 * functions take no lock themselves, so a caller that reads, changes and writes back must hold a
 * FileLock around the whole sequence.
 */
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

// The table is never freed, so a lock taken during program exit still finds it, and entries are
// never removed, so the returned reference stays valid. The key is the path's exact text: use one
// spelling for one lock file.
std::recursive_mutex& PathMutex(const std::string& path) {
    static std::mutex tableLock;
    static auto* table = new std::map<std::string, std::unique_ptr<std::recursive_mutex>>;
    std::lock_guard<std::mutex> guard(tableLock);
    auto& slot = (*table)[path];
    if (!slot)
        slot = std::make_unique<std::recursive_mutex>();
    return *slot;
}

// Nesting depth of the file lock per path, for the thread that holds the mutex.
thread_local std::map<std::string, int> t_depth;

} // namespace

// Takes the mutex first, then the file lock. Only the outermost lock of a thread (depth 0 to 1)
// opens the file; a nested one would wait forever in LockFileEx for the range its own thread holds
// through another handle.
FileLock::FileLock(const std::string& path) : path_(path) {
    auto& mutex = PathMutex(path);
    mutex.lock();
    mutex_ = &mutex;
    if (t_depth[path]++ > 0)
        return; // this thread holds it already
    outer_ = true;
    file_ = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, 0, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
        // The zeroed OVERLAPPED selects offset 0, so the lock covers the first byte; the
        // destructor must name the same range. Without a fail-immediately flag the call waits for
        // its turn.
        OVERLAPPED where = {};
        if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &where)) {
            ::CloseHandle(file_);
            file_ = INVALID_HANDLE_VALUE;
        }
    }
}

// Must run on the thread that built the lock, inner locks first, because the depth is per thread
// and the outermost object owns the file lock. The mutex goes last, so no other thread here enters
// before the file is released.
FileLock::~FileLock() {
    --t_depth[path_];
    if (outer_ && file_ != INVALID_HANDLE_VALUE) {
        OVERLAPPED where = {};
        ::UnlockFileEx(file_, 0, 1, 0, &where);
        ::CloseHandle(file_);
    }
    static_cast<std::recursive_mutex*>(mutex_)->unlock();
}

bool SectorImage::Recreate(uint32_t sectors) {
    HANDLE f = ::CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    // Widened before the multiplication: 8388608 sectors are 4 GiB, which no longer fits in 32
    // bits.
    size.QuadPart = int64_t(sectors) * 512;
    bool ok = ::SetFilePointerEx(f, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(f);
    ::CloseHandle(f);
    return ok;
}

// The image must exist already. The byte count is a 32-bit value, so count must stay below
// 8388608, and buffer must hold count * 512 bytes.
static bool Transfer(const std::string& path, uint32_t lba, uint32_t count, uint8_t* buffer,
                     bool write) {
    HANDLE f =
        ::CreateFileA(path.c_str(), write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER where;
    where.QuadPart = int64_t(lba) * 512;
    DWORD size = count * 512, done = 0;
    bool ok = ::SetFilePointerEx(f, where, nullptr, FILE_BEGIN);
    if (ok && write) {
        ok = ::WriteFile(f, buffer, size, &done, nullptr) && done == size;
    } else if (ok) {
        ok = ::ReadFile(f, buffer, size, &done, nullptr);
        // A read that reaches past the end of the image comes back short; the rest is zeroed, so
        // it still succeeds.
        if (ok && done < size)
            std::fill(buffer + done, buffer + size, 0);
    }
    ::CloseHandle(f);
    return ok;
}

bool SectorImage::Read(uint32_t lba, uint32_t count, uint8_t* out) const {
    return Transfer(path_, lba, count, out, false);
}

bool SectorImage::Write(uint32_t lba, uint32_t count, const uint8_t* data) {
    // The cast is harmless because with write = true Transfer only hands the buffer to WriteFile,
    // which reads from it.
    return Transfer(path_, lba, count, const_cast<uint8_t*>(data), true);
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
