#include "tests/support/MessagePump.h"
#include <windows.h>

#include <dbt.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/WineDrive.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"

namespace {

constexpr char kSerial[] = "WD00000000000001";
constexpr char kFormatted[] = "WD00000000000002";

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
    return ::CreateWindowA("WineDriveTestWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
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
        for (const char* serial : {kSerial, kFormatted})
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

} // namespace
