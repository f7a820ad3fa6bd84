#include "tests/support/MessagePump.h"
#include <windows.h>

#include <dbt.h>
#include <objbase.h>
#include <shellapi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <vector>
#include <string>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/WineDrive.h"
#include "platform/WineDriveShared.h"
#include "src/services/ShellHelper.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Password.h"
#include "simulator/VolumeFormat.h"
#include "tests/foundation/ChildProcess.h"
#include "tests/simulator/TestMachine.h"

namespace {

constexpr char kSerial[] = "WD00000000000001";
constexpr char kFormatted[] = "WD00000000000002";
constexpr char kSides[] = "WD00000000000003";
constexpr char kShared[] = "WD00000000000004";
constexpr char kShell[] = "WD00000000000005";
constexpr char kLone[] = "WD00000000000006";
constexpr char kLoneOther[] = "WD00000000000009";
constexpr char kFollowed[] = "WD00000000000007";
constexpr char kMarked[] = "WD00000000000008";
constexpr char kPassword[] = "drive password";

int g_arrivals = 0; // volume arrivals seen by the test's window

LRESULT CALLBACK Notice(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && wParam == DBT_DEVICEARRIVAL)
        ++g_arrivals;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = Notice;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "WineDriveTestWindow";
    ::RegisterClassA(&windowClass);
    return ::CreateWindowA("WineDriveTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

bool WriteFile(const std::string& path, const std::string& text) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = ::WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(h);
    return ok && written == text.size();
}

std::string Unix(const std::string& script, const std::string& image) {
    std::string output;
    EXPECT_TRUE(platform::winedrive::RunUnix(script, {image}, &output)) << script;
    return output;
}

std::vector<uint8_t> Block(const char* password) {
    std::vector<uint8_t> block(16, 0);
    std::memcpy(block.data(), password, std::strlen(password));
    return block;
}

// The area's image as mtools name it: the image and the offset of its first partition.
std::string MtoolsArea(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    uint8_t mbr[512] = {};
    in.read(reinterpret_cast<char*>(mbr), sizeof mbr);
    uint32_t lba = 0;
    std::memcpy(&lba, mbr + 454, sizeof lba);
    return platform::winedrive::UnixName(image) + "@@" + std::to_string(uint64_t(lba) * 512);
}

// Gives a device off the bus a secure area under kPassword, both areas freshly formatted,
// with "public.txt" on the public one and "secret.txt" on the secure one.
void AddSecureArea(simulator::Machine& machine, const char* serial) {
    simulator::Device device(machine, serial);
    simulator::DeviceConfig config;
    simulator::DeviceState state;
    ASSERT_TRUE(device.ReadConfig(config) && device.ReadState(state));
    state.secureUnits = 32;
    simulator::PasswordDigest digest = simulator::DigestPassword(Block(kPassword).data());
    state.salt = digest.salt;
    state.digest = digest.digest;
    ASSERT_TRUE(device.WriteState(state));
    const struct {
        const char* image;
        uint32_t sectors, serial;
        const char* file;
    } areas[] = {{"public.img", state.PublicSectors(config), 0x11112222, "public.txt"},
                 {"secure.img", state.SecureSectors(config), 0x33334444, "secret.txt"}};
    for (const auto& area : areas) {
        std::string path = device.Folder() + "\\" + area.image;
        simulator::SectorImage image(path);
        ASSERT_TRUE(image.Recreate(area.sectors));
        ASSERT_TRUE(simulator::FormatVolume(image, area.sectors, area.serial));
        ASSERT_TRUE(platform::winedrive::RunUnix(
            "t=$(mktemp) && printf %s \"$2\" >\"$t\" && mcopy -i \"$1\" \"$t\" \"::/$2\"; r=$?; "
            "rm -f \"$t\"; exit $r",
            {MtoolsArea(path), area.file}));
    }
}

// 0x42 with the password's block (an empty one: zeros, the public side), run in this
// process as the seam runs it.
simulator::Reply SwitchSide(simulator::Machine& machine, const std::string& serial,
                            const char* password) {
    simulator::Request request;
    request.path = "SPT-D";
    request.target = machine.Bus().Find(serial)->letters.substr(0, 1);
    request.cdb = {0xFF, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'D', 'O'};
    request.direction = simulator::Direction::Out;
    request.length = 16;
    request.dataOut = Block(password);
    return simulator::Device(machine, serial)
        .Execute(request, machine.Bus().Find(serial)->generation);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BOOL CALLBACK ListWindow(HWND window, LPARAM text) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    char name[256] = {}, title[256] = {};
    if (pid != ::GetCurrentProcessId() && ::IsWindowVisible(window)) {
        ::GetClassNameA(window, name, sizeof name);
        ::GetWindowTextA(window, title, sizeof title);
        *reinterpret_cast<std::string*>(text) += std::string(name) + ": " + title + "\n";
    }
    return TRUE;
}

// The visible top-level windows of other processes: "class: title" lines.
std::string OtherWindows() {
    std::string list;
    ::EnumWindows(ListWindow, reinterpret_cast<LPARAM>(&list));
    return list;
}

// A program run to its end; its exit code.
DWORD RunToEnd(std::string command) {
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &start, &process))
        return DWORD(-1);
    DWORD code = DWORD(-1);
    if (platform::WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

// stashsim of the build.
DWORD Stashsim(const std::string& arguments) {
    std::string exe = "Z:" + std::string(STASHSIM_EXE);
    for (char& ch : exe)
        ch = ch == '/' ? '\\' : ch;
    return RunToEnd("\"" + exe + "\" " + arguments);
}

// Wine's attrib.
DWORD Attrib(const std::string& arguments) {
    return RunToEnd("attrib.exe " + arguments);
}

using Names = std::set<std::string>;

// The names in the drive's root.
Names Files(const std::string& root) {
    Names names;
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((root + "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (std::strcmp(entry.cFileName, ".") && std::strcmp(entry.cFileName, ".."))
            names.insert(entry.cFileName);
    } while (::FindNextFileA(find, &entry));
    ::FindClose(find);
    return names;
}

std::string RootOf(simulator::Machine& machine, const std::string& serial) {
    return machine.Bus().Find(serial)->letters.substr(0, 1) + ":\\";
}

// An area exported as a bare volume, as mtools name it.
std::string Exported(simulator::Machine& machine, const std::string& serial, bool secure,
                     const std::string& file) {
    EXPECT_TRUE(simulator::Device(machine, serial).ExportArea(secure, file, true));
    return platform::winedrive::UnixName(file);
}

uint32_t Le(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Formats the visible area as the host's formatter does, through WRITE(10) commands run in
// this process: a factory volume of the given serial, from the MBR to the end of its root
// folder.
void FormatThroughCommands(simulator::Machine& machine, const std::string& serial,
                           uint32_t volumeSerial, const std::string& scratch) {
    simulator::Device device(machine, serial);
    simulator::DeviceConfig config;
    simulator::DeviceState state;
    ASSERT_TRUE(device.ReadConfig(config) && device.ReadState(state));
    uint32_t sectors = state.secureVisible ? state.SecureSectors(config)
                                           : state.PublicSectors(config);
    simulator::SectorImage image(scratch);
    ASSERT_TRUE(image.Recreate(sectors));
    ASSERT_TRUE(simulator::FormatVolume(image, sectors, volumeSerial));
    uint8_t mbr[512], boot[512];
    ASSERT_TRUE(image.Read(0, 1, mbr));
    uint32_t start = Le(mbr + 454, 4);
    ASSERT_TRUE(image.Read(start, 1, boot));
    uint32_t end = start + Le(boot + 14, 2) + boot[16] * Le(boot + 22, 2) +
                   Le(boot + 17, 2) * 32 / 512;
    simulator::BusState bus = machine.Bus();
    const simulator::BusEntry* entry = bus.Find(serial);
    ASSERT_NE(entry, nullptr);
    for (uint32_t lba = 0; lba < end; lba += 64) {
        uint16_t count = uint16_t(std::min<uint32_t>(64, end - lba));
        simulator::Request request;
        request.path = "SPT-D";
        request.target = entry->letters.substr(0, 1);
        request.cdb = {0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                       uint8_t(lba), 0, uint8_t(count >> 8), uint8_t(count), 0};
        request.direction = simulator::Direction::Out;
        request.length = count * 512u;
        request.dataOut.resize(request.length);
        ASSERT_TRUE(image.Read(lba, count, request.dataOut.data()));
        ASSERT_EQ(device.Execute(request, entry->generation).outcome, simulator::Outcome::Good);
    }
}

// One machine for the process (the seam binds once), one device per test.
class WineDriveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = testing_machine::FreshFolder("winedrive");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(folder_, 0, error)) << error;
        simulator::Machine machine(folder_);
        simulator::MachineConfig config = machine.Config();
        config.wineDrives = true;
        ASSERT_TRUE(machine.WriteConfig(config));
        for (const char* serial : {kSerial, kFormatted, kSides, kShared, kShell, kFollowed,
                                   kMarked})
            ASSERT_TRUE(machine.AddDevice(testing_machine::Config(serial), error)) << error;
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder_.c_str());
    }
    static void TearDownTestSuite() { testing_machine::RemoveFolder(folder_); }

    static inline std::string folder_;
};

