#pragma once
#include <cstdint>
#include <string>

// The fixed version numbers and five version texts of a file's version resource.
struct CFileVersionRecord {
    static constexpr int kTextSize = 256;

    std::uint16_t fileVersion[4] = {};    // major, minor, build, revision
    std::uint16_t productVersion[4] = {}; // major, minor, build, revision
    char fileVersionText[kTextSize] = {};
    char productVersionText[kTextSize] = {};
    char companyName[kTextSize] = {};
    char originalFilename[kTextSize] = {};
    char productName[kTextSize] = {};
};

class CFileVersionReader {
public:
    virtual ~CFileVersionReader() = default;

    // False when the file is missing or has no version resource. The texts come from the
    // US English, Unicode string table only; a text it lacks stays empty.
    bool Read(const char* path, CFileVersionRecord& record);
    // A value of the US English, Unicode string table, cut to size - 1 characters.
    bool QueryString(const void* versionBlock, const char* name, char* out, unsigned size);
    // "major.minor.build.revision" of the product version; "" when it cannot be read.
    std::string GetProductVersionText(const char* path);
};
