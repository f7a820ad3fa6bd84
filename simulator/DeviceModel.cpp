#include "simulator/DeviceModel.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "simulator/BigNumber.h"
#include "simulator/Password.h"
#include "simulator/Session.h"
#include "simulator/VolumeFormat.h"

namespace simulator {
namespace {

// Sense of the failures (the host reads only the key).
constexpr uint8_t kIllegal = 5, kNotReady = 2, kAttention = 6;
constexpr uint8_t kBadField = 0x24, kBadLba = 0x21, kRefused = 0x26, kNoMedium = 0x3A;

void CopyText(uint8_t* at, const std::string& text, size_t width) {
    std::memset(at, ' ', width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

bool IsZero(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

} // namespace

// The standard commands the device knows, with the CDB length each needs.
struct DeviceModel::StandardCommand {
    uint8_t opcode;
    uint32_t cdbLength;
    void (DeviceModel::*run)(const Request&, Reply&);
};

const DeviceModel::StandardCommand DeviceModel::kStandard[] = {
    {0x12, 6, &DeviceModel::Inquiry},      {0xA3, 12, &DeviceModel::ReportIdentifier},
    {0x03, 6, &DeviceModel::RequestSense}, {0x28, 10, &DeviceModel::Read},
    {0x2A, 10, &DeviceModel::Write},       {0x25, 10, &DeviceModel::ReadCapacity},
    {0x5A, 10, &DeviceModel::ModeSense},   {0xFF, 14, &DeviceModel::Vendor}};

void DeviceModel::Execute(const Request& r, Reply& out) {
    out = Reply();
    if (r.cdb.empty())
        return out.Fail(kIllegal, kBadField);
    const StandardCommand* known = nullptr;
    for (const StandardCommand& s : kStandard) {
        if (s.opcode == r.cdb[0])
            known = &s;
    }
    if (!known || r.cdb.size() < known->cdbLength)
        return out.Fail(kIllegal, kBadField);
    if (r.cdb[0] != 0x03 && now_ < state_.notReadyUntil)
        return out.Fail(kNotReady, 0x04, 0x01);
    if (r.direction == Direction::Out && r.dataOut.size() < r.length) {
        return out.Fail(kIllegal, kBadField);
    }
    (this->*known->run)(r, out);
}

void DeviceModel::Read(const Request& r, Reply& out) {
    Transfer(r, out, false);
}
void DeviceModel::Write(const Request& r, Reply& out) {
    Transfer(r, out, true);
}

void DeviceModel::Answer(const Request& r, Bytes data, Reply& out) {
    data.resize(std::min<size_t>(data.size(), r.length));
    out.dataIn = std::move(data);
}

// An "in" command whose reply the host limits by an allocation length in the CDB.
static bool InLengthOk(const Request& r, uint32_t allocation, bool strict) {
    if (r.length == 0)
        return true;
    if (r.direction != Direction::In)
        return !strict;
    return !strict || r.length <= allocation;
}

void DeviceModel::Inquiry(const Request& r, Reply& out) {
    uint32_t allocation = r.cdb[4];
    if ((r.cdb[1] & 1) || !InLengthOk(r, allocation, config_.strict)) {
        return out.Fail(kIllegal, kBadField);
    }
    Bytes data(96, 0);
    data[0] = config_.inquiryType >= 0 ? uint8_t(config_.inquiryType) : r.peripheralType;
    data[1] = 0x80, data[2] = 2, data[3] = 2, data[4] = 91;
    CopyText(&data[8], config_.vendor, 8);
    CopyText(&data[16], config_.product, 16);
    std::string fw = config_.FirmwareText();
    std::memcpy(&data[32], fw.data(), std::min<size_t>(fw.size(), 5));
    data.resize(std::min<uint32_t>(96, allocation));
    Answer(r, std::move(data), out);
}

void DeviceModel::ReportIdentifier(const Request& r, Reply& out) {
    uint32_t allocation = Be32(&r.cdb[6]);
    if ((r.cdb[1] & 0x1F) != 5 || !InLengthOk(r, allocation, config_.strict)) {
        return out.Fail(kIllegal, kBadField);
    }
    Firmware v = config_.Version();
    const bool is401 = !(v < Firmware("4.01")) && !(Firmware("4.01") < v);
    uint32_t full = ((v.AtLeast("2.7") && v.Below("2.8")) || is401) ? 40
                    : (v.AtLeast("3.0") && v.Below("4.3"))          ? 46
                                                                    : 47;
    Bytes data(47, 0);
    PutBe32(&data[0], full - 4);
    std::string maker =
        config_.makerLong.size() == 9 ? config_.makerLong : config_.makerShort + "    ";
    CopyText(&data[4], maker, 9);
    CopyText(&data[14], config_.family, 9);
    CopyText(&data[24], config_.serial, 16);
    if (config_.identifierVersion && full > 41) {
        // The text runs from byte 41 to the end of the reply: 47 bytes end it with a NUL,
        // 46 bytes hold the letter without one.
        std::string fw = config_.FirmwareText();
        std::memcpy(&data[41], fw.data(), std::min<size_t>(fw.size(), full - 41));
    }
    data.resize(std::min(full, allocation));
    Answer(r, std::move(data), out);
}

void DeviceModel::RequestSense(const Request& r, Reply& out) {
    if (!InLengthOk(r, r.cdb[4], config_.strict))
        return out.Fail(kIllegal, kBadField);
    Bytes sense;
    if (now_ < state_.notReadyUntil) {
        sense = SenseBytes(kNotReady, 0x04, 0x01);
    } else if (state_.senseKey) {
        sense = SenseBytes(state_.senseKey, state_.senseCode, state_.senseQualifier);
        state_.senseKey = state_.senseCode = state_.senseQualifier = 0;
    } else if (state_.attentionLeft) {
        --state_.attentionLeft;
        sense = SenseBytes(kAttention, 0x28, 0);
    } else {
        sense = SenseBytes(0, 0, 0);
    }
    sense.resize(std::min<size_t>(18, r.cdb[4]));
    Answer(r, std::move(sense), out);
}

void DeviceModel::Transfer(const Request& r, Reply& out, bool write) {
    uint32_t lba = Be32(&r.cdb[2]);
    uint32_t count = Be16(&r.cdb[7]);
    uint32_t bytes = count * 512;
    Direction wanted = write ? Direction::Out : Direction::In;
    if (r.length != bytes || (bytes && r.direction != wanted)) {
        if (config_.strict || r.length < bytes || (bytes && r.direction != wanted)) {
            return out.Fail(kIllegal, kBadField);
        }
    }
    uint32_t sectors = state_.VisibleSectors(config_);
    if (sectors == 0)
        return out.Fail(kNotReady, kNoMedium);
    if (uint64_t(lba) + count > sectors)
        return out.Fail(kIllegal, kBadLba);
    if (count == 0)
        return;
    if (write) {
        if (!Visible().Write(lba, count, r.dataOut.data()))
            return out.Fail(3, 0x0C, 0);
    } else {
        Bytes data(bytes);
        if (!Visible().Read(lba, count, data.data()))
            return out.Fail(3, 0x11, 0);
        Answer(r, std::move(data), out);
    }
}

void DeviceModel::ReadCapacity(const Request& r, Reply& out) {
    if (!InLengthOk(r, 8, config_.strict) || (config_.strict && r.length && r.length != 8)) {
        return out.Fail(kIllegal, kBadField);
    }
    uint32_t sectors = state_.VisibleSectors(config_);
    if (sectors == 0)
        return out.Fail(kNotReady, kNoMedium);
    Bytes data(8, 0);
    PutBe32(&data[0], sectors - 1);
    PutBe32(&data[4], 512);
    Answer(r, std::move(data), out);
}

void DeviceModel::ModeSense(const Request& r, Reply& out) {
    uint32_t allocation = Be16(&r.cdb[7]);
    if ((r.cdb[2] & 0x3F) != 5 || !InLengthOk(r, allocation, config_.strict)) {
        return out.Fail(kIllegal, kBadField);
    }
    uint32_t sectors = state_.VisibleSectors(config_);
    if (sectors == 0)
        return out.Fail(kNotReady, kNoMedium);
    Bytes data(38, 0);
    PutBe16(&data[0], 36);
    data[8] = 5;
    data[9] = 0x1E;
    uint32_t heads = kHeads, track = kSectorsPerTrack;
    uint32_t cylinders = std::min<uint32_t>(sectors / (kHeads * kSectorsPerTrack), 65535);
    if (config_.geometry == "zeros")
        heads = track = cylinders = 0;
    if (config_.geometry == "odd")
        heads = 80, track = 70, cylinders = 2000;
    if (config_.geometry == "fewheads")
        heads = 2, track = 100, cylinders = std::min<uint32_t>(sectors / 200, 65535);
    data[12] = uint8_t(heads);
    data[13] = uint8_t(track);
    PutBe16(&data[14], 512);
    PutBe16(&data[16], uint16_t(cylinders));
    data.resize(std::min<uint32_t>(38, allocation));
    Answer(r, std::move(data), out);
}

// The vendor commands: code, direction, data length (firmware 4.3 and later, and below),
// and the handler.
struct DeviceModel::VendorCommand {
    uint16_t code;
    Direction direction;
    uint32_t length;
    uint32_t lengthBelow43;
    void (DeviceModel::*run)(const Request&, const Bytes&, Reply&);
};

const DeviceModel::VendorCommand DeviceModel::kVendor[] = {
    {0x0007, Direction::In, 4, 4, &DeviceModel::FirmwareVersion},
    {0x0040, Direction::In, 20, 20, &DeviceModel::DepositStatus},
    {0x0041, Direction::Out, 32, 20, &DeviceModel::Configure},
    {0x0042, Direction::Out, 16, 16, &DeviceModel::SwitchSide},
    {0x0043, Direction::None, 0, 0, &DeviceModel::Refresh},
    {0x0048, Direction::Out, 12, 12, &DeviceModel::DetachAttach},
    {0x004A, Direction::In, 16, 16, &DeviceModel::LockStatus},
    {0x004B, Direction::Out, 48, 40, &DeviceModel::ChangePassword},
    {0x0100, Direction::In, 40, 40, &DeviceModel::DeviceInfo},
    {0x0101, Direction::In, 64, 64, &DeviceModel::SessionStep},
    {0x0102, Direction::Out, 64, 64, &DeviceModel::SessionStep},
    {0x0103, Direction::Out, 64, 64, &DeviceModel::SessionStep},
    {0x0104, Direction::In, 64, 64, &DeviceModel::SessionStep},
    {0x0105, Direction::In, 64, 64, &DeviceModel::SessionStep},
    {0x0106, Direction::Out, 64, 64, &DeviceModel::SessionStep},
    {0x0107, Direction::Out, 64, 64, &DeviceModel::SessionStep},
    {0x0108, Direction::In, 64, 64, &DeviceModel::SessionStep},
    {0x0109, Direction::None, 0, 0, &DeviceModel::SessionStep},
    {0x0130, Direction::Out, 512, 512, &DeviceModel::WritePage},
    {0x0131, Direction::In, 512, 512, &DeviceModel::ReadPage},
    {0x0132, Direction::In, 512, 512, &DeviceModel::ReadProtected},
    {0x0305, Direction::In, 512, 512, &DeviceModel::ReadSector},
    {0x0306, Direction::Out, 8, 8, &DeviceModel::SwapToDisk},
    {0x0352, Direction::None, 0, 0, &DeviceModel::SessionStep},
    {0x0360, Direction::In, 32, 32, &DeviceModel::Capabilities}};

void DeviceModel::Vendor(const Request& r, Reply& out) {
    if (std::memcmp(&r.cdb[10], "VODO", 4) != 0)
        return out.Fail(kIllegal, kBadField);
    const uint16_t code = uint16_t(r.cdb[1] | r.cdb[2] << 8);
    const VendorCommand* command = nullptr;
    for (const VendorCommand& v : kVendor) {
        if (v.code == code)
            command = &v;
    }
    if (!command)
        return out.Fail(kIllegal, kBadField);
    const bool modern = config_.Version().AtLeast("4.3");
    const uint32_t length = modern ? command->length : command->lengthBelow43;
    const bool directionOk = length == 0 || r.length == 0 || r.direction == command->direction;
    if (!directionOk || (config_.strict && r.length != length)) {
        return out.Fail(kIllegal, kBadField);
    }
    // The command's own data: what the host sent, zero-padded to the command's size.
    Bytes data(std::max<uint32_t>(length, 512), 0);
    if (command->direction == Direction::Out) {
        std::memcpy(data.data(), r.dataOut.data(), std::min<size_t>(r.length, length));
    }
    const bool protectedCommand = code == 0x41 || code == 0x42 || code == 0x4B;
    if (protectedCommand) {
        Session session(config_, state_);
        if (session.Armed() ? !session.Unwrap(data.data(), length)
                            : modern && config_.sessionMode == 1) {
            return out.Fail(kIllegal, kRefused); // no secure session armed
        }
    }
    (this->*command->run)(r, data, out);
}

void DeviceModel::SessionStep(const Request& r, const Bytes& data, Reply& out) {
    Bytes reply;
    if (!Session(config_, state_).Run(uint16_t(r.cdb[1] | r.cdb[2] << 8), data, reply))
        return out.Fail(kIllegal, kRefused);
    if (!reply.empty())
        Answer(r, std::move(reply), out);
}

void DeviceModel::FirmwareVersion(const Request& r, const Bytes&, Reply& out) {
    if (config_.strict && r.path != "HID")
        return out.Fail(kIllegal, kBadField); // HID only
    std::string fw = config_.FirmwareText();
    Answer(r, Bytes(fw.begin(), fw.begin() + 4), out);
}

void DeviceModel::Refresh(const Request&, const Bytes&, Reply&) {}

void DeviceModel::DetachAttach(const Request&, const Bytes&, Reply& out) {
    out.leave = Leave::DetachAttach; // the words (1000, 40000, flag) are the host's business
}

void DeviceModel::SwapToDisk(const Request&, const Bytes&, Reply& out) {
    out.leave = Leave::SwapToDisk;
}

void DeviceModel::LockStatus(const Request& r, const Bytes&, Reply& out) {
    if (config_.strict && config_.Version().Below("3.0"))
        return out.Fail(kIllegal, kBadField);
    Bytes reply(16, 0);
    if (state_.configLocked)
        PutLe32(&reply[8], 2);
    Answer(r, std::move(reply), out);
}

void DeviceModel::DeviceInfo(const Request& r, const Bytes&, Reply& out) {
    Bytes reply(40, 0);
    CopyText(&reply[24], config_.serial, 16);
    Answer(r, std::move(reply), out);
}

void DeviceModel::DepositStatus(const Request& r, const Bytes&, Reply& out) {
    Bytes reply(20, 0);
    PutLe32(&reply[4], config_.totalSectors);
    PutLe32(&reply[8], state_.SecureSectors(config_));
    PutLe32(&reply[12], state_.secureVisible ? 1 : 0);
    PutLe32(&reply[16], config_.unitSectors);
    Answer(r, std::move(reply), out);
}

bool DeviceModel::AttemptsExhausted() const {
    return config_.Version().AtLeast("4.3") && config_.attemptLimit > 0 &&
           state_.wrongAttempts >= config_.attemptLimit;
}

void DeviceModel::CountWrongAttempt() {
    if (!config_.Version().AtLeast("4.3"))
        return;
    if (config_.attemptLimit == 0 || state_.wrongAttempts < config_.attemptLimit) {
        ++state_.wrongAttempts;
    }
}

void DeviceModel::Configure(const Request&, const Bytes& data, Reply& out) {
    uint32_t units = Le32(&data[0]);
    uint32_t limit = config_.unitSectors ? config_.totalSectors / config_.unitSectors + 1 : 0;
    if (state_.configLocked || state_.secureVisible || units > limit) {
        return out.Fail(kIllegal, kRefused);
    }
    DeviceState next = state_;
    next.secureUnits = units;
    PasswordDigest digest = DigestPassword(&data[4]);
    next.salt = digest.salt;
    next.digest = digest.digest;
    next.wrongAttempts = 0;
    next.secureVisible = false;
    if (!media_.publicArea.Recreate(next.PublicSectors(config_)) ||
        !media_.secureArea.Recreate(next.SecureSectors(config_))) {
        return out.Fail(3, 0x0C, 0);
    }
    next.attentionLeft = config_.attentionPolls;
    next.publicFormatDue = true;
    state_ = next;
    NotReadyAfterChange(config_.layoutNotReadyMs);
}

void DeviceModel::NotReadyAfterChange(uint32_t milliseconds) {
    if (milliseconds != 0)
        state_.notReadyUntil = now_ + platform::RealDuration(milliseconds);
}

void DeviceModel::SwitchSide(const Request&, const Bytes& data, Reply&) {
    bool wasSecure = state_.secureVisible;
    if (IsZero(&data[0], 16)) {
        state_.secureVisible = false;
    } else if (state_.secureUnits == 0 || AttemptsExhausted()) {
        // nothing to open, or no attempt left: acknowledged, stays closed
    } else if (PasswordMatches({state_.salt, state_.digest}, &data[0])) {
        state_.secureVisible = true;
        state_.wrongAttempts = 0;
    } else {
        CountWrongAttempt();
    }
    if (wasSecure != state_.secureVisible) {
        state_.attentionLeft = config_.attentionPolls;
        NotReadyAfterChange(config_.switchNotReadyMs);
    }
}

void DeviceModel::ChangePassword(const Request&, const Bytes& data, Reply& out) {
    if (config_.strict && (Le32(&data[0]) != 16 || Le32(&data[20]) != 16)) {
        return out.Fail(kIllegal, kRefused);
    }
    // No secure area, no password to change; at the attempt limit nothing is compared.
    // The configuration lock guards 0x41 only.
    if (state_.secureUnits == 0 || AttemptsExhausted())
        return out.Fail(kIllegal, kRefused);
    if (!PasswordMatches({state_.salt, state_.digest}, &data[4])) {
        CountWrongAttempt();
        return out.Fail(kIllegal, kRefused);
    }
    PasswordDigest digest = DigestPassword(&data[24]);
    state_.salt = digest.salt;
    state_.digest = digest.digest;
    state_.wrongAttempts = 0;
}

void DeviceModel::WritePage(const Request& r, const Bytes& data, Reply& out) {
    uint32_t page = Le16(&r.cdb[3]);
    if (page >= config_.PageCount())
        return out.Fail(kIllegal, kBadLba);
    if (!media_.hiddenPages.Write(page, 1, data.data()))
        return out.Fail(3, 0x0C, 0);
}

void DeviceModel::ReadPage(const Request& r, const Bytes&, Reply& out) {
    uint32_t page = Le16(&r.cdb[3]);
    uint32_t mode = Le32(&r.cdb[5]);
    if (page >= config_.PageCount())
        return out.Fail(kIllegal, kBadLba);
    Bytes data(512, 0);
    if (!media_.hiddenPages.Read(page, 1, data.data()))
        return out.Fail(3, 0x11, 0);
    if (config_.strictPages && Le32(&data[0]) != mode)
        return out.Fail(kIllegal, kRefused);
    Answer(r, std::move(data), out);
}

void DeviceModel::ReadProtected(const Request& r, const Bytes&, Reply& out) {
    uint32_t parameter = Le16(&r.cdb[3]);
    if (parameter == 0 || parameter - 1 >= config_.PageCount())
        return out.Fail(kIllegal, kBadLba);
    Bytes page(512, 0);
    if (!media_.hiddenPages.Read(parameter - 1, 1, page.data()))
        return out.Fail(3, 0x11, 0);
    const DeviceKey key = KeyOf(config_);
    if (key.modulus.IsZero())
        return out.Fail(3, 0x11, 0);
    BigNumber plain = BigNumber::ModExp(BigNumber::FromLittleEndian(page.data(), 64),
                                        key.privateExponent, key.modulus);
    Bytes reply(512, 0);
    plain.ToLittleEndian(reply.data(), 64);
    Answer(r, std::move(reply), out);
}

void DeviceModel::ReadSector(const Request& r, const Bytes&, Reply& out) {
    uint32_t lba = Le32(&r.cdb[3]);
    if (lba >= state_.VisibleSectors(config_))
        return out.Fail(kIllegal, kBadLba);
    Bytes data(512, 0);
    if (!Visible().Read(lba, 1, data.data()))
        return out.Fail(3, 0x11, 0);
    Answer(r, std::move(data), out);
}

void DeviceModel::Capabilities(const Request& r, const Bytes&, Reply& out) {
    if (config_.strict && config_.Version().Below("4.3"))
        return out.Fail(kIllegal, kBadField);
    Bytes reply(32, 0);
    PutLe32(&reply[0], config_.sessionMode);
    reply[4] = uint8_t(config_.flag4);
    reply[5] = uint8_t(config_.flag5);
    PutLe32(&reply[20], config_.attemptLimit);
    uint32_t w = state_.wrongAttempts;
    if (config_.attemptLimit > 0)
        w = std::min(w, config_.attemptLimit);
    PutLe32(&reply[24], w);
    Answer(r, std::move(reply), out);
}

} // namespace simulator
