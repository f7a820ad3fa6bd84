#include "source/access/DriveStringProvider.h"

#include "source/base/ResultCodes.h"
#include <cstring>

int PackDriveRoots(std::uint32_t mask, char* buffer, unsigned& length) {
    if (buffer != nullptr)
        std::memset(buffer, 0, length);
    constexpr unsigned kEntrySize = DriveRoot('A').size();
    unsigned needed = 0;
    unsigned written = 0;
    for (unsigned bit = 0; bit < kDriveLetterCount; ++bit) {
        if ((mask & (1u << bit)) == 0)
            continue;
        needed += kEntrySize;
        if (buffer != nullptr && needed <= length) {
            std::memcpy(buffer + needed - kEntrySize, DriveRoot(DriveLetter(bit)).data(),
                        kEntrySize);
            ++written;
        }
    }
    if (length < needed + 1) {
        length = needed + 1;
        return result::kBufferTooSmall;
    }
    return written == 0 ? result::kNoDriveLetter : result::kOk;
}

int CDriveStringProvider::driveMaskToRoots(std::uint32_t mask, char* buffer, unsigned& length) {
    return PackDriveRoots(mask, buffer, length);
}
