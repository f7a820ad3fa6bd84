#include "simulator/DriverFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "simulator/Bytes.h"
#include "simulator/Files.h"
#include "simulator/Registry.h"

namespace simulator {
std::string DriverTemplatePath() {
    std::string path = STASHDRV_TEMPLATE;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path; // a path of the build machine, as Wine maps it
    for (char& ch : path)
        ch = ch == '/' ? '\\' : ch;
    return path;
}

bool WriteDriverFile(const std::string& version) {
    unsigned v[4];
    char extra;
    if (std::sscanf(version.c_str(), "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &extra) != 4)
        return false;
    std::string bytes;
    if (!ReadText(DriverTemplatePath(), bytes))
        return false;
    // VS_FIXEDFILEINFO: signature, structure version, file version MS/LS, product version MS/LS.
    const uint8_t signature[4] = {0xBD, 0x04, 0xEF, 0xFE};
    size_t at = bytes.find(std::string(reinterpret_cast<const char*>(signature), 4));
    if (at == std::string::npos || at + 24 > bytes.size())
        return false;
    auto* fixed = reinterpret_cast<uint8_t*>(&bytes[at]);
    for (int half : {8, 16}) {
        PutLe32(fixed + half, v[0] << 16 | (v[1] & 0xFFFF));
        PutLe32(fixed + half + 4, v[2] << 16 | (v[3] & 0xFFFF));
    }
    char system[MAX_PATH];
    UINT n = ::GetSystemDirectoryA(system, sizeof system);
    if (n == 0 || n >= sizeof system)
        return false;
    std::string target = std::string(system) + "\\" + kDriverFile;
    std::string existing;
    if (ReadText(target, existing) && existing == bytes)
        return true;
    return WriteText(target, bytes);
}

} // namespace simulator
