#include "source/accessmode/VolumeQueries.h"

#include "platform/Device.h"

#include <vector>

bool CVolumeQueries::VolumeSerial(const char* root, DWORD& serial) {
    char name[256] = {};
    char fileSystem[256] = {};
    return platform::GetVolumeInformationA(root, name, sizeof name, &serial, nullptr, nullptr,
                                           fileSystem, sizeof fileSystem) != FALSE;
}

bool CVolumeQueries::ReadStart(const char* path, std::string& content, DWORD size) {
    HANDLE file = platform::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(size);
    DWORD total = 0;
    bool ok = true;
    while (ok && total < size) {
        DWORD read = 0;
        ok = platform::ReadFile(file, buffer.data() + total, size - total, &read, nullptr) &&
             read > 0;
        total += read;
    }
    platform::CloseHandle(file);
    content.assign(buffer.data(), total);
    return true;
}

CVolumeQueries& CVolumeQueries::System() {
    static CVolumeQueries queries;
    return queries;
}
