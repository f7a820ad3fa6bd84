/*
 * Fakes that answer device commands and volume queries from tables a test fills in beforehand.
 * Requests are recorded before the lookup, so a call that fails still shows in the recorded lists.
 * Executor and Transport hand out their bytes through CopyReply. The remaining code builds reply
 * buffers and a descriptor backed by a temporary file.
 */
#include "tests/registry/Fakes.h"

#include "source/access/OSPlatform.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace fakes {

namespace {

// A reply longer than the buffer is cut and a shorter one leaves the rest untouched: 8 bytes into
// a buffer of 4 copy 4.
std::size_t CopyReply(const Reply& reply, unsigned char* data, std::uint32_t length) {
    std::size_t count = std::min<std::size_t>(reply.bytes.size(), length);
    if (data && count)
        std::memcpy(data, reply.bytes.data(), count);
    return count;
}


} // namespace

bool Executor::Exec(HANDLE, const unsigned char* cdb, std::uint32_t, unsigned char* data,
                    std::uint32_t dataLength, unsigned char, unsigned char) {
    opcodes.push_back(cdb[0]);
    lengths.push_back(dataLength);
    auto found = replies.find(cdb[0]);
    if (found == replies.end() || found->second.empty())
        return false;
    std::size_t& used = m_used[cdb[0]];
    // The index stops at the last reply: with two replies, successive calls take 0, 1, 1. An empty
    // list was refused above, so size() - 1 cannot wrap.
    const Reply& reply = found->second[std::min(used, found->second.size() - 1)];
    ++used;
    CopyReply(reply, data, dataLength);
    return reply.ok;
}

bool Transport::exec(CDeviceHandle&, CDeviceCommand& command) {
    codes.push_back(command.getCode());
    auto found = replies.find(command.getCode());
    if (found == replies.end())
        return false;
    CopyReply(found->second, command.getData(), command.getDataLength());
    return found->second.ok;
}

bool VolumeQueries::VolumeSerial(const char* root, DWORD& value) {
    volumeRoots.push_back(root);
    if (failuresBeforeSerial > 0) {
        --failuresBeforeSerial;
        return false;
    }
    value = serial;
    return true;
}

bool VolumeQueries::ReadStart(const char* path, std::string& content, DWORD size) {
    filePaths.push_back(path);
    auto found = files.find(path);
    if (found == files.end())
        return false;
    content = found->second.substr(0, size);
    return true;
}


OpenableDevice::OpenableDevice(const char* firmware) {
    static std::atomic<int> count{0};
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    m_path = std::string(folder) + "tessary-registry-" + std::to_string(GetCurrentProcessId()) +
             "-" + std::to_string(++count);
    HANDLE file = CreateFileA(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The file was opened without sharing, so it must be closed before descriptor's path can be
    // opened again.
    CloseHandle(file);
    bool me = COSPlatform::Instance()->GetType() == COSPlatform::kWindowsMe;
    descriptor.SetPath(me ? "000001" : m_path.c_str(), DeviceKind::kDevice, -1);
    descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
}

OpenableDevice::~OpenableDevice() {
    DeleteFileA(m_path.c_str());
}

void PutWord(std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value) {
    // Grows the buffer but never shrinks it, and the gap is zero: offset 4 in an empty buffer
    // gives 8 bytes.
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

void PutText(std::vector<unsigned char>& bytes, std::size_t offset, const std::string& text) {
    if (bytes.size() < offset + text.size())
        bytes.resize(offset + text.size());
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

} // namespace fakes
