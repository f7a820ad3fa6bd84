#pragma once
// A simulated machine in a fresh temporary folder, for tests.
#include <windows.h>

#include <string>

#include "simulator/Device.h"
#include "simulator/Machine.h"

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

inline simulator::DeviceConfig Config(const std::string& serial,
                                      const std::string& firmware = "4.70") {
    simulator::DeviceConfig config;
    config.serial = serial;
    config.firmware = firmware;
    config.totalSectors = 65536; // 32 MiB
    config.presentation = "disk";
    return config;
}

} // namespace testing_machine
