#pragma once
#include <windows.h>

#include <string>

// What the volume validators ask of a drive, through the seam.
class CVolumeQueries {
public:
    virtual ~CVolumeQueries() = default;
    // GetVolumeInformationA on the root; false when it fails.
    virtual bool VolumeSerial(const char* root, DWORD& serial);
    // Up to size bytes of the file from its start; false when it cannot be opened or read.
    virtual bool ReadStart(const char* path, std::string& content, DWORD size);

    // The seam's queries.
    static CVolumeQueries& System();
};
