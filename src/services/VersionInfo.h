#pragma once
// Reads a file's version resource: the numeric file and product versions and five texts of
// its US-English (0409, code page 04b0) string table.
#include <windows.h>

#include <cstdint>
#include <string>

struct VersionRecord {
    WORD fileVersion[4] = {};    // major, minor, build, revision
    WORD productVersion[4] = {}; // the same for the product version
    std::string fileVersionText;
    std::string productVersionText;
    std::string companyName;
    std::string originalFilename;
    std::string productName;
};

class VersionInfo {
public:
    virtual ~VersionInfo() = default;

    // True when the version resource was read and its fixed part found. The path is used
    // with white space trimmed at both ends.
    bool Read(const std::string& file, VersionRecord& record);
    // True when name exists in the 040904b0 string table of block; the value is copied
    // into buffer, cut to size - 1 bytes and terminated (buffer cleared first).
    bool QueryString(const void* block, const char* name, char* buffer, size_t size);
    // most = major * 65536 + minor, least = build * 65536 + revision of the file version.
    bool GetVersionNumbers(const std::string& file, uint32_t& most, uint32_t& least);
    // The file version as "major.minor.build.revision", or empty.
    std::string GetVersionString(const std::string& file);
};
