#pragma once
#include <array>
#include <cstdint>

// Drive letters: bit n of a drive-letter set is the letter 'A' + n, up to Z.
constexpr unsigned kDriveLetterCount = 26;

constexpr char DriveLetter(unsigned index) {
    return static_cast<char>('A' + index);
}

// The root "X:\" of the drive letter, with its NUL.
constexpr std::array<char, 4> DriveRoot(char letter) {
    return {letter, ':', '\\', 0};
}

// The drive roots of a drive-letter set, packed: "A:\" and its NUL per letter in ascending
// order, then one further NUL. 0 written; 38 the buffer is too small (the needed length,
// with the final NUL, goes to length); 40 the set names no drive. A null buffer only asks
// for the length.
int PackDriveRoots(std::uint32_t mask, char* buffer, unsigned& length);

// Hands out the packed drive roots of a drive-letter set.
class CDriveStringProvider {
public:

    virtual ~CDriveStringProvider() = default;
    // PackDriveRoots.
    virtual int driveMaskToRoots(std::uint32_t mask, char* buffer, unsigned& length);
};
