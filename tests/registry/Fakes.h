#pragma once

#include "tests/support/LogCapture.h"
#include "source/access/CommandTransport.h"
#include "source/commands/DeviceCommand.h"
#include "source/access/DeviceDescriptor.h"
#include "source/base/Logger.h"
#include "source/access/SCSIExec.h"
#include "source/access/SectorAccess.h"
#include "source/accessmode/VolumeQueries.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fakes {

// A reply the fake device gives: its bytes (copied into the command's buffer) and whether
// the command succeeds.
struct Reply {
    std::vector<unsigned char> bytes;
    bool ok = true;
};

// Replays device replies to SCSI commands by opcode; an opcode without a reply fails.
class Executor : public CSCSIExec {
public:
    bool Exec(HANDLE device, const unsigned char* cdb, std::uint32_t cdbLength, unsigned char* data,
              std::uint32_t dataLength, unsigned char dataIn, unsigned char lun) override;

    std::map<unsigned char, std::vector<Reply>> replies; // used in turn, the last one repeats
    std::vector<unsigned char> opcodes;                  // as received
    std::vector<std::uint32_t> lengths;

private:
    std::map<unsigned char, std::size_t> m_used;
};

// Replays device replies to vendor commands by code; a code without a reply fails.
class Transport : public CCommandTransport {
public:
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override;

    std::map<std::uint16_t, Reply> replies;
    std::vector<std::uint16_t> codes;
};

// Replays volume serial numbers and file contents.
class VolumeQueries : public CVolumeQueries {
public:
    bool VolumeSerial(const char* root, DWORD& serial) override;
    bool ReadStart(const char* path, std::string& content, DWORD size) override;

    int failuresBeforeSerial = 0;
    DWORD serial = 0;
    std::map<std::string, std::string> files;
    std::vector<std::string> volumeRoots; // as asked
    std::vector<std::string> filePaths;
};

// Answers the capacity in kilobytes.
class SectorAccess : public CNullSectorAccess {
public:
    std::uint32_t capacityKB(CDeviceHandle&) override {
        ++calls;
        return kilobytes;
    }
    std::uint32_t kilobytes = 0;
    int calls = 0;
};

using testsupport::LogCapture;

// A descriptor whose kind-0 path opens on this system: a file of this process (on Windows
// Me an adapter address).
class OpenableDevice {
public:
    explicit OpenableDevice(const char* firmware = "4.70");
    ~OpenableDevice();
    OpenableDevice(const OpenableDevice&) = delete;
    OpenableDevice& operator=(const OpenableDevice&) = delete;
    CDeviceDescriptor descriptor;

private:
    std::string m_path;
};

// A word of a reply buffer, little-endian.
void PutWord(std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value);
void PutText(std::vector<unsigned char>& bytes, std::size_t offset, const std::string& text);

} // namespace fakes
