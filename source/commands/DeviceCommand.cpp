/*
 * Holds a vendor command's code, parameters and data buffer, and gives derived classes bounded
 * access to that buffer. The buffer is either owned through m_owned or borrowed, and m_data points
 * to it in both cases. Bounds checks use the capacity, while the data length is a separate value
 * that may be set lower.
 */
#include "source/commands/DeviceCommand.h"

#include "source/commands/ByteOrder.h"

#include <algorithm>
#include <cstring>

// m_data takes its pointer from m_owned, so m_owned must stay declared before it in the class.
CDeviceCommand::CDeviceCommand(std::uint32_t capacity, std::uint16_t code, unsigned char direction,
                               unsigned char lun)
    : m_code(code), m_owned(capacity ? std::make_unique<unsigned char[]>(capacity) : nullptr),
      m_data(m_owned.get()), m_length(capacity), m_capacity(capacity), m_direction(direction),
      m_lun(lun) {}

CDeviceCommand::CDeviceCommand(unsigned char* buffer, std::uint32_t size, std::uint16_t code,
                               unsigned char direction, unsigned char lun)
    : m_code(code), m_data(buffer), m_length(size), m_capacity(size), m_direction(direction),
      m_lun(lun) {}

CDeviceCommand::~CDeviceCommand() = default;

bool CDeviceCommand::setDataLength(std::uint32_t length) {
    if (length > m_capacity)
        return false;
    m_length = length;
    return true;
}

bool CDeviceCommand::setParams(const unsigned char* bytes, std::uint32_t count) {
    if (count > kParamCount || (count > 0 && bytes == nullptr))
        return false;
    std::memset(m_params, 0, sizeof m_params);
    if (count > 0)
        std::memcpy(m_params, bytes, count);
    return true;
}

// Pointers obtained earlier into an owned buffer dangle after this, so the new buffer must not lie
// inside the old one.
void CDeviceCommand::setExternalData(unsigned char* buffer, std::uint32_t length) {
    m_owned.reset();
    m_data = buffer;
    m_length = length;
    m_capacity = length;
}

// Comparing n with the word count keeps 4 * n from wrapping. A capacity of 10 gives words 0 and 1;
// bytes 8 and 9 belong to no whole word.
std::uint32_t CDeviceCommand::word(std::uint32_t n) const {
    if (m_data == nullptr || n >= m_capacity / 4)
        return 0;
    return byteorder::GetLE32(m_data + 4 * n);
}

void CDeviceCommand::setWord(std::uint32_t n, std::uint32_t value) {
    if (m_data != nullptr && n < m_capacity / 4)
        byteorder::PutLE32(m_data + 4 * n, value);
}

unsigned char CDeviceCommand::byteAt(std::uint32_t i) const {
    return m_data != nullptr && i < m_capacity ? m_data[i] : 0;
}

void CDeviceCommand::copyIn(std::uint32_t offset, const unsigned char* source,
                            std::uint32_t count) {
    // Rejecting the offset first keeps the subtraction below from wrapping. With capacity 16,
    // offset 12 and count 8, four bytes are copied.
    if (m_data == nullptr || source == nullptr || offset >= m_capacity)
        return;
    std::memcpy(m_data + offset, source, std::min(count, m_capacity - offset));
}
