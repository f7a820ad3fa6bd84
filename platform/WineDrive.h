#pragma once
// A simulated FAT volume shown as a real Wine drive, for the calls that do not pass the seam
// (CopyFileA, IPersistFile::Save, ShellExecute): the mount manager maps the letter to a Unix
// folder, and mtools keep that folder in step with the volume in the image.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::winedrive {

// The volume of an image: the image file and the byte offset of its FAT partition.
struct Volume {
    std::string image;  // Windows path of the area's image
    std::string folder; // Windows path of the folder that holds the drive's files
    uint32_t serial = 0; // the FAT volume's serial when the drive was made
};

// Fills the folder with the volume's files and attributes and, when the volume has a FAT
// file system, maps the letter to it as a removable drive; notes the volume's serial. A
// volume without one has no usable drive (the letter stays unmapped), so a file saved to it
// fails. False when the drive could not be made.
bool Present(char letter, Volume& volume);
// Empties the folder and fills it with the volume's files and attributes (none without a
// FAT volume), and notes the volume's serial.
bool Fill(Volume& volume);
// Maps the letter to the folder as a removable drive (and notes it as the letter's holder).
bool Map(char letter, const std::string& folder);
// Removes the folder's drive from the letter, unless another folder's drive holds it now.
bool Unmap(char letter, const std::string& folder);
// Writes the folder's files and attributes back into the volume, in place of what it held.
bool WriteBack(const Volume& volume);
// Writes back, then unmaps the letter (the folder stays, for a look after the fact). A
// volume formatted since the drive was made (another serial, or none) keeps its own files:
// the folder's are older than the format. A drive made without a FAT volume (serial 0) was
// never mapped.
bool Withdraw(char letter, const Volume& volume);

// The serial of the FAT volume in the image's first partition, or 0 without one.
uint32_t VolumeSerial(const std::string& image);

// Wine's Unix name of a Windows path, or empty.
std::string UnixName(const std::string& path);
// Runs a shell script as a Unix process (mtools and the like) with its arguments ($1...)
// and waits for it; true when it exits with 0. Its standard output goes to output. An
// argument (or the script) holding a backslash, or an empty argument, is refused.
bool RunUnix(const std::string& script, const std::vector<std::string>& args,
             std::string* output = nullptr);

} // namespace platform::winedrive
