/*
 * Binds each page command to the caller's 512-byte buffer and packs its page number and mode into
 * six little-endian parameter bytes. A reset repeats both steps, so one command object can serve
 * page after page.
 */
#include "source/hiddenarea/HACommands.h"

#include "source/commands/ByteOrder.h"

namespace {

// Page 0x0102 with mode 2 becomes 02 01 02 00 00 00; the write and protected commands pass mode 0.
void SetPageParams(CDeviceCommand& command, std::uint16_t page, std::uint32_t mode) {
    unsigned char params[6] = {};
    byteorder::PutLE16(params, page);
    byteorder::PutLE32(params + 2, mode);
    command.setParams(params, sizeof params);
}

} // namespace

CHAWritePageCmd::CHAWritePageCmd(unsigned char* buffer, std::uint16_t page)
    : CDeviceCommand(buffer, kHAPageSize, kCode, kDataOut, kNoLun) {
    SetPageParams(*this, page, 0);
}

void CHAWritePageCmd::reset(unsigned char* buffer, std::uint16_t page) {
    setExternalData(buffer, kHAPageSize);
    SetPageParams(*this, page, 0);
}

void CHAWritePageCmd::setPageType(std::uint32_t type) {
    setWord(0, type);
}

CHAReadPageCmd::CHAReadPageCmd(unsigned char* buffer, std::uint16_t page, std::uint32_t mode)
    : CDeviceCommand(buffer, kHAPageSize, kCode, kDataIn, kNoLun) {
    SetPageParams(*this, page, mode);
}

void CHAReadPageCmd::reset(unsigned char* buffer, std::uint16_t page, std::uint32_t mode) {
    setExternalData(buffer, kHAPageSize);
    SetPageParams(*this, page, mode);
}

CHAReadProtectedCmd::CHAReadProtectedCmd(unsigned char* buffer, std::uint16_t page)
    : CDeviceCommand(buffer, kHAPageSize, kCode, kDataIn, kNoLun) {
    // The sum is cut to 16 bits: page 65535 would be sent as 0.
    SetPageParams(*this, static_cast<std::uint16_t>(page + 1), 0);
}
