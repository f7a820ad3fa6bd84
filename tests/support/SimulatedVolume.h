#pragma once
// What the seam's round-trip tests share: the vendor command block and the files the
// simulated volumes carry.
#include "platform/Device.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simulated_volume {

// The 14-byte vendor command block for the command code, signed as the device expects.
inline std::vector<std::uint8_t> VendorCdb(std::uint16_t code) {
    std::vector<std::uint8_t> cdb(14, 0);
    cdb[0] = 0xFF;
    cdb[1] = std::uint8_t(code);
    cdb[2] = std::uint8_t(code >> 8);
    std::memcpy(&cdb[10], "VODO", 4);
    return cdb;
}

// The text of the "serial" file at a volume's root ("X:\"), at most 64 bytes; empty when
// the file cannot be opened or read.
inline std::string SerialFileText(const std::string& root) {
    HANDLE file = platform::CreateFileA((root + "serial").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "";
    char text[64] = {};
    DWORD got = 0;
    const bool read = platform::ReadFile(file, text, sizeof text, &got, nullptr);
    platform::CloseHandle(file);
    return read ? std::string(text, got) : "";
}

} // namespace simulated_volume
