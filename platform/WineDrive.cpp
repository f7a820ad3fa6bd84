#include "platform/WineDrive.h"

#include "simulator/DriveLetters.h"

#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform::winedrive {
namespace {

// The mount manager's control to define or remove a drive backed by a Unix path.
constexpr DWORD kDefineUnixDrive = (0x6D << 16) | (3 << 14) | (32 << 2); // METHOD_BUFFERED
constexpr wchar_t kMountManager[] = L"\\\\.\\MountPointManager";

// The request: fixed part, then the zero-terminated Unix mount point at its offset.
// The device offset stays 0 (no device file).
#pragma pack(push, 8)
struct DefineRequest {
    uint32_t size;
    uint32_t type; // DRIVE_REMOVABLE; DRIVE_NO_ROOT_DIR removes the drive
    uint32_t fsType;
    uint32_t serial;
    uint64_t unixDevice;
    wchar_t letter;
    uint16_t mountPointOffset;
    uint16_t deviceOffset;
    uint16_t labelOffset;
};
#pragma pack(pop)
static_assert(sizeof(DefineRequest) == 32);

constexpr uint32_t kSectorSize = 512;
// A Unix helper's longest run, and how often its end is looked for (real time: the helper
// runs outside the program's clock).
constexpr DWORD kUnixLimitMs = 120000;
constexpr DWORD kUnixPollMs = 5;
constexpr size_t kFirstPartitionLba = 446 + 8; // the MBR's first entry, its start sector
constexpr size_t kBootSignature = 510;          // 0x55 0xAA
constexpr size_t kFatSerial = 39;               // FAT12/16 boot sector: the volume serial

} // namespace

std::string UnixName(const std::string& path) {
    using Convert = char*(CDECL*)(LPCWSTR);
    static auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return "";
    std::wstring wide(path.begin(), path.end());
    char* name = convert(wide.c_str());
    if (!name)
        return "";
    std::string result = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

namespace {

// The byte offset of the image's first partition, as its MBR gives it.
uint64_t PartitionOffset(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    uint8_t mbr[kSectorSize] = {};
    if (!in.read(reinterpret_cast<char*>(mbr), sizeof mbr))
        return 0;
    uint32_t lba = 0;
    std::memcpy(&lba, mbr + kFirstPartitionLba, sizeof lba);
    return uint64_t(lba) * kSectorSize;
}

// The image as mtools name it: "path@@offset" of the first partition.
std::string MtoolsImage(const std::string& image) {
    std::string unix = UnixName(image);
    if (unix.empty())
        return "";
    return unix + "@@" + std::to_string(PartitionOffset(image));
}

} // namespace

uint32_t VolumeSerial(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    uint8_t boot[kSectorSize] = {};
    in.seekg(std::streamoff(PartitionOffset(image)));
    if (!in.read(reinterpret_cast<char*>(boot), sizeof boot) ||
        boot[kBootSignature] != 0x55 || boot[kBootSignature + 1] != 0xAA)
        return 0;
    uint32_t serial = 0;
    std::memcpy(&serial, boot + kFatSerial, sizeof serial);
    return serial;
}

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The script writes its output into one temporary file and then its exit status into
// another (under a new name, then moved), which the caller waits for: Wine gives no handle
// to wait on for a Unix process. Arguments are passed whole in double quotes.
bool RunUnix(const std::string& script, const std::vector<std::string>& args,
             std::string* output) {
    char folder[MAX_PATH], outFile[MAX_PATH], statusFile[MAX_PATH];
    if (!::GetTempPathA(sizeof folder, folder) ||
        !::GetTempFileNameA(folder, "unx", 0, outFile) ||
        !::GetTempFileNameA(folder, "unx", 0, statusFile))
        return false;
    ::DeleteFileA(statusFile);
    std::vector<std::string> all = {UnixName(outFile), UnixName(statusFile)};
    all.insert(all.end(), args.begin(), args.end());
    std::string quoted;
    for (char c : "export MTOOLS_SKIP_CHECK=1; tessary_out=$1; tessary_status=$2; shift 2; (" +
                      script + ") >\"$tessary_out\" 2>/dev/null; echo $? >\"$tessary_status.new\"; "
                      "mv \"$tessary_status.new\" \"$tessary_status\"") {
        if (c == '\\')
            return false;
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    }
    std::string line = "/bin/sh -c \"" + quoted + "\" sh";
    for (const std::string& arg : all) {
        if (arg.empty() || arg.find_first_of("\"\\") != std::string::npos) {
            ::DeleteFileA(outFile);
            return false;
        }
        line += " \"" + arg + "\"";
    }
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    bool started = ::CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0,
                                    nullptr, nullptr, &start, &process);
    if (process.hProcess)
        ::CloseHandle(process.hProcess);
    if (process.hThread)
        ::CloseHandle(process.hThread);
    DWORD begin = ::GetTickCount();
    while (started && ::GetFileAttributesA(statusFile) == INVALID_FILE_ATTRIBUTES &&
           ::GetTickCount() - begin < kUnixLimitMs)
        ::Sleep(kUnixPollMs);
    std::string status = ReadWhole(statusFile);
    if (output)
        *output = ReadWhole(outFile);
    ::DeleteFileA(outFile);
    ::DeleteFileA(statusFile);
    return started && status == "0\n";
}

