#include "source/access/DriveStringProvider.h"

#include <cstring>

int CDriveStringProvider::driveMaskToRoots(std::uint32_t mask, char* buffer, unsigned& length) {
    if (buffer != nullptr)
        std::memset(buffer, 0, length);
    unsigned needed = 0;
    unsigned written = 0;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask & (1u << bit)) == 0)
            continue;
        needed += 4;
        if (buffer != nullptr && needed <= length) {
            char* entry = buffer + needed - 4;
            entry[0] = static_cast<char>('A' + bit);
            entry[1] = ':';
            entry[2] = '\\';
            entry[3] = 0;
            ++written;
        }
    }
    if (length < needed + 1) {
        length = needed + 1;
        return kTooSmall;
    }
    return written == 0 ? kNoDrive : kOk;
}
