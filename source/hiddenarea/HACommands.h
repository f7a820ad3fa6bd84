#pragma once
// The three hidden-area page commands, each over a 512-byte buffer of the caller.
#include "source/commands/DeviceCommand.h"

#include <cstdint>

inline constexpr std::uint32_t kHAPageSize = 512;
inline constexpr std::uint32_t kHAPayloadSize = 508;

// 0x130: writes a page. Parameter bytes 0-1: the page number.
class CHAWritePageCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x130;
    CHAWritePageCmd(unsigned char* buffer, std::uint16_t page);
    void reset(unsigned char* buffer, std::uint16_t page);
    // Stores the page type into the first four bytes of the buffer.
    void setPageType(std::uint32_t type);
};

// 0x131: reads a page. Parameter bytes 0-1: the page number; 2-5: the page type expected.
class CHAReadPageCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x131;
    CHAReadPageCmd(unsigned char* buffer, std::uint16_t page, std::uint32_t mode);
    void reset(unsigned char* buffer, std::uint16_t page, std::uint32_t mode);
};

// 0x132: reads the protected record of a page; the parameter is the page number plus 1.
class CHAReadProtectedCmd : public CDeviceCommand {
public:
    static constexpr std::uint16_t kCode = 0x132;
    CHAReadProtectedCmd(unsigned char* buffer, std::uint16_t page);
};
