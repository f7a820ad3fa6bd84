/*
 * Lays a vendor command out as a fixed little-endian byte block and reads single fields back from
 * it. The constructor copies the command's fields once, leaving report count and channel byte at 0
 * for the setters to fill later. Data pointer, data length and the status-reply flag still come
 * from the command itself, so it must outlive the header.
 */
#include "source/hid/HIDCommandHeader.h"

#include "source/commands/DeviceCommand.h"

#include <cstring>

CHIDCommandHeader::CHIDCommandHeader(CDeviceCommand& command) : m_command(command) {
    std::uint16_t code = command.getCode();
    m_bytes[kCodeOffset] = static_cast<unsigned char>(code & 0xFF);
    m_bytes[kCodeOffset + 1] = static_cast<unsigned char>(code >> 8);
    writeWord(kLengthOffset, command.getDataLength());
    m_bytes[kDirectionOffset] = command.getDirection() != 0 ? 1 : 0;
    std::memcpy(m_bytes + kParamOffset, command.getParams(), CDeviceCommand::kParamCount);
    setSignature();
}

std::uint16_t CHIDCommandHeader::getCode() const {
    return static_cast<std::uint16_t>(m_bytes[kCodeOffset] | (m_bytes[kCodeOffset + 1] << 8));
}

// Works from the length stored in the header, and payloadSize must not be 0. With a payload of 64,
// a length of 100 gives 2 and a length of 128 gives 3.
void CHIDCommandHeader::setReportCount(std::uint32_t payloadSize) {
    writeWord(kCountOffset, readWord(kLengthOffset) / payloadSize + 1);
}

std::uint32_t CHIDCommandHeader::getReportCount() const {
    return readWord(kCountOffset);
}

void CHIDCommandHeader::setSignature() {
    std::memcpy(m_bytes + kSignatureOffset, kVendorSignature, sizeof kVendorSignature);
}

unsigned char* CHIDCommandHeader::getData() {
    return m_command.getData();
}

std::uint32_t CHIDCommandHeader::getDataLength() const {
    return m_command.getDataLength();
}

bool CHIDCommandHeader::noStatusReply() const {
    return m_command.noStatusReply() != 0;
}

std::uint32_t CHIDCommandHeader::readWord(std::uint32_t offset) const {
    return std::uint32_t(m_bytes[offset]) | std::uint32_t(m_bytes[offset + 1]) << 8 |
           std::uint32_t(m_bytes[offset + 2]) << 16 | std::uint32_t(m_bytes[offset + 3]) << 24;
}

// Lowest byte first, matching readWord: 0x00000204 is stored as 04 02 00 00.
void CHIDCommandHeader::writeWord(std::uint32_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        m_bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}
