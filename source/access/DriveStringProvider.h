#pragma once
#include <cstdint>

// Turns a drive-letter set into a packed list of drive roots: "A:\" and its NUL per letter,
// in ascending order, then one further NUL.
class CDriveStringProvider {
public:
    static constexpr int kOk = 0;
    static constexpr int kTooSmall = 38;
    static constexpr int kNoDrive = 40;

    virtual ~CDriveStringProvider() = default;
    // 0 written; 38 the buffer is too small (the needed length, with the final NUL, goes to
    // length); 40 the set names no drive.
    virtual int driveMaskToRoots(std::uint32_t mask, char* buffer, unsigned& length);
};