namespace {

bool MountManager(char letter, uint32_t type, const std::string& unixFolder) {
    std::vector<uint8_t> request(sizeof(DefineRequest) + unixFolder.size() + 1);
    DefineRequest fixed = {};
    fixed.size = uint32_t(request.size());
    fixed.type = type;
    fixed.letter = wchar_t(letter);
    if (!unixFolder.empty())
        fixed.mountPointOffset = sizeof(DefineRequest);
    std::memcpy(request.data(), &fixed, sizeof fixed);
    std::memcpy(request.data() + sizeof fixed, unixFolder.c_str(), unixFolder.size() + 1);
    HANDLE manager = ::CreateFileW(kMountManager, GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
    if (manager == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    BOOL ok = ::DeviceIoControl(manager, kDefineUnixDrive, request.data(), DWORD(request.size()),
                                nullptr, 0, &returned, nullptr);
    ::CloseHandle(manager);
    return ok != FALSE;
}

struct Attribute {
    DWORD bit;
    char letter; // as mattrib shows and sets it
};
constexpr Attribute kAttributes[] = {{FILE_ATTRIBUTE_READONLY, 'r'},
                                     {FILE_ATTRIBUTE_HIDDEN, 'h'},
                                     {FILE_ATTRIBUTE_SYSTEM, 's'},
                                     {FILE_ATTRIBUTE_ARCHIVE, 'a'}};

// Every file and folder below the folder as mattrib arguments: its flags ("+r -h -s +a")
// and its name on the volume ("::/SUB/FILE.TXT").
void CollectAttributes(const std::string& root, const std::string& relative,
                       std::vector<std::string>& args) {
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((root + relative + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string path = relative + "\\" + name;
        std::string flags;
        for (const Attribute& a : kAttributes)
            flags += std::string(flags.empty() ? "" : " ") +
                     ((entry.dwFileAttributes & a.bit) ? '+' : '-') + a.letter;
        std::string dos = "::" + path;
        for (char& c : dos)
            c = c == '\\' ? '/' : c;
        args.push_back(flags);
        args.push_back(dos);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            CollectAttributes(root, path, args);
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
}

// Gives the folder's files the attributes that mattrib lists for the volume, one line per
// file ("  A  SH      ::/DESKTOP.INI").
void ApplyAttributes(const std::string& listing, const std::string& folder) {
    size_t begin = 0;
    while (begin < listing.size()) {
        size_t end = listing.find('\n', begin);
        std::string line = listing.substr(begin, end - begin);
        begin = end == std::string::npos ? listing.size() : end + 1;
        size_t name = line.find("::/");
        if (name == std::string::npos || name + 3 >= line.size())
            continue;
        DWORD attributes = 0;
        for (const Attribute& a : kAttributes) {
            if (line.substr(0, name).find(char(std::toupper(a.letter))) != std::string::npos)
                attributes |= a.bit;
        }
        std::string path = folder + "\\" + line.substr(name + 3);
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        DWORD now = ::GetFileAttributesA(path.c_str());
        if (now != INVALID_FILE_ATTRIBUTES)
            ::SetFileAttributesA(path.c_str(), (now & FILE_ATTRIBUTE_DIRECTORY) | attributes);
    }
}

// Copies the volume's files into the folder, which it empties first (the folder itself
// stays, so the drive is never without its root).
constexpr char kExtract[] =
    "mkdir -p \"$2\" && rm -rf \"$2\"/* \"$2\"/.[!.]* || exit 1; "
    "if [ -n \"$(mdir -a -b -i \"$1\" ::)\" ]; then "
    "mcopy -s -p -m -n -i \"$1\" '::*' \"$2/\" >/dev/null || exit 1; "
    "mattrib -/ -i \"$1\" '::*'; fi";

// Replaces the volume's files with the folder's, then sets the attributes given as pairs.
constexpr char kWriteBack[] =
    "img=$1; dir=$2; shift 2; "
    "mattrib -/ -i \"$img\" -r -h -s '::*' >/dev/null 2>&1; "
    "mdir -a -b -i \"$img\" :: | while IFS= read -r n; do "
    "mdeltree -i \"$img\" \"${n%/}\" >/dev/null 2>&1 || mdel -i \"$img\" \"$n\" || exit 1; done || exit 1; "
    "for n in \"$dir\"/* \"$dir\"/.[!.]*; do [ -e \"$n\" ] || continue; "
    "mcopy -s -p -m -o -i \"$img\" \"$n\" ::/ || exit 1; done; "
    "while [ $# -gt 1 ]; do mattrib -i \"$img\" $1 \"$2\" || exit 1; shift 2; done";

} // namespace

namespace {

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// Whether the FAT12/16 volume's root folder holds a file or folder (a volume label and
// deleted entries do not count). True when it cannot tell, so that mtools look.
bool RootHasEntries(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    uint64_t start = PartitionOffset(image);
    uint8_t boot[kSectorSize] = {};
    in.seekg(std::streamoff(start));
    if (!in.read(reinterpret_cast<char*>(boot), sizeof boot))
        return true;
    const uint32_t reserved = Le16(boot + 14), fats = boot[16], entries = Le16(boot + 17),
                   fatSectors = Le16(boot + 22);
    if (Le16(boot + 11) != kSectorSize || entries == 0 || fatSectors == 0)
        return true;
    std::vector<uint8_t> root(size_t(entries) * 32);
    in.seekg(std::streamoff(start + uint64_t(reserved + fats * fatSectors) * kSectorSize));
    if (!in.read(reinterpret_cast<char*>(root.data()), std::streamsize(root.size())))
        return true;
    constexpr uint8_t kLabel = 0x08, kLongName = 0x0F, kDeleted = 0xE5;
    for (size_t at = 0; at < root.size() && root[at] != 0; at += 32) {
        const uint8_t attributes = root[at + 11];
        if (root[at] != kDeleted && attributes != kLongName && !(attributes & kLabel))
            return true;
    }
    return false;
}

// Removes everything below the folder (the folder itself stays).
bool EmptyFolder(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return ::CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    bool ok = true;
    do {
        std::string name = entry.cFileName;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "\\" + name;
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = EmptyFolder(path) && ::RemoveDirectoryA(path.c_str()) && ok;
        else
            ok = ::DeleteFileA(path.c_str()) && ok;
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return ok;
}

} // namespace

bool Fill(Volume& volume) {
    volume.serial = VolumeSerial(volume.image);
    // No FAT volume, or one without files (as a format leaves it): no Unix helper needed.
    if (volume.serial == 0 || !RootHasEntries(volume.image))
        return EmptyFolder(volume.folder);
    std::string image = MtoolsImage(volume.image);
    std::string folder = UnixName(volume.folder);
    std::string listing;
    if (image.empty() || folder.empty() || !RunUnix(kExtract, {image, folder}, &listing))
        return false;
    ApplyAttributes(listing, volume.folder);
    return true;
}

bool Map(char letter, const std::string& folder) {
    if (!MountManager(letter, DRIVE_REMOVABLE, UnixName(folder)))
        return false;
    simulator::NoteDriveLetter(letter, folder);
    return true;
}

bool Unmap(char letter, const std::string& folder) {
    const std::string holder = simulator::DriveLetterFolder(letter);
    if (!holder.empty() && holder != folder)
        return true; // another device's drive holds the letter now
    simulator::ForgetDriveLetter(letter, folder);
    return MountManager(letter, DRIVE_NO_ROOT_DIR, "");
}

bool Present(char letter, Volume& volume) {
    // A volume without a file system has no usable drive, as Windows shows it unformatted.
    return Fill(volume) && (volume.serial == 0 || Map(letter, volume.folder));
}

bool WriteBack(const Volume& volume) {
    std::string image = MtoolsImage(volume.image);
    std::string folder = UnixName(volume.folder);
    if (image.empty() || folder.empty())
        return false;
    std::vector<std::string> args = {image, folder};
    CollectAttributes(volume.folder, "", args);
    return RunUnix(kWriteBack, args);
}

bool Withdraw(char letter, const Volume& volume) {
    uint32_t serial = VolumeSerial(volume.image);
    bool written = serial == 0 || serial != volume.serial || WriteBack(volume);
    bool removed = volume.serial == 0 || Unmap(letter, volume.folder);
    return written && removed;
}

} // namespace platform::winedrive