// Files written through Win32 on the drive land in the FAT volume, with their attributes,
// where mtools and fsck.fat read them from the exported volume.
TEST_F(WineDriveTest, FilesWrittenThroughWin32LandInTheVolume) {
    platform::GetLogicalDrives(); // binds the seam and starts its watcher
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    g_arrivals = 0;

    simulator::Machine machine(folder_);
    std::string error;
    ASSERT_TRUE(machine.Plug(kSerial, error)) << error;
    char letter = machine.Bus().Find(kSerial)->letters[0];
    std::string root = std::string(1, letter) + ":\\";
    ASSERT_TRUE(PumpUntil([&] { return g_arrivals > 0; }));
    ASSERT_EQ(::GetDriveTypeA(root.c_str()), UINT(DRIVE_REMOVABLE));

    std::string source = folder_ + "\\source.txt";
    ASSERT_TRUE(WriteFile(source, "copied through Win32\r\n"));
    ASSERT_TRUE(::CopyFileA(source.c_str(), (root + "Notes.txt").c_str(), FALSE));
    const std::string ini = "[.ShellClassInfo]\r\nIconResource=Tessary.exe,0\r\n";
    ASSERT_TRUE(WriteFile(root + "desktop.ini", ini));
    ASSERT_TRUE(::SetFileAttributesA((root + "desktop.ini").c_str(),
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(::CreateDirectoryA((root + "Folder").c_str(), nullptr));
    ASSERT_TRUE(WriteFile(root + "Folder\\inner file.txt", "inner"));
    // A customised folder is marked system (Wine keeps no read-only mark on a folder).
    ASSERT_TRUE(::SetFileAttributesA((root + "Folder").c_str(), FILE_ATTRIBUTE_SYSTEM));

    ASSERT_TRUE(machine.Unplug(kSerial, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
    std::string exported = folder_ + "\\volume.img";
    ASSERT_TRUE(simulator::Device(machine, kSerial).ExportArea(false, exported, true));
    std::string image = platform::winedrive::UnixName(exported);
    ASSERT_FALSE(image.empty());

    std::string listing = Unix("mdir -a -b -i \"$1\" ::", image);
    EXPECT_NE(listing.find("::/Notes.txt"), std::string::npos) << listing;
    EXPECT_NE(listing.find("::/desktop.ini"), std::string::npos) << listing;
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/Notes.txt", image), "copied through Win32\r\n");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/desktop.ini", image), ini);
    EXPECT_EQ(Unix("mtype -i \"$1\" '::/Folder/inner file.txt'", image), "inner");
    std::string attributes = Unix("mattrib -/ -i \"$1\" '::*'", image);
    EXPECT_NE(attributes.find("SH      ::/desktop.ini"), std::string::npos) << attributes;
    EXPECT_NE(attributes.find("S       ::/Folder\n"), std::string::npos) << attributes;
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {image}));

    // The next arrival brings the files back onto the drive, attributes included.
    ASSERT_TRUE(machine.Plug(kSerial, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    DWORD iniAttributes = ::GetFileAttributesA((root + "desktop.ini").c_str());
    ASSERT_NE(iniAttributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(iniAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(iniAttributes & FILE_ATTRIBUTE_SYSTEM);
    EXPECT_NE(::GetFileAttributesA((root + "Notes.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(machine.Unplug(kSerial, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
    // The mount manager raises no arrival of its own: the seam's one per plug is all.
    EXPECT_EQ(g_arrivals, 2);
    ::DestroyWindow(window);
}

// A format of the area while it is a drive empties the drive: the files written before it do
// not come back into the new volume at the removal.
TEST_F(WineDriveTest, AFormatEmptiesTheDrive) {
    platform::GetLogicalDrives();
    simulator::Machine machine(folder_);
    std::string error;
    ASSERT_TRUE(machine.Plug(kFormatted, error)) << error;
    char letter = machine.Bus().Find(kFormatted)->letters[0];
    std::string root = std::string(1, letter) + ":\\";
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    ASSERT_TRUE(WriteFile(root + "old.txt", "before the format"));

    simulator::Device device(machine, kFormatted);
    std::string area = platform::winedrive::UnixName(device.Folder() + "\\public.img") + "@@16384";
    ASSERT_TRUE(platform::winedrive::RunUnix("mformat -i \"$1\" -N 1234ABCD ::", {area}));
    ASSERT_TRUE(PumpUntil([&] {
        return ::GetFileAttributesA((root + "old.txt").c_str()) == INVALID_FILE_ATTRIBUTES;
    }));
    ASSERT_TRUE(WriteFile(root + "new.txt", "after the format"));

    ASSERT_TRUE(machine.Unplug(kFormatted, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
    std::string exported = folder_ + "\\formatted.img";
    ASSERT_TRUE(device.ExportArea(false, exported, true));
    std::string image = platform::winedrive::UnixName(exported);
    EXPECT_EQ(Unix("mdir -a -b -i \"$1\" ::", image), "::/new.txt\n");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/new.txt", image), "after the format");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {image}));
}

// A format is followed before its last write returns: a file saved on the drive at once,
// without waiting for anything, is in the new volume when the secure area opens (which
// writes the drive back into the public one), every time. Before the format the area has no
// file system and no usable drive: a file saved there fails.
TEST_F(WineDriveTest, AFileSavedRightAfterAFormatLandsInTheNewVolume) {
    platform::GetLogicalDrives();
    HWND window = MakeWindow();
    g_arrivals = 0;
    simulator::Machine machine(folder_);
    AddSecureArea(machine, kFollowed);
    simulator::Device device(machine, kFollowed);
    simulator::DeviceConfig config;
    simulator::DeviceState state;
    ASSERT_TRUE(device.ReadConfig(config) && device.ReadState(state));
    // The public area as 0x41 leaves it, zeroed.
    ASSERT_TRUE(simulator::SectorImage(device.Folder() + "\\public.img")
                    .Recreate(state.PublicSectors(config)));
    std::string error;
    ASSERT_TRUE(machine.Plug(kFollowed, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return g_arrivals > 0; }));
    ::DestroyWindow(window);
    std::string root = RootOf(machine, kFollowed);
    EXPECT_FALSE(WriteFile(root + "unformatted.txt", "lost"));

    const std::string scratch = folder_ + "\\format-source.img";
    for (int round = 0; round < 5; ++round) {
        FormatThroughCommands(machine, kFollowed, 0x2024A000u + round, scratch);
        const std::string name = "round" + std::to_string(round) + ".txt";
        ASSERT_TRUE(WriteFile(root + name, name));
        ASSERT_EQ(SwitchSide(machine, kFollowed, kPassword).outcome, simulator::Outcome::Good);
        EXPECT_EQ(Files(root), Names{"secret.txt"});
        std::string volume = Exported(machine, kFollowed, false, folder_ + "\\followed.img");
        EXPECT_EQ(Unix("mdir -a -b -i \"$1\" ::", volume), "::/" + name + "\n") << round;
        ASSERT_EQ(SwitchSide(machine, kFollowed, "").outcome, simulator::Outcome::Good);
        EXPECT_EQ(Files(root), Names{name});
    }
    ASSERT_TRUE(machine.Unplug(kFollowed, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
}

// The read-only, hidden and system marks go from the drive into the FAT volume and back,
// each alone and all three together, as "attrib +r +h +s" leaves them.
TEST_F(WineDriveTest, ReadOnlyHiddenAndSystemMarksSurviveBothWays) {
    platform::GetLogicalDrives();
    simulator::Machine machine(folder_);
    std::string error;
    ASSERT_TRUE(machine.Plug(kMarked, error)) << error;
    std::string root = RootOf(machine, kMarked);
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    const struct {
        const char* name;
        DWORD marks;
        const char* letters; // as mattrib shows them
    } files[] = {{"rhs.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                 FILE_ATTRIBUTE_SYSTEM, "SHR"},
                 {"r.txt", FILE_ATTRIBUTE_READONLY, "R"},
                 {"h.txt", FILE_ATTRIBUTE_HIDDEN, "H"},
                 {"s.txt", FILE_ATTRIBUTE_SYSTEM, "S"},
                 {"attrib.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM, "SHR"}};
    const DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    for (const auto& f : files) {
        if (std::string(f.name) == "attrib.txt")
            continue;
        ASSERT_TRUE(WriteFile(root + f.name, f.name));
        ASSERT_TRUE(::SetFileAttributesA((root + f.name).c_str(), f.marks));
    }
    // As a person sets them: attrib on the drive, one mark a call (Wine 8's attrib keeps
    // only the last of several marks given in one call, on any drive: "+r +h +s" sets S).
    ASSERT_TRUE(WriteFile(root + "attrib.txt", "attrib"));
    for (const char* mark : {"+r", "+h", "+s"})
        ASSERT_EQ(Attrib(std::string(mark) + " " + root + "attrib.txt"), 0u) << mark;
    ASSERT_TRUE(machine.Unplug(kMarked, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
    std::string volume = Exported(machine, kMarked, false, folder_ + "\\marked.img");
    std::string listing = Unix("mattrib -/ -i \"$1\" '::*'", volume);
    for (const auto& f : files) {
        std::string line;
        size_t at = listing.find(std::string("::/") + f.name);
        if (at != std::string::npos)
            line = listing.substr(listing.rfind('\n', at) + 1, at - listing.rfind('\n', at) - 1);
        std::string shown;
        for (char ch : line)
            shown += ch == 'R' || ch == 'S' || ch == 'H' ? std::string(1, ch) : "";
        EXPECT_EQ(shown, f.letters) << f.name << "\n" << listing;
    }
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {volume}));

    ASSERT_TRUE(machine.Plug(kMarked, error)) << error;
    root = RootOf(machine, kMarked);
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    for (const auto& f : files) {
        DWORD marks = ::GetFileAttributesA((root + f.name).c_str());
        ASSERT_NE(marks, INVALID_FILE_ATTRIBUTES) << f.name;
        EXPECT_EQ(marks & kMarks, f.marks) << f.name;
    }
    ASSERT_TRUE(machine.Unplug(kMarked, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
}

// A change of side shows the other area's files on the drive by the time the command
// returns; what is written on each side lands in that side's volume, in an export while
// attached as after the removal.
TEST_F(WineDriveTest, TheDriveShowsTheVisibleSide) {
    platform::GetLogicalDrives();
    simulator::Machine machine(folder_);
    AddSecureArea(machine, kSides);
    std::string error;
    ASSERT_TRUE(machine.Plug(kSides, error)) << error;
    std::string root = RootOf(machine, kSides);
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    EXPECT_EQ(Files(root), Names{"public.txt"});
    ASSERT_TRUE(WriteFile(root + "written public.txt", "public"));

    ASSERT_EQ(SwitchSide(machine, kSides, "wrong password").outcome, simulator::Outcome::Good);
    EXPECT_EQ(Files(root), (Names{"public.txt", "written public.txt"}));
    ASSERT_EQ(SwitchSide(machine, kSides, kPassword).outcome, simulator::Outcome::Good);
    EXPECT_EQ(Files(root), Names{"secret.txt"});
    ASSERT_TRUE(WriteFile(root + "written secret.txt", "secret"));
    // stashsim's export while attached holds what the drive shows.
    const std::string exported = folder_ + "\\sides-secure.img";
    ASSERT_EQ(
        Stashsim("export \"" + folder_ + "\" " + kSides + " secure \"" + exported + "\" --volume"),
        0u);
    std::string secure = platform::winedrive::UnixName(exported);
    EXPECT_EQ(Unix("mtype -i \"$1\" '::/written secret.txt'", secure), "secret");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {secure}));

    // A leave and return (as after 0x48) keeps the secure side, and the drive comes back on it.
    HWND window = MakeWindow();
    g_arrivals = 0;
    machine.ScheduleLeave(kSides, 0, 200, "");
    ASSERT_TRUE(PumpUntil([&] { return g_arrivals > 0; }));
    ::DestroyWindow(window);
    root = RootOf(machine, kSides);
    EXPECT_EQ(Files(root), (Names{"secret.txt", "written secret.txt"}));

    ASSERT_EQ(SwitchSide(machine, kSides, "").outcome, simulator::Outcome::Good);
    EXPECT_EQ(Files(root), (Names{"public.txt", "written public.txt"}));
    ASSERT_TRUE(::DeleteFileA((root + "public.txt").c_str()));
    ASSERT_TRUE(machine.Unplug(kSides, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));

    std::string publicVolume = Exported(machine, kSides, false, folder_ + "\\sides-public.img");
    EXPECT_EQ(Unix("mdir -a -b -i \"$1\" ::", publicVolume), "::/written public.txt\n");
    EXPECT_EQ(Unix("mtype -i \"$1\" '::/written public.txt'", publicVolume), "public");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {publicVolume}));
    secure = Exported(machine, kSides, true, folder_ + "\\sides-secure-after.img");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/secret.txt", secure), "secret.txt");
    EXPECT_EQ(Unix("mtype -i \"$1\" '::/written secret.txt'", secure), "secret");
}

// A second bound process finds the drive made and keeps what the first wrote on it; its
// change of side shows on the first one's drive at once, and its exit while attached leaves
// the drive to the first.
TEST_F(WineDriveTest, BoundProcessesShareTheDrive) {
    platform::GetLogicalDrives();
    simulator::Machine machine(folder_);
    AddSecureArea(machine, kShared);
    std::string error;
    ASSERT_TRUE(machine.Plug(kShared, error)) << error;
    std::string root = RootOf(machine, kShared);
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    ASSERT_TRUE(WriteFile(root + "first.txt", "first"));
    {
        CChildProcess child("SwitchSideAndWrite", kShared);
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(), 0u);
    }
    EXPECT_EQ(Files(root), (Names{"second.txt", "secret.txt"}));
    ASSERT_EQ(SwitchSide(machine, kShared, "").outcome, simulator::Outcome::Good);
    EXPECT_EQ(Files(root), (Names{"first.txt", "public.txt"}));
    ASSERT_TRUE(machine.Unplug(kShared, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));

    std::string publicVolume = Exported(machine, kShared, false, folder_ + "\\shared-public.img");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/first.txt", publicVolume), "first");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {publicVolume}));
    std::string secure = Exported(machine, kShared, true, folder_ + "\\shared-secure.img");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/second.txt", secure), "second");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {secure}));
}

// The login's steps on the drive go through the shell and land in the volume: the logout
// shortcut (IPersistFile::Save), the folder customisation, a batch file started from the
// drive root by ShellExecute; and ShellExecute on the root opens Explorer on the drive.
TEST_F(WineDriveTest, ShellLinksAndShellExecuteReachTheVolume) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    platform::GetLogicalDrives();
    simulator::Machine machine(folder_);
    std::string error;
    ASSERT_TRUE(machine.Plug(kShell, error)) << error;
    std::string root = RootOf(machine, kShell);
    char letter = root[0];
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));

    ShellHelper shell;
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self);
    ASSERT_TRUE(shell.CreateLogoutShortcut(letter, self));
    ASSERT_TRUE(shell.WriteDesktopIni(letter));
    ASSERT_TRUE(WriteFile(root + "run.bat", "@echo started in %CD%> ran.txt\r\n"));
    INT_PTR started =
        INT_PTR(::ShellExecuteA(nullptr, "open", "run.bat", nullptr, root.c_str(), SW_HIDE));
    ASSERT_GT(started, 32);
    const std::string ran = "started in " + root + "\r\n";
    ASSERT_TRUE(PumpUntil([&] { return ReadFile(root + "ran.txt") == ran; }))
        << ReadFile(root + "ran.txt");

    ASSERT_TRUE(shell.OpenDrive(letter));
    auto explorerOnDrive = [&] {
        std::string windows = OtherWindows();
        for (size_t at = 0; at < windows.size(); at = windows.find('\n', at) + 1) {
            std::string line = windows.substr(at, windows.find('\n', at) - at);
            if (line.rfind("ExplorerWClass: ", 0) == 0 &&
                ShellHelper::TitleShowsDrive(line.substr(16), root.substr(0, 2)))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(PumpUntil(explorerOnDrive, 60000)) << OtherWindows();
    shell.CloseExplorerWindowsOnDrive(letter);
    EXPECT_TRUE(PumpUntil([&] { return !explorerOnDrive(); })) << OtherWindows();

    ASSERT_TRUE(machine.Unplug(kShell, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR; }));
    std::string volume = Exported(machine, kShell, false, folder_ + "\\shell.img");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/ran.txt", volume), ran);
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/desktop.ini", volume), ShellHelper::DesktopIniText());
    std::string link = folder_ + "\\logout.lnk";
    ASSERT_TRUE(platform::winedrive::RunUnix("mcopy -n -i \"$1\" '::/Logout Hushvault.lnk' \"$2\"",
                                             {volume, platform::winedrive::UnixName(link)}));
    std::string info;
    ASSERT_TRUE(platform::winedrive::RunUnix("lnkinfo \"$1\"",
                                             {platform::winedrive::UnixName(link)}, &info));
    EXPECT_NE(info.find(std::string("Command line arguments\t\t: ") + letter), std::string::npos)
        << info;
    EXPECT_NE(info.find("Description\t\t\t: Tessary Security Application"), std::string::npos)
        << info;
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {volume}));
    ::CoUninitialize();
}

// A drive whose bound processes all exited before its device left is written back at the
// device's next arrival, before the drive is filled again. The device is on a machine of its
// own, where only the child processes are bound.
TEST_F(WineDriveTest, ADriveLeftByExitedProcessesIsWrittenBackAtTheNextArrival) {
    platform::GetLogicalDrives();
    std::string lone = testing_machine::FreshFolder("winedrive-lone");
    std::string error;
    ASSERT_TRUE(simulator::Machine::Create(lone, 0, error)) << error;
    simulator::Machine machine(lone);
    simulator::MachineConfig config = machine.Config();
    config.wineDrives = true;
    ASSERT_TRUE(machine.WriteConfig(config));
    ASSERT_TRUE(machine.AddDevice(testing_machine::Config(kLone), error)) << error;
    simulator::DeviceConfig other = testing_machine::Config(kLoneOther);
    auto runChild = [&](const char* role) {
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", lone.c_str());
        CChildProcess child(role, kLone);
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder_.c_str());
        return child.Started() ? child.Wait() : DWORD(-1);
    };
    ASSERT_TRUE(machine.Plug(kLone, error)) << error;
    const char first = machine.Bus().Find(kLone)->letters[0];
    EXPECT_EQ(runChild("WriteOnTheDrive"), 0u);
    ASSERT_TRUE(machine.Unplug(kLone, error)) << error;
    // The drive left behind still holds its letter in the prefix, but its device is gone
    // from it: another device may take the letter, and the device comes back on it.
    EXPECT_EQ(::GetDriveTypeA((std::string(1, first) + ":\\").c_str()), UINT(DRIVE_REMOVABLE));
    other.letters = std::string(1, first);
    ASSERT_TRUE(machine.AddDevice(other, error)) << error;
    ASSERT_TRUE(machine.Plug(kLoneOther, error)) << error;
    EXPECT_EQ(machine.Bus().Find(kLoneOther)->letters, std::string(1, first));
    ASSERT_TRUE(machine.Unplug(kLoneOther, error)) << error;
    ASSERT_TRUE(machine.Plug(kLone, error)) << error;
    simulator::BusState bus = machine.Bus();
    const simulator::BusEntry* entry = bus.Find(kLone);
    ASSERT_NE(entry, nullptr);
    char letter = entry->letters[0];
    EXPECT_EQ(letter, first);
    uint64_t generation = entry->generation;
    EXPECT_EQ(runChild("FindTheFileOnTheDrive"), 0u);
    ASSERT_TRUE(machine.Unplug(kLone, error)) << error;

    // Nobody saw the removal either: the export takes the drive's files.
    std::string volume = Exported(machine, kLone, false, folder_ + "\\lone.img");
    EXPECT_EQ(Unix("mtype -i \"$1\" ::/kept.txt", volume), "kept");
    EXPECT_TRUE(platform::winedrive::RunUnix("fsck.fat -n \"$1\"", {volume}));
    EXPECT_TRUE(platform::winedrive::SharedDrive(machine, kLone).Leave(letter, generation));
    testing_machine::RemoveFolder(lone);
}

// The second process of BoundProcessesShareTheDrive: bound to the parent's machine (the
// environment is inherited), it opens the secure side of the device and writes on it.
TEST(ChildRole, DISABLED_SwitchSideAndWrite) {
    char folder[MAX_PATH] = {};
    ASSERT_NE(::GetEnvironmentVariableA("TESSARY_SIMULATOR", folder, sizeof folder), 0u);
    platform::GetLogicalDrives();
    simulator::Machine machine(folder);
    std::string serial = ChildArgument();
    std::string root = RootOf(machine, serial);
    ASSERT_EQ(Files(root), (Names{"first.txt", "public.txt"}));
    ASSERT_EQ(SwitchSide(machine, serial, kPassword).outcome, simulator::Outcome::Good);
    ASSERT_EQ(Files(root), Names{"secret.txt"});
    ASSERT_TRUE(WriteFile(root + "second.txt", "second"));
}

// The children of ADriveLeftByExitedProcessesIsWrittenBackAtTheNextArrival, bound to the
// machine the parent named: the first writes on the drive and exits while attached, the
// second finds the file after the next arrival.
TEST(ChildRole, DISABLED_WriteOnTheDrive) {
    platform::GetLogicalDrives();
    char folder[MAX_PATH] = {};
    ASSERT_NE(::GetEnvironmentVariableA("TESSARY_SIMULATOR", folder, sizeof folder), 0u);
    simulator::Machine machine(folder);
    std::string root = RootOf(machine, ChildArgument());
    ASSERT_TRUE(PumpUntil([&] { return ::GetDriveTypeA(root.c_str()) == DRIVE_REMOVABLE; }));
    ASSERT_TRUE(WriteFile(root + "kept.txt", "kept"));
}

TEST(ChildRole, DISABLED_FindTheFileOnTheDrive) {
    platform::GetLogicalDrives();
    char folder[MAX_PATH] = {};
    ASSERT_NE(::GetEnvironmentVariableA("TESSARY_SIMULATOR", folder, sizeof folder), 0u);
    simulator::Machine machine(folder);
    std::string image =
        MtoolsArea(simulator::Device(machine, ChildArgument()).Folder() + "\\public.img");
    // Written back into the volume by this process's arrival, then shown again.
    ASSERT_TRUE(PumpUntil([&] {
        std::string text;
        return platform::winedrive::RunUnix("mtype -i \"$1\" ::/kept.txt", {image}, &text) &&
               text == "kept";
    }));
    std::string root = RootOf(machine, ChildArgument());
    EXPECT_TRUE(PumpUntil([&] { return ReadFile(root + "kept.txt") == "kept"; }));
}

} // namespace
