#pragma once
#include <cstdint>

class CDeviceCommand;

// The 23 bytes that announce a vendor command over HID: code, transfer length, report
// count, "VODO", direction, channel byte and the seven parameter bytes (little-endian).
class CHIDCommandHeader {
public:
    static constexpr std::uint32_t kSize = 23;
    static constexpr std::uint32_t kCodeOffset = 0;
    static constexpr std::uint32_t kLengthOffset = 2;
    static constexpr std::uint32_t kCountOffset = 6;
    static constexpr std::uint32_t kSignatureOffset = 10;
    static constexpr std::uint32_t kDirectionOffset = 14;
    static constexpr std::uint32_t kChannelOffset = 15;
    static constexpr std::uint32_t kParamOffset = 16;

    // Copies code, length, direction and parameters of the command; report count 0.
    explicit CHIDCommandHeader(CDeviceCommand& command);
    virtual ~CHIDCommandHeader() = default;
    CHIDCommandHeader(const CHIDCommandHeader&) = delete;
    CHIDCommandHeader& operator=(const CHIDCommandHeader&) = delete;

    std::uint16_t getCode() const;
    void setChannelByte(unsigned char value) { m_bytes[kChannelOffset] = value; }
    // length / payloadSize + 1.
    void setReportCount(std::uint32_t payloadSize);
    std::uint32_t getReportCount() const;
    std::uint32_t size() const { return kSize; }
    bool isDataIn() const { return m_bytes[kDirectionOffset] == 1; }
    void setSignature();

    unsigned char* getData();
    std::uint32_t getDataLength() const;
    bool noStatusReply() const;

    const unsigned char* bytes() const { return m_bytes; }

private:
    std::uint32_t readWord(std::uint32_t offset) const;
    void writeWord(std::uint32_t offset, std::uint32_t value);

    unsigned char m_bytes[kSize] = {};
    CDeviceCommand& m_command;
};
