#include "src/services/SettingsStore.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kSection = "Tessary";
constexpr const char* kDefaultPath = ".\\Tessary.ini";
constexpr DWORD kValueSize = 1024;

std::string& IniPath() {
    static std::string path;
    return path;
}

} // namespace

SettingsStore::SettingsStore() {
    if (IniPath().empty())
        IniPath() = kDefaultPath;
}

void SettingsStore::SetLocation(const std::string& file) {
    std::string& path = IniPath();
    size_t fileSlash = file.find_last_of('\\');
    std::string folder = fileSlash == std::string::npos ? "." : file.substr(0, fileSlash);
    size_t pathSlash = path.find_last_of('\\');
    std::string name = pathSlash == std::string::npos ? "\\" + path : path.substr(pathSlash);
    path = folder + name;
}

void SettingsStore::WriteInt(const char* key, long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    WritePrivateProfileStringA(kSection, key, text, IniPath().c_str());
}

long SettingsStore::ReadInt(const char* key) {
    char value[kValueSize] = {};
    GetPrivateProfileStringA(kSection, key, "", value, kValueSize, IniPath().c_str());
    return std::strtol(value, nullptr, 10);
}

std::string SettingsStore::Path() {
    return IniPath();
}
