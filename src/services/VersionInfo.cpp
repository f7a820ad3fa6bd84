#include "src/services/VersionInfo.h"

#include "src/services/FileHelper.h"
#include "src/services/Trace.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kTextSize = 256;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

bool VersionInfo::Read(const std::string& file, VersionRecord& record) {
    std::string path = Trimmed(file);
    if (!file.empty() && !FileHelper().FileExists(file))
        return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return false;
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixedSize < sizeof(VS_FIXEDFILEINFO))
        return false;
    record.fileVersion[0] = HIWORD(fixed->dwFileVersionMS);
    record.fileVersion[1] = LOWORD(fixed->dwFileVersionMS);
    record.fileVersion[2] = HIWORD(fixed->dwFileVersionLS);
    record.fileVersion[3] = LOWORD(fixed->dwFileVersionLS);
    record.productVersion[0] = HIWORD(fixed->dwProductVersionMS);
    record.productVersion[1] = LOWORD(fixed->dwProductVersionMS);
    record.productVersion[2] = HIWORD(fixed->dwProductVersionLS);
    record.productVersion[3] = LOWORD(fixed->dwProductVersionLS);
    const struct {
        const char* name;
        std::string& text;
    } texts[] = {{"FileVersion", record.fileVersionText},
                 {"ProductVersion", record.productVersionText},
                 {"CompanyName", record.companyName},
                 {"OriginalFilename", record.originalFilename},
                 {"ProductName", record.productName}};
    for (const auto& text : texts) {
        char buffer[kTextSize];
        QueryString(block.data(), text.name, buffer, sizeof buffer);
        text.text = buffer;
    }
    return true;
}

bool VersionInfo::QueryString(const void* block, const char* name, char* buffer, size_t size) {
    if (size == 0)
        return false;
    std::memset(buffer, 0, size);
    char path[128];
    std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", 1033, 1200, name);
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, path, reinterpret_cast<void**>(&value), &length) || !value)
        return false;
    size_t count = strnlen(value, length);
    std::memcpy(buffer, value, count < size ? count : size - 1);
    return true;
}

bool VersionInfo::GetVersionNumbers(const std::string& file, uint32_t& most, uint32_t& least) {
    try {
        VersionRecord record;
        if (!Read(file, record))
            return false;
        most = static_cast<uint32_t>(record.fileVersion[0]) << 16 | record.fileVersion[1];
        least = static_cast<uint32_t>(record.fileVersion[2]) << 16 | record.fileVersion[3];
        return true;
    } catch (...) {
        TraceException("Exception ...", "VersionInfo", __LINE__);
        return false;
    }
}

std::string VersionInfo::GetVersionString(const std::string& file) {
    try {
        VersionRecord record;
        if (!Read(file, record))
            return {};
        char text[32];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", record.fileVersion[0],
                      record.fileVersion[1], record.fileVersion[2], record.fileVersion[3]);
        return text;
    } catch (...) {
        TraceException("Exception ...", "VersionInfo", __LINE__);
        return {};
    }
}
