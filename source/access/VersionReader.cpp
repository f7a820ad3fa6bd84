/*
 * Reads the version resource of a file through the Windows version API. Read loads the whole
 * resource into a buffer, takes the binary version numbers from its root block and then calls
 * QueryString for each text. GetProductVersionText builds on Read and formats the binary product
 * version, not the resource's text of the same name.
 */
#include "source/access/VersionReader.h"

#include "platform/Device.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxPath = 256;

// Strips spaces at both ends, then cuts to 256 characters; a path of spaces alone gives an empty
// string.
std::string Trimmed(const char* path) {
    std::string text(path);
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
    if (text.size() > kMaxPath)
        text.resize(kMaxPath);
    return text;
}

// Each DWORD packs two 16-bit numbers, high word first: high 0x00040001 and low 0x0000002C give 4,
// 1, 0, 44.
void SplitVersion(DWORD high, DWORD low, std::uint16_t (&out)[4]) {
    out[0] = HIWORD(high);
    out[1] = LOWORD(high);
    out[2] = HIWORD(low);
    out[3] = LOWORD(low);
}

} // namespace

bool CFileVersionReader::Read(const char* path, CFileVersionRecord& record) {
    if (path == nullptr)
        return false;
    if (path[0] != 0 && platform::access(path, 0) != 0)
        return false;
    std::string name = Trimmed(path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(name.c_str(), &ignored);
    if (size == 0)
        return false;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(name.c_str(), 0, size, block.data()))
        return false;
    // fixed will point into block, not to memory of its own, so block must stay alive until the
    // numbers are copied out.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    char root[] = "\\";
    if (!VerQueryValueA(block.data(), root, reinterpret_cast<void**>(&fixed), &fixedSize) ||
        fixed == nullptr || fixedSize < sizeof(VS_FIXEDFILEINFO))
        return false;
    SplitVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS, record.fileVersion);
    SplitVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS, record.productVersion);
    const unsigned textSize = CFileVersionRecord::kTextSize;
    // A missing text does not fail Read: the result is ignored, and QueryString has already zeroed
    // the field.
    QueryString(block.data(), "ProductVersion", record.productVersionText, textSize);
    QueryString(block.data(), "FileVersion", record.fileVersionText, textSize);
    QueryString(block.data(), "CompanyName", record.companyName, textSize);
    QueryString(block.data(), "OriginalFilename", record.originalFilename, textSize);
    QueryString(block.data(), "ProductName", record.productName, textSize);
    return true;
}

bool CFileVersionReader::QueryString(const void* versionBlock, const char* name, char* out,
                                     unsigned size) {
    if (out == nullptr || size == 0)
        return false;
    std::memset(out, 0, size);
    char query[300];
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04x%04x\\%s", 0x0409, 0x04B0, name);
    char* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(versionBlock, query, reinterpret_cast<void**>(&value), &length) ||
        value == nullptr)
        return false;
    // At most size - 1 characters are copied, so the last zero from memset ends even a cut text.
    std::strncpy(out, value, size - 1);
    return true;
}

std::string CFileVersionReader::GetProductVersionText(const char* path) {
    try {
        CFileVersionRecord record;
        if (!Read(path, record))
            return "";
        char text[64];
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", record.productVersion[0],
                      record.productVersion[1], record.productVersion[2], record.productVersion[3]);
        return text;
    } catch (...) {
        return "";
    }
}
