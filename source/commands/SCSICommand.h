#pragma once

#include <cstdint>
#include <memory>

class CDeviceCommand;

// One SCSI command descriptor block (CDB) with its data phase, run by a SCSI executor.
class CSCSICommand {
public:
    static constexpr unsigned char kNoLun = 255;

    // A zeroed data buffer of the size, owned (none for 0); a zeroed CDB with the opcode.
    CSCSICommand(std::uint32_t dataSize, std::uint32_t cdbLength, unsigned char opcode,
                 unsigned char dataIn, unsigned char lun);
    // Over the caller's data buffer, which the command never frees.
    CSCSICommand(unsigned char* data, std::uint32_t dataLength, std::uint32_t cdbLength,
                 unsigned char opcode, unsigned char dataIn, unsigned char lun);
    virtual ~CSCSICommand();

    CSCSICommand(const CSCSICommand&) = delete;
    CSCSICommand& operator=(const CSCSICommand&) = delete;

    // Run by the executor after a successful execution.
    virtual bool check();

    void setOpcode(unsigned char opcode) { m_cdb[0] = opcode; }
    unsigned char* getCdb() { return m_cdb.get(); }
    const unsigned char* getCdb() const { return m_cdb.get(); }
    std::uint32_t getCdbLength() const { return m_cdbLength; }

    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    std::uint32_t getDataLength() const { return m_length; }
    std::uint32_t getCapacity() const { return m_capacity; }
    // Refuses (false, nothing changes) a length above the capacity.
    bool setDataLength(std::uint32_t length);

    bool isDataIn() const { return m_dataIn != 0; }
    unsigned char getLun() const { return m_lun; }

private:
    std::uint32_t m_cdbLength;
    std::unique_ptr<unsigned char[]> m_cdb;
    std::unique_ptr<unsigned char[]> m_owned;
    unsigned char* m_data;
    std::uint32_t m_length;
    std::uint32_t m_capacity;
    unsigned char m_dataIn;
    unsigned char m_lun;
};

// The 14-byte vendor command block in which a vendor command travels over SCSI:
// 0xFF, the code low byte first, the 7 parameter bytes, the signature "VODO".
class CVendorSCSICommand : public CSCSICommand {
public:
    static constexpr unsigned char kOpcode = 0xFF;
    static constexpr std::uint32_t kCdbLength = 14;
    static constexpr std::uint32_t kParamOffset = 3;
    static constexpr std::uint32_t kParamCount = 7;
    static constexpr std::uint32_t kSignatureOffset = 10;

    // Over the vendor command's data buffer; not owned.
    CVendorSCSICommand(unsigned char* data, std::uint32_t dataLength, std::uint16_t code,
                       unsigned char dataIn, unsigned char lun);
    // The block for a vendor command: its buffer, length, direction, unit, code and
    // parameter bytes.
    explicit CVendorSCSICommand(CDeviceCommand& command);

    void setVendorCode(std::uint16_t code);
    // Copies count bytes to CDB byte 3. More than 7 bytes, or none to copy from, are
    // refused: false and the block stays as it was.
    bool setParams(const unsigned char* bytes, std::uint32_t count);
    void setSignature();
};
