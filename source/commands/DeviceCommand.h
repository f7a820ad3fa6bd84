#pragma once

#include <cstdint>
#include <memory>

// The tag that every vendor command carries, in the SCSI command block and the HID header.
inline constexpr unsigned char kVendorSignature[4] = {0x56, 0x4F, 0x44, 0x4F}; // "VODO"

// One vendor command, independent of how it travels: a 16-bit code, seven parameter bytes
// and an optional data phase in one direction.
class CDeviceCommand {
public:
    static constexpr std::uint32_t kParamCount = 7;
    static constexpr unsigned char kDataOut = 0; // host to device, or no data
    static constexpr unsigned char kDataIn = 1;  // device to host
    static constexpr unsigned char kNoLun = 255;

    // A zeroed buffer of the capacity, owned by the command (none for capacity 0).
    CDeviceCommand(std::uint32_t capacity, std::uint16_t code, unsigned char direction,
                   unsigned char lun);
    // Over the caller's buffer, which the command never frees.
    CDeviceCommand(unsigned char* buffer, std::uint32_t size, std::uint16_t code,
                   unsigned char direction, unsigned char lun);
    virtual ~CDeviceCommand();

    CDeviceCommand(const CDeviceCommand&) = delete;
    CDeviceCommand& operator=(const CDeviceCommand&) = delete;

    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    std::uint32_t getDataLength() const { return m_length; }
    std::uint32_t getCapacity() const { return m_capacity; }
    // Refuses (false, nothing changes) a length above the capacity.
    bool setDataLength(std::uint32_t length);

    std::uint16_t getCode() const { return m_code; }
    void setCode(std::uint16_t code) { m_code = code; }
    unsigned char getDirection() const { return m_direction; }
    void setDirection(unsigned char direction) { m_direction = direction; }

    const unsigned char* getParams() const { return m_params; }
    // Clears the parameter bytes and copies count bytes to their start. More than
    // kParamCount bytes, or none to copy from, are refused: false and nothing changes.
    bool setParams(const unsigned char* bytes, std::uint32_t count);

    // Frees an owned buffer and works over the caller's buffer of the given length from now
    // on; the capacity becomes that length, so no later length can run past the buffer.
    void setExternalData(unsigned char* buffer, std::uint32_t length);

    unsigned char noStatusReply() const { return m_noStatusReply; }
    void setNoStatusReply(unsigned char value) { m_noStatusReply = value; }
    unsigned char getLun() const { return m_lun; }

protected:
    // Word n is the little-endian 32-bit value at byte 4n; 0 when outside the buffer.
    std::uint32_t word(std::uint32_t n) const;
    void setWord(std::uint32_t n, std::uint32_t value);
    // Byte i of the buffer; 0 when outside it.
    unsigned char byteAt(std::uint32_t i) const;
    // Copies count bytes to the buffer at offset, cut at the end of the buffer; a null
    // source leaves the bytes as they are.
    void copyIn(std::uint32_t offset, const unsigned char* source, std::uint32_t count);

private:
    std::uint16_t m_code;
    std::unique_ptr<unsigned char[]> m_owned;
    unsigned char* m_data;
    std::uint32_t m_length;
    std::uint32_t m_capacity;
    unsigned char m_direction;
    unsigned char m_params[kParamCount] = {};
    unsigned char m_noStatusReply = 0;
    unsigned char m_lun;
};
