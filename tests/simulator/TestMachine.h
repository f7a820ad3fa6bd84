#pragma once
// A simulated machine in a fresh temporary folder, for tests.
#include <windows.h>

#include <string>

#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "platform/Device.h"

namespace testing_machine {

inline std::string FreshFolder(const char* name) {
    char temp[MAX_PATH];
    ::GetTempPathA(sizeof temp, temp);
    static unsigned counter = 0;
    for (;;) {
        std::string folder = std::string(temp) + name + "-" +
                             std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(++counter);
        if (::GetFileAttributesA(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            return folder;
    }
}

// Removes a machine folder and everything in it (the files this process keeps open are
// closed first).
inline void RemoveFolder(const std::string& folder) {
    simulator::ReleaseFiles(folder);
    WIN32_FIND_DATAA entry;
    HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..")
                continue;
            std::string path = folder + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveFolder(path);
            } else {
                ::DeleteFileA(path.c_str());
            }
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryA(folder.c_str());
}

inline simulator::DeviceConfig Config(const std::string& serial,
                                      const std::string& firmware = "4.70") {
    simulator::DeviceConfig config;
    config.serial = serial;
    config.firmware = firmware;
    config.totalSectors = 65536; // 32 MiB
    config.presentation = "disk";
    return config;
}

// Binds this process's seam to the machine: the registry entries as the bus stands before
// the seam's watcher starts (twice, as clearing entries an earlier process left may take
// others with them), then the first call that binds the seam.
inline void Bind(const std::string& folder) {
    ::SetEnvironmentVariableA("TESSARY_SIMULATOR", folder.c_str());
    simulator::Machine machine(folder);
    simulator::SyncRegistry(machine);
    simulator::SyncRegistry(machine);
    platform::GetLogicalDrives();
}

} // namespace testing_machine
