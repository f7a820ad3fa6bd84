/*
 * Builds SCSI command blocks and pairs them with a data buffer that is owned or borrowed. The
 * vendor form wraps a device command: it borrows the buffer and copies the code and parameters
 * into its own block. Later changes to the device command's code, parameters or length therefore
 * do not reach the block, and its buffer must outlive the block's use.
 */
#include "source/commands/SCSICommand.h"

#include "source/commands/ByteOrder.h"
#include "source/commands/DeviceCommand.h"

#include <cstring>

CSCSICommand::CSCSICommand(std::uint32_t dataSize, std::uint32_t cdbLength, unsigned char opcode,
                           unsigned char dataIn, unsigned char lun)
    : CSCSICommand(nullptr, dataSize, cdbLength, opcode, dataIn, lun) {
    // The delegated constructor has already set length and capacity to dataSize; only the buffer
    // is still to be attached.
    if (dataSize > 0) {
        m_owned = std::make_unique<unsigned char[]>(dataSize);
        m_data = m_owned.get();
    }
}

// At least one byte is allocated even for cdbLength 0, so that storing the opcode stays in range.
CSCSICommand::CSCSICommand(unsigned char* data, std::uint32_t dataLength, std::uint32_t cdbLength,
                           unsigned char opcode, unsigned char dataIn, unsigned char lun)
    : m_cdbLength(cdbLength), m_cdb(std::make_unique<unsigned char[]>(cdbLength ? cdbLength : 1)),
      m_data(data), m_length(dataLength), m_capacity(dataLength), m_dataIn(dataIn), m_lun(lun) {
    m_cdb[0] = opcode;
}

CSCSICommand::~CSCSICommand() = default;

bool CSCSICommand::check() {
    return true;
}

bool CSCSICommand::setDataLength(std::uint32_t length) {
    if (length > m_capacity)
        return false;
    m_length = length;
    return true;
}

CVendorSCSICommand::CVendorSCSICommand(unsigned char* data, std::uint32_t dataLength,
                                       std::uint16_t code, unsigned char dataIn, unsigned char lun)
    : CSCSICommand(data, dataLength, kCdbLength, kOpcode, dataIn, lun) {
    setVendorCode(code);
    setSignature();
}

CVendorSCSICommand::CVendorSCSICommand(CDeviceCommand& command)
    : CVendorSCSICommand(command.getData(), command.getDataLength(), command.getCode(),
                         command.getDirection(), command.getLun()) {
    setParams(command.getParams(), CDeviceCommand::kParamCount);
}

// Code 0x1234 puts 0x34 in CDB byte 1 and 0x12 in byte 2.
void CVendorSCSICommand::setVendorCode(std::uint16_t code) {
    byteorder::PutLE16(getCdb() + 1, code);
}

bool CVendorSCSICommand::setParams(const unsigned char* bytes, std::uint32_t count) {
    if (count > kParamCount || (count > 0 && bytes == nullptr))
        return false;
    // Bytes beyond count keep their earlier values, unlike in CDeviceCommand::setParams, which
    // clears them first.
    if (count > 0)
        std::memcpy(getCdb() + kParamOffset, bytes, count);
    return true;
}

void CVendorSCSICommand::setSignature() {
    std::memcpy(getCdb() + kSignatureOffset, kVendorSignature, sizeof kVendorSignature);
}
