// The device model's answers against the byte layouts, run in-process on a machine folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "simulator/BigNumber.h"
#include "simulator/Device.h"
#include "simulator/Transcript.h"
#include "tests/simulator/TestMachine.h"

using namespace simulator;

namespace {

// A table row's name as a test name: letters and digits, the rest as underscores.
const auto CaseName = [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in a parameter name, and the names
    // must differ within a suite. "read length not count x 512" becomes
    // "read_length_not_count_x_512", so two rows must not differ in punctuation alone.
    std::string name = info.param.name;
    for (char& ch : name) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
};

// Exactly 16 characters: the tests compare it with fixed 16-byte fields in the replies.
const char kSerial[] = "TSTMODEL00000001";
// How long (device clock) a wait for the device may take before the test gives up: the waits
// end as soon as their condition holds, so this only has to outlast a busy machine.
constexpr DWORD kPatience = 1000000;

// Byte 0 is 0xFF, bytes 1 and 2 hold the code with the low byte first, parameters start at byte 3
// and the signature fills bytes 10 to 13. Code 0x305 gives FF 05 03. At most seven parameters fit
// before the signature.
Bytes VendorCdb(uint16_t code, std::initializer_list<uint8_t> params = {}) {
    Bytes cdb(14, 0);
    cdb[0] = 0xFF;
    cdb[1] = uint8_t(code);
    cdb[2] = uint8_t(code >> 8);
    size_t i = 3;
    for (uint8_t p : params)
        cdb[i++] = p;
    // Copies four characters without the terminating NUL, which would fall outside the 14 bytes.
    std::memcpy(&cdb[10], "VODO", 4);
    return cdb;
}

// For well-formed commands. A CDB that has to stay short, like the three-byte one among the
// malformed cases, is built as Bytes directly.
Bytes Cdb(std::initializer_list<uint8_t> bytes) {
    Bytes cdb(bytes);
    cdb.resize(14, 0); // NT pads every CDB to 14 bytes
    return cdb;
}

// Zero-padded to 16 bytes. The text may have at most 16 characters, since the copy takes its whole
// length.
Bytes Password(const char* text) {
    Bytes block(16, 0);
    std::memcpy(block.data(), text, std::strlen(text));
    return block;
}

// Each test starts with a machine folder of its own and one plugged device. A test that needs
// other settings calls Build again, which replaces the machine and the device; the older folders
// stay listed for TearDown.
class Model : public ::testing::Test {
protected:
    void SetUp() override { Build(testing_machine::Config(kSerial)); }
    void TearDown() override {
        for (const std::string& folder : folders_)
            testing_machine::RemoveFolder(folder);
    }

    void Build(const DeviceConfig& config) {
        folder_ = testing_machine::FreshFolder("model");
        // Listed before anything is created in it, so TearDown removes the folder even when a step
        // below fails.
        folders_.push_back(folder_);
        std::string error;
        ASSERT_TRUE(Machine::Create(folder_, 0, error)) << error;
        machine_ = std::make_unique<Machine>(folder_);
        ASSERT_TRUE(machine_->AddDevice(config, error)) << error;
        ASSERT_TRUE(machine_->Plug(config.serial, error)) << error;
        device_ = std::make_unique<Device>(*machine_, config.serial);
        serial_ = config.serial;
    }

    // The number of the device's current arrival on the bus, which goes up by one each time it
    // comes back. Execute takes it to tell a current handle from one of an earlier arrival.
    uint64_t Generation() { return machine_->Bus().Find(serial_)->generation; }

    // Sends one command to the current arrival. The path and target set here show up in the
    // transcript as "SPT-D:E".
    Reply Run(const Bytes& cdb, Direction direction = Direction::None, uint32_t length = 0,
              const Bytes& out = {}) {
        Request r;
        r.path = "SPT-D";
        r.target = "E";
        r.cdb = cdb;
        r.direction = direction;
        r.length = length;
        r.dataOut = out;
        return device_->Execute(r, Generation());
    }
    Reply In(const Bytes& cdb, uint32_t length) { return Run(cdb, Direction::In, length); }
    // The length is taken from the data, so the two agree; a test of a mismatch has to fill in a
    // Request by hand.
    Reply Out(const Bytes& cdb, const Bytes& data) {
        return Run(cdb, Direction::Out, uint32_t(data.size()), data);
    }
    // Five little-endian words. The tests use word 1 for the total sectors, word 2 for the sectors
    // of the secure area, word 3 for whether that area is visible and word 4 for the sectors per
    // unit.
    Reply Status() { return In(VendorCdb(0x40), 20); }
    // Eight words, of which the tests read word 0, the session mode, word 5, the attempt limit,
    // and word 6, the wrong attempts so far.
    Reply Capabilities() { return In(VendorCdb(0x360), 32); }
    // The unit count is at byte 0 and the password block at bytes 4 to 19, so size must be at
    // least 20. Firmware from 4.3 takes 32 bytes, the rest zero; older firmware takes 20.
    Reply Configure(uint32_t units, const char* password, uint32_t size = 32) {
        Bytes data(size, 0);
        PutLe32(data.data(), units);
        Bytes block = Password(password);
        std::memcpy(&data[4], block.data(), 16);
        return Out(VendorCdb(0x41), data);
    }
    // The device answers Good to a wrong password too. Whether the area opened shows only in word
    // 3 of Status.
    Reply Switch(const char* password) { return Out(VendorCdb(0x42), Password(password)); }
    // Two blocks, each with its length of 16 in front: the old password at bytes 4 to 19, the new
    // one at 24 to 39. So 40 bytes are needed, which is the older layout; the newer one pads to
    // 48.
    Reply ChangePassword(const char* old, const char* next, uint32_t size = 48) {
        Bytes data(size, 0);
        PutLe32(&data[0], 16);
        std::memcpy(&data[4], Password(old).data(), 16);
        PutLe32(&data[20], 16);
        std::memcpy(&data[24], Password(next).data(), 16);
        return Out(VendorCdb(0x4B), data);
    }
    // REQUEST SENSE for 18 bytes: the sense key is in byte 2 and the sense code in byte 12.
    // Reading it clears a pending error, so a test that looks at both bytes keeps the returned
    // copy.
    Bytes Sense() {
        Reply r = In(Cdb({0x03, 0, 0, 0, 18, 0}), 18);
        EXPECT_EQ(r.outcome, Outcome::Good);
        return r.dataIn;
    }
    // Word n starts at byte 4n, so the reply must hold at least 4n + 4 bytes.
    uint32_t Word(const Reply& r, int n) { return Le32(&r.dataIn[4 * n]); }

    std::string folder_, serial_;
    std::vector<std::string> folders_;
    std::unique_ptr<Machine> machine_;
    // Declared after machine_, so it is destroyed before the machine it was made from.
    std::unique_ptr<Device> device_;
};

TEST_F(Model, InquiryCarriesIdentityAndFirmware) {
    Reply r = In(Cdb({0x12, 0, 0, 0, 96, 0}), 96);
    ASSERT_EQ(r.outcome, Outcome::Good);
    ASSERT_EQ(r.dataIn.size(), 96u);
    EXPECT_EQ(r.dataIn[0], 0); // disk LUN
    // Removable medium, version 2, response format 2, and the additional length: 96 bytes less the
    // five up to and including that field is 91.
    EXPECT_EQ(Bytes(r.dataIn.begin() + 1, r.dataIn.begin() + 5), (Bytes{0x80, 2, 2, 91}));
    // Two fixed-width fields padded with spaces: eight characters of vendor and sixteen of
    // product.
    EXPECT_EQ(std::string(r.dataIn.begin() + 8, r.dataIn.begin() + 32), "TervalnkStashdrive      ");
    EXPECT_EQ(std::string(r.dataIn.begin() + 32, r.dataIn.begin() + 36), "4.70");
    EXPECT_EQ(r.dataIn[36], 0);
}

struct IdentifierCase {
    const char* firmware;
    uint32_t length;
    const char* version; // text at byte 41, or "" when it does not fit
};

// The identifier reply grows with the firmware, so each row gives the length to ask for and the
// version text that fits in it.
class Identifier : public Model, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(Identifier, LengthAndFieldsFollowTheFirmware) {
    const IdentifierCase& c = GetParam();
    Build(testing_machine::Config(kSerial, c.firmware));
    // Byte 9 of the CDB stays at 47 in every row; only the transfer length of the request varies.
    Bytes cdb = Cdb({0xA3, 5, 0, 0, 0, 0, 0, 0, 0, 47, 0, 0});
    Reply r = In(cdb, c.length);
    ASSERT_EQ(r.outcome, Outcome::Good);
    ASSERT_EQ(r.dataIn.size(), c.length);
    // The length field does not count its own four bytes: a reply of 47 bytes says 43.
    EXPECT_EQ(Be32(&r.dataIn[0]), c.length - 4);
    EXPECT_EQ(std::string(r.dataIn.begin() + 4, r.dataIn.begin() + 13), "TERVALINK");
    EXPECT_EQ(std::string(r.dataIn.begin() + 14, r.dataIn.begin() + 23), "STASHDRV1");
    EXPECT_EQ(std::string(r.dataIn.begin() + 24, r.dataIn.begin() + 40), kSerial);
    std::string version;
    // The text ends at a NUL or at the end of the reply. With 46 bytes it can have five
    // characters, with 40 the loop does not run and the version stays empty.
    for (size_t i = 41; i < r.dataIn.size() && r.dataIn[i]; ++i)
        version += char(r.dataIn[i]);
    EXPECT_EQ(version, c.version);
    // More than the command's own length is refused.
    EXPECT_EQ(In(cdb, 48).outcome, Outcome::Check);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, Identifier,
    ::testing::Values(IdentifierCase{"2.75", 40, ""}, IdentifierCase{"4.01", 40, ""},
                      IdentifierCase{"3.50", 46, "3.50"}, IdentifierCase{"4.00", 46, "4.00"},
                      IdentifierCase{"4.30", 47, "4.30"}, IdentifierCase{"4.70E", 47, "4.70E"},
                      IdentifierCase{"2.60", 47, "2.60"},
                      // 46 bytes leave bytes 41 to 45 for the text: the letter fits, no NUL
                      IdentifierCase{"4.20E", 46, "4.20E"},
                      // the text is the INQUIRY one, padded to four characters
                      IdentifierCase{"3.0", 46, "3.0 "}));

TEST_F(Model, CapacityGeometryAndStatusDescribeTheVisibleArea) {
    Reply capacity = In(Cdb({0x25}), 8);
    ASSERT_EQ(capacity.outcome, Outcome::Good);
    // READ CAPACITY gives the last sector's address and not the count: 65536 sectors end at 65535.
    EXPECT_EQ(Be32(&capacity.dataIn[0]), 65535u);
    EXPECT_EQ(Be32(&capacity.dataIn[4]), 512u);

    Reply mode = In(Cdb({0x5A, 0, 5, 0, 0, 0, 0, 0, 38, 0}), 38);
    ASSERT_EQ(mode.outcome, Outcome::Good);
    // The mode data length leaves out its own two bytes: 38 less 2.
    EXPECT_EQ(Be16(&mode.dataIn[0]), 36);
    // The page follows the eight-byte header: page code 5, then its length of 0x1E, which is 30
    // more bytes and ends the reply at 38.
    EXPECT_EQ(mode.dataIn[8], 5);
    EXPECT_EQ(mode.dataIn[9], 0x1E);
    EXPECT_EQ(mode.dataIn[12], 64);
    EXPECT_EQ(mode.dataIn[13], 32);
    EXPECT_EQ(Be16(&mode.dataIn[14]), 512);
    // One cylinder is 64 heads times 32 sectors, the 2048 of the division.
    EXPECT_EQ(Be16(&mode.dataIn[16]), 32); // 65536 / 2048

    Reply status = Status();
    ASSERT_EQ(status.outcome, Outcome::Good);
    EXPECT_EQ(Word(status, 1), 65536u);
    // Without a secure area words 2 and 3 are both 0, and the whole device is public.
    EXPECT_EQ(Word(status, 2), 0u);
    EXPECT_EQ(Word(status, 3), 0u);
    EXPECT_EQ(Word(status, 4), 256u);

    Reply info = In(VendorCdb(0x100), 40);
    ASSERT_EQ(info.outcome, Outcome::Good);
    // The serial fills the last 16 of the 40 bytes, without a NUL.
    EXPECT_EQ(std::string(info.dataIn.begin() + 24, info.dataIn.end()), kSerial);
}

TEST_F(Model, FactoryPublicAreaHoldsAPartitionedFatVolume) {
    Reply mbr = In(Cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}), 512);
    ASSERT_EQ(mbr.outcome, Outcome::Good);
    EXPECT_EQ(mbr.dataIn[510], 0x55);
    EXPECT_EQ(mbr.dataIn[511], 0xAA);
    // The partition entry starts at byte 446 and its type is four bytes in. Type 4 is FAT16 for
    // fewer than 65536 sectors.
    EXPECT_EQ(mbr.dataIn[446 + 4], 0x04); // 65504 sectors in the partition
    // The entry's start sector at byte 454 and its length at 458: the partition begins at sector
    // 32 and runs to the end of the device.
    EXPECT_EQ(Le32(&mbr.dataIn[454]), 32u);
    EXPECT_EQ(Le32(&mbr.dataIn[458]), 65536u - 32);
    // The sector number travels as a little-endian parameter, so 32 here is the partition's boot
    // sector. Its OEM name is at byte 3 and its file system type at byte 54.
    Reply boot = In(VendorCdb(0x305, {32, 0, 0, 0}), 512); // the vendor sector read
    ASSERT_EQ(boot.outcome, Outcome::Good);
    EXPECT_EQ(std::string(boot.dataIn.begin() + 3, boot.dataIn.begin() + 11), "PKT01.01");
    EXPECT_EQ(std::string(boot.dataIn.begin() + 54, boot.dataIn.begin() + 62), "FAT16   ");
}

// One request that the device must refuse, with the sense key and code it must give as the reason.
struct MalformedCase {
    const char* name;
    Bytes cdb;
    Direction direction;
    uint32_t length;
    uint8_t key, asc;
};

class Malformed : public Model, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, FailsWithCheckConditionAndPendingSense) {
    const MalformedCase& c = GetParam();
    // Only a data-out request carries data, and exactly as much as its length says, so that a
    // missing buffer is not what gets it refused.
    Bytes data(c.direction == Direction::Out ? c.length : 0, 0xAB);
    Reply r = Run(c.cdb, c.direction, c.length, data);
    EXPECT_EQ(r.outcome, Outcome::Check) << c.name;
    EXPECT_EQ(r.senseKey, c.key) << c.name;
    EXPECT_EQ(r.senseCode, c.asc) << c.name;
    EXPECT_TRUE(r.dataIn.empty()) << c.name;
    // The error has to arrive twice: in the reply itself and in the sense data that stays pending
    // until it is read.
    Bytes sense = Sense();
    // 0x70 marks current sense data in the fixed format.
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], c.key) << c.name;
    EXPECT_EQ(sense[12], c.asc) << c.name;
    EXPECT_EQ(Sense()[2], 0) << "sense is cleared by REQUEST SENSE: " << c.name;
    EXPECT_EQ(Status().outcome, Outcome::Good) << "the device still answers: " << c.name;
}

Bytes BadSignature() {
    Bytes cdb = VendorCdb(0x40);
    // Breaks the last signature byte alone. The command is otherwise the valid 20-byte status
    // query, so the refusal can come only from the signature.
    cdb[13] = 'X';
    return cdb;
}

// Key 5 is an illegal request. Code 0x24 stands for a wrong field, direction or length, and 0x21
// for an address out of range. The range rows lie at the edge: a read of two sectors from 65535
// runs one past the end, parameters 0, 0, 1, 0 give sector 65536, and page 250 follows the last
// page, 249.
INSTANTIATE_TEST_SUITE_P(
    Requests, Malformed,
    ::testing::Values(
        MalformedCase{"bad signature", BadSignature(), Direction::In, 20, 5, 0x24},
        MalformedCase{"unknown vendor code", VendorCdb(0x999), Direction::None, 0, 5, 0x24},
        MalformedCase{"session key sent as data out", VendorCdb(0x101), Direction::Out, 64, 5,
                      0x24},
        MalformedCase{"status one byte short", VendorCdb(0x40), Direction::In, 19, 5, 0x24},
        MalformedCase{"status sent as data out", VendorCdb(0x40), Direction::Out, 20, 5, 0x24},
        MalformedCase{"switch without data", VendorCdb(0x42), Direction::None, 0, 5, 0x24},
        MalformedCase{"read past the end", Cdb({0x28, 0, 0, 0, 0xFF, 0xFF, 0, 0, 2, 0}),
                      Direction::In, 1024, 5, 0x21},
        MalformedCase{"read length not count x 512", Cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 2, 0}),
                      Direction::In, 512, 5, 0x24},
        MalformedCase{"write as data in", Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), Direction::In,
                      512, 5, 0x24},
        MalformedCase{"unknown opcode", Cdb({0x1A, 0, 0x3F, 0, 64, 0}), Direction::In, 64, 5, 0x24},
        MalformedCase{"CDB shorter than its command", Bytes{0x28, 0, 0}, Direction::In, 512, 5,
                      0x24},
        MalformedCase{"empty CDB", Bytes{}, Direction::None, 0, 5, 0x24},
        MalformedCase{"sector read out of range", VendorCdb(0x305, {0, 0, 1, 0}), Direction::In,
                      512, 5, 0x21},
        MalformedCase{"protected read of parameter 0", VendorCdb(0x132), Direction::In, 512, 5,
                      0x21},
        MalformedCase{"page beyond the count", VendorCdb(0x131, {250, 0, 2, 0, 0, 0}),
                      Direction::In, 512, 5, 0x21}),
    CaseName);

TEST_F(Model, OutDataShorterThanTheLengthIsRefused) {
    // Filled in by hand because Out would take the length from the data; here 16 bytes are
    // announced and 4 are given.
    Request r;
    r.path = "SPT-D";
    r.cdb = VendorCdb(0x42);
    r.direction = Direction::Out;
    r.length = 16;
    r.dataOut = Bytes(4, 1);
    EXPECT_EQ(device_->Execute(r, Generation()).outcome, Outcome::Check);
}

TEST_F(Model, SecureAreaOpensOnlyWithItsPasswordAndCountsWrongAttempts) {
    ASSERT_EQ(Configure(16, "secret").outcome, Outcome::Good);
    Reply status = Status();
    // 16 units of 256 sectors are 4096 sectors.
    EXPECT_EQ(Word(status, 2), 16u * 256);
    EXPECT_EQ(Word(status, 3), 0u);
    // The public area is what remains: 65536 less 4096 is 61440 sectors, the last one at 61439.
    EXPECT_EQ(Be32(&In(Cdb({0x25}), 8).dataIn[0]), 65536u - 4096 - 1);

    EXPECT_EQ(Switch("wrong").outcome, Outcome::Good); // acknowledged ...
    EXPECT_EQ(Word(Status(), 3), 0u);                  // ... but still closed
    // The wrong password was counted, although the switch itself was answered Good; word 5 below
    // is the limit of five.
    EXPECT_EQ(Word(Capabilities(), 6), 1u);
    EXPECT_EQ(Word(Capabilities(), 5), 5u);

    EXPECT_EQ(Switch("secret").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 1u);
    // The right password clears the count as well as opening the area.
    EXPECT_EQ(Word(Capabilities(), 6), 0u);
    // The capacity now describes the secure area alone, 4096 sectors.
    EXPECT_EQ(Be32(&In(Cdb({0x25}), 8).dataIn[0]), 4096u - 1);

    // The areas are separate address spaces from LBA 0.
    Bytes pattern(512, 0x5C);
    // Byte 5 of the CDB is the low byte of the address, so this writes sector 7 of the visible,
    // secure area. The reads below show the pattern missing from sector 7 of the public area and
    // still there after the area is opened again.
    ASSERT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0}), pattern).outcome, Outcome::Good);
    EXPECT_EQ(In(Cdb({0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}), 512).dataIn, pattern);
    EXPECT_EQ(Switch("").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 0u);
    EXPECT_NE(In(Cdb({0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}), 512).dataIn, pattern);
    EXPECT_EQ(Switch("secret").outcome, Outcome::Good);
    EXPECT_EQ(In(Cdb({0x28, 0, 0, 0, 0, 7, 0, 0, 1, 0}), 512).dataIn, pattern);
}

TEST_F(Model, AtTheAttemptLimitEvenTheRightPasswordStaysClosed) {
    ASSERT_EQ(Configure(4, "right").outcome, Outcome::Good);
    // Seven attempts are two more than the limit, so a count that did not stop at five would show.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(Switch("bad").outcome, Outcome::Good);
    EXPECT_EQ(Word(Capabilities(), 6), 5u); // never above the limit
    // Still answered Good, so only the status word tells that the area stayed closed.
    EXPECT_EQ(Switch("right").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 0u);
    // The change is refused openly, even with the right old password, because the attempts are
    // used up.
    EXPECT_EQ(ChangePassword("right", "other").outcome, Outcome::Check);
    // A new configuration starts the count again.
    ASSERT_EQ(Configure(4, "fresh").outcome, Outcome::Good);
    EXPECT_EQ(Word(Capabilities(), 6), 0u);
    EXPECT_EQ(Switch("fresh").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 1u);
}

TEST_F(Model, OlderFirmwareCountsNoAttemptsAndUsesShortLayouts) {
    // Replaces the device that SetUp plugged.
    Build(testing_machine::Config(kSerial, "4.20"));
    EXPECT_EQ(Configure(4, "pw", 32).outcome, Outcome::Check); // 20 bytes below 4.3
    ASSERT_EQ(Configure(4, "pw", 20).outcome, Outcome::Good);
    EXPECT_EQ(Capabilities().outcome, Outcome::Check); // no capability query below 4.3
    // Eight wrong passwords would be over the limit of the newer firmware; here the right one
    // still opens the area afterwards.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(Switch("bad").outcome, Outcome::Good);
    EXPECT_EQ(Switch("pw").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 1u);
    // The change follows the same version border: 40 bytes below 4.3, not 48.
    EXPECT_EQ(ChangePassword("pw", "new", 48).outcome, Outcome::Check);
    EXPECT_EQ(ChangePassword("pw", "new", 40).outcome, Outcome::Good);
}

TEST_F(Model, ChangePasswordNeedsTheOldOne) {
    ASSERT_EQ(Configure(4, "old").outcome, Outcome::Good);
    Reply wrong = ChangePassword("guess", "new");
    // A wrong old password is refused with an error here, unlike a wrong password given to Switch,
    // but it counts as an attempt in the same way.
    EXPECT_EQ(wrong.outcome, Outcome::Check);
    EXPECT_EQ(wrong.senseKey, 5);
    EXPECT_EQ(Word(Capabilities(), 6), 1u);
    ASSERT_EQ(ChangePassword("old", "new").outcome, Outcome::Good);
    // The successful change has cleared the count that the wrong guess left.
    EXPECT_EQ(Word(Capabilities(), 6), 0u);
    // The old password is acknowledged but opens nothing; the new one below does.
    EXPECT_EQ(Switch("old").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 0u);
    EXPECT_EQ(Switch("new").outcome, Outcome::Good);
    EXPECT_EQ(Word(Status(), 3), 1u);
}

// Where 0x4B refuses, and what each case does to the wrong-attempt count.
struct ChangeCase {
    const char* name;
    uint32_t units;  // the secure area configured first, with the password "old"
    int wrongLogins; // wrong passwords sent with 0x42 before the change
    bool configLocked;
    const char* old; // the old password the change sends
    Outcome outcome;
    // Expected in word 6 of the capabilities, read right after the change.
    uint32_t attemptsAfter;
};

class ChangeRules : public Model, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeRules, RefusalsAndTheAttemptCount) {
    const ChangeCase& c = GetParam();
    // Has to come before the lock is set below, because a locked device refuses this command.
    ASSERT_EQ(Configure(c.units, "old").outcome, Outcome::Good);
    for (int i = 0; i < c.wrongLogins; ++i)
        ASSERT_EQ(Switch("bad").outcome, Outcome::Good);
    // The lock is set in the stored state directly. Reading the state first keeps its other
    // fields, among them the attempts just counted.
    DeviceState state;
    ASSERT_TRUE(device_->ReadState(state));
    state.configLocked = c.configLocked;
    ASSERT_TRUE(device_->WriteState(state));
    Reply r = ChangePassword(c.old, "new");
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    if (c.outcome == Outcome::Check) {
        EXPECT_EQ(r.senseKey, 5) << c.name;
        // 0x26 for each kind of refusal in the table, so the code does not tell a wrong password
        // from used-up attempts or a missing area.
        EXPECT_EQ(r.senseCode, 0x26) << c.name;
    }
    EXPECT_EQ(Word(Capabilities(), 6), c.attemptsAfter) << c.name;
    // A Good reply alone does not prove the change, so the area is opened with the new password.
    // This comes after the count is read, because a right password clears it.
    if (c.outcome == Outcome::Good) {
        ASSERT_EQ(Switch("new").outcome, Outcome::Good);
        EXPECT_EQ(Word(Status(), 3), 1u) << c.name;
    }
}

// The rows differ from the first one in a single column or in what follows from it. Five wrong
// logins reach the limit, so the right old password is refused and the count stays at 5; without a
// secure area the refusal counts nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeRules,
    ::testing::Values(
        ChangeCase{"right old password", 4, 0, false, "old", Outcome::Good, 0},
        ChangeCase{"right old password clears the count", 4, 2, false, "old", Outcome::Good, 0},
        ChangeCase{"wrong old password counts", 4, 0, false, "guess", Outcome::Check, 1},
        ChangeCase{"no secure area", 0, 0, false, "old", Outcome::Check, 0},
        ChangeCase{"attempts used up", 4, 5, false, "old", Outcome::Check, 5},
        ChangeCase{"configuration lock guards only 0x41", 4, 0, true, "old", Outcome::Good, 0}),
    CaseName);

TEST_F(Model, ConfigureIsRefusedWhenLockedOpenOrTooLarge) {
    // 65536 sectors are 256 units of 256: 258 units are refused and 257 are still taken.
    EXPECT_EQ(Configure(65536 / 256 + 2, "x").outcome, Outcome::Check);
    EXPECT_EQ(Configure(65536 / 256 + 1, "x").outcome, Outcome::Good); // one unit more is allowed
    EXPECT_EQ(Status().outcome, Outcome::Good);
    EXPECT_EQ(In(Cdb({0x25}), 8).outcome, Outcome::Check); // the public area has 0 sectors
    // A new layout is possible because the oversized secure area is not open; it gives the public
    // area its sectors back.
    ASSERT_EQ(Configure(8, "x").outcome, Outcome::Good);
    ASSERT_EQ(Switch("x").outcome, Outcome::Good);
    EXPECT_EQ(Configure(8, "y").outcome, Outcome::Check); // secure area visible
    // Closed again first, so that the refusal below comes from the lock and not from the visible
    // secure area.
    ASSERT_EQ(Switch("").outcome, Outcome::Good);
    DeviceState state;
    ASSERT_TRUE(device_->ReadState(state));
    state.configLocked = true;
    ASSERT_TRUE(device_->WriteState(state));
    // Word 2 of this 16-byte reply reads 2 while the configuration is locked.
    EXPECT_EQ(Word(In(VendorCdb(0x4A), 16), 2), 2u);
    Reply locked = Configure(8, "y");
    EXPECT_EQ(locked.outcome, Outcome::Check);
    EXPECT_EQ(locked.senseCode, 0x26);
}

// The mode is part of the device's configuration, so the device is built anew with it. Both
// commands are refused openly, which a wrong password given to Switch is not.
TEST_F(Model, SessionModeOneRefusesPlainPasswordCommands) {
    DeviceConfig config = testing_machine::Config(kSerial);
    config.sessionMode = 1;
    Build(config);
    EXPECT_EQ(Word(Capabilities(), 0), 1u);
    EXPECT_EQ(Configure(4, "pw").outcome, Outcome::Check);
    EXPECT_EQ(Switch("pw").outcome, Outcome::Check);
}

TEST_F(Model, PasswordIsNeitherStoredNorLoggedInTheClear) {
    ASSERT_EQ(Configure(4, "Sup3rSecret").outcome, Outcome::Good);
    // Each command that carries a password is run once, so that each has had its chance to leave
    // it in a file.
    ASSERT_EQ(Switch("Sup3rSecret").outcome, Outcome::Good);
    ASSERT_EQ(ChangePassword("Sup3rSecret", "N3wSecret").outcome, Outcome::Good);
    const char* names[] = {"state.ini", "device.ini", "transcript.log"};
    for (const char* name : names) {
        std::string text;
        ASSERT_TRUE(ReadText(device_->Folder() + "\\" + name, text));
        for (const char* secret : {"Sup3rSecret", "N3wSecret"}) {
            EXPECT_EQ(text.find(secret), std::string::npos) << name;
            // Looks for the first four bytes in hex too, "Sup3" being 53 75 70 33, since a data
            // dump would hold the password in that form and perhaps cut short.
            EXPECT_EQ(text.find(Hex(reinterpret_cast<const uint8_t*>(secret), 4)),
                      std::string::npos)
                << name;
        }
    }
}

// Pages are numbered from 0, so a count of 15 allows pages 0 to 14.
struct PageCase {
    const char* firmware;
    uint16_t count;
};

class Pages : public Model, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Pages, CountFollowsTheFirmware) {
    Build(testing_machine::Config(kSerial, GetParam().firmware));
    uint16_t last = GetParam().count - 1;
    Bytes page(512);
    // The bytes step by 7 and wrap at 256: byte 37 is 259 less 256, which is 3. Neighbours differ,
    // so a shifted or partly written page would not compare equal.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7);
    // The page number is passed with the low byte first.
    ASSERT_EQ(Out(VendorCdb(0x130, {uint8_t(last), uint8_t(last >> 8)}), page).outcome,
              Outcome::Good);
    Reply read = In(VendorCdb(0x131, {uint8_t(last), uint8_t(last >> 8), 2, 0, 0, 0}), 512);
    ASSERT_EQ(read.outcome, Outcome::Good);
    EXPECT_EQ(read.dataIn, page);
    // The first number past the end, so the pair of writes pins the count exactly.
    uint16_t beyond = last + 1;
    EXPECT_EQ(Out(VendorCdb(0x130, {uint8_t(beyond), uint8_t(beyond >> 8)}), page).outcome,
              Outcome::Check);
}

// The number of pages steps up with the version: 15 for 2.72, 31 for 3.0 and 4.20, 250 from 4.3.
// The letter in 4.70E does not matter.
INSTANTIATE_TEST_SUITE_P(Firmware, Pages,
                         ::testing::Values(PageCase{"2.72", 15}, PageCase{"3.0", 31},
                                           PageCase{"4.20", 31}, PageCase{"4.3", 250},
                                           PageCase{"4.70E", 250}));

// Ciphertexts computed with python3: pow(m, e, N) for the device's test key.
struct ProtectedCase {
    const char* firmware;
    const char* cipher;
};

// Both rows decipher to the same plain bytes from different ciphertexts, because the exponent that
// the device uses depends on its firmware.
class Protected : public Model, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(Protected, RecordIsDecipheredWithTheDeviceKey) {
    Build(testing_machine::Config(kSerial, GetParam().firmware));
    Bytes cipher, plain;
    ASSERT_TRUE(ParseHex(GetParam().cipher, cipher));
    ASSERT_TRUE(ParseHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
                         "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c34127f00",
                         plain));
    // The record fills the first 64 bytes of the page and the rest stays zero.
    Bytes page(512, 0);
    std::copy(cipher.begin(), cipher.end(), page.begin());
    ASSERT_EQ(Out(VendorCdb(0x130, {12, 0}), page).outcome, Outcome::Good);
    // The protected read takes the page number plus one, which is why a parameter of 0 is out of
    // range among the malformed cases.
    Reply r = In(VendorCdb(0x132, {13, 0}), 512); // page 12 plus 1
    ASSERT_EQ(r.outcome, Outcome::Good);
    EXPECT_EQ(Bytes(r.dataIn.begin(), r.dataIn.begin() + 64), plain);
    // Only the 64-byte record is deciphered; the rest of the sector comes back as zeros.
    EXPECT_TRUE(std::all_of(r.dataIn.begin() + 64, r.dataIn.end(), [](uint8_t b) { return !b; }));
}

INSTANTIATE_TEST_SUITE_P(
    Exponent, Protected,
    ::testing::Values(
        ProtectedCase{"4.70", "45b60fec2d59b422f83df3355a826dc652b02e84c1dd2319a383ce5bce078480"
                              "5fc476bd20c87306a5813972856f7059a1b156b4501340d8bd64a076750b8249"},
        ProtectedCase{"3.50", "6c184c4f76ef4bb7d5eb4cc8cf335dec51a3377c908ba166cc02da3d83d45a8c"
                              "14664112c2caa986dabea351b36ca015e7e239851a13e95de343175801be5044"}));

TEST(BigNumber, ModExpMatchesPython) {
    // python3: hex(pow(0x1234567890abcdef, 65537, 0xfffffffb00000005ffffffff))
    BigNumber r =
        BigNumber::ModExp(BigNumber::FromHex("1234567890abcdef"), BigNumber::FromHex("10001"),
                          BigNumber::FromHex("fffffffb00000005ffffffff"));
    // The modulus is 96 bits long, so the exponentiation has to carry across words of the number.
    EXPECT_EQ(r.ToHex(), "66d4367fac915a5b75e9a456");
}

struct FaultCase {
    const char* rule;
    // One entry for each status command in turn, true where it must fail.
    std::vector<bool> fails; // outcome of successive 0x40 commands
};

class Faults : public Model, public ::testing::WithParamInterface<FaultCase> {};

// The rules give their own sense, 4/44/00, which differs from the device's usual refusals, so a
// failure for another reason would not pass.
TEST_P(Faults, FailedCommandFollowsTheRule) {
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(FaultRule::FromLine(GetParam().rule, rule, error)) << error;
    ASSERT_TRUE(device_->AddFault(rule));
    for (size_t i = 0; i < GetParam().fails.size(); ++i) {
        Reply r = Status();
        // Compares both ways: a command that fails too often is an error just as one that does not
        // fail.
        EXPECT_EQ(r.outcome == Outcome::Check, GetParam().fails[i]) << "command " << i;
        if (r.outcome == Outcome::Check) {
            EXPECT_EQ(r.senseKey, 4);
            EXPECT_EQ(r.senseCode, 0x44);
        }
    }
    EXPECT_NE(device_->Transcript().find("FAULT fail "), std::string::npos);
}

// nth:2 hits the second command alone, first:2 the first two. The last row gives no when and fails
// once, which shows the default; it matches by opcode instead of vendor code.
INSTANTIATE_TEST_SUITE_P(
    Rules, Faults,
    ::testing::Values(FaultCase{"kind=fail v=0x40 when=once sense=4/44/00", {true, false, false}},
                      FaultCase{"kind=fail v=0x40 when=nth:2 sense=4/44/00", {false, true, false}},
                      FaultCase{"kind=fail v=0x40 when=always sense=4/44/00", {true, true, true}},
                      FaultCase{"kind=fail v=0x40 when=first:2 sense=4/44/00", {true, true, false}},
                      FaultCase{"kind=fail op=0xff sense=4/44/00", {true, false}}));

// The rows cover an unknown kind, a code and a page beyond 16 bits, a count of 0, a count that is
// no number, a sense without slashes and an unknown key.
TEST(FaultRuleText, BadRulesAreRefused) {
    for (const char* line :
         {"kind=melt", "kind=fail v=0x10000", "kind=fail when=nth:0", "kind=fail when=first:x",
          "kind=fail page=70000", "kind=fail sense=3-11-00", "kind=fail colour=blue"}) {
        // Both are new in each round, so a message left by an earlier line cannot satisfy the
        // check for an error text.
        FaultRule rule;
        std::string error;
        EXPECT_FALSE(FaultRule::FromLine(line, rule, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST_F(Model, NotReadyWindowAfterArrivalEndsOnTheDeviceClock) {
    // Speeds up the device clock that the not-ready window runs on; the last line sets it back for
    // the tests that follow.
    platform::SetClockSpeed(50);
    DeviceConfig config = testing_machine::Config(kSerial);
    config.notReadyMs = 20000;
    Build(config);
    Reply first = In(Cdb({0x12, 0, 0, 0, 96, 0}), 96);
    EXPECT_EQ(first.outcome, Outcome::Check);
    // Key 2 with code 4 means not ready. Even INQUIRY gets it during the window.
    EXPECT_EQ(first.senseKey, 2);
    EXPECT_EQ(first.senseCode, 4);
    EXPECT_EQ(Sense()[2], 2); // REQUEST SENSE answers during the window
    DWORD start = platform::GetTickCount();
    // The difference is taken on unsigned tick counts, so it stays right when the counter wraps.
    // The patience bound ends the loop if the window never closes.
    while (Sense()[2] != 0 && platform::GetTickCount() - start < kPatience)
        platform::Sleep(20);
    // Well below the 20000 of the window, because part of it has already passed when start is
    // read.
    EXPECT_GE(platform::GetTickCount() - start, 10000u);
    EXPECT_EQ(In(Cdb({0x12, 0, 0, 0, 96, 0}), 96).outcome, Outcome::Good);
    platform::SetClockSpeed(1);
}

TEST_F(Model, DetachAttachLeavesAndReturnsWithTheSameSerial) {
    platform::SetClockSpeed(50);
    // Read before the command, since the device may leave and be back before the next look at the
    // bus.
    uint64_t before = Generation();
    Bytes words(12, 0);
    // The first word is the time away in milliseconds, the second is 40000, and the third stays 0.
    PutLe32(&words[0], 1000);
    PutLe32(&words[4], 40000);
    DWORD start = platform::GetTickCount(); // before the command: its reply may be slow
    EXPECT_EQ(Out(VendorCdb(0x48), words).outcome, Outcome::Good);
    while (platform::GetTickCount() - start < kPatience) {
        BusState bus = machine_->Bus();
        const BusEntry* e = bus.Find(serial_);
        // Attached alone would also be true before the device has left; the higher generation
        // proves a new arrival.
        if (e->attached && e->generation > before)
            break;
        platform::Sleep(10);
    }
    // One arrival more: it left and came back (the time away is too short to be sure to
    // see it on a loaded machine).
    BusState bus = machine_->Bus();
    EXPECT_TRUE(bus.Find(serial_)->attached);
    // Exactly one more: the command makes the device leave once.
    EXPECT_EQ(bus.Find(serial_)->generation, before + 1);
    EXPECT_GE(platform::GetTickCount() - start, 1000u); // removal at 100 ms, return 1 s later
    Reply info = In(VendorCdb(0x100), 40);
    EXPECT_EQ(std::string(info.dataIn.begin() + 24, info.dataIn.end()), kSerial);
    // The transcript keeps the departure even when the loop above was too slow to see it.
    EXPECT_NE(device_->Transcript().find("BUS leave DISK"), std::string::npos);
    platform::SetClockSpeed(1);
}

TEST_F(Model, OldHandleIsGoneAfterUnplug) {
    // Kept as a program's open handle would keep it, while Status further down asks for the
    // current one each time.
    uint64_t generation = Generation();
    std::string error;
    ASSERT_TRUE(machine_->Unplug(serial_, error));
    Request r;
    r.cdb = VendorCdb(0x40);
    r.direction = Direction::In;
    r.length = 20;
    // Gone and not Check: with the device off the bus there is no sense data to explain the
    // failure.
    EXPECT_EQ(device_->Execute(r, generation).outcome, Outcome::Gone);
    ASSERT_TRUE(machine_->Plug(serial_, error));
    EXPECT_EQ(device_->Execute(r, generation).outcome, Outcome::Gone); // an earlier arrival
    // The device itself is fine; only the old generation is turned away.
    EXPECT_EQ(Status().outcome, Outcome::Good);
}

TEST_F(Model, NoReturnFaultKeepsTheDeviceAway) {
    platform::SetClockSpeed(50);
    FaultRule rule;
    std::string error;
    ASSERT_TRUE(FaultRule::FromLine("kind=noreturn", rule, error));
    ASSERT_TRUE(device_->AddFault(rule));
    // Two little-endian words, 40 and 0x0FA0, which is 4000. The command succeeds; the fault shows
    // only in the missing return.
    EXPECT_EQ(Out(VendorCdb(0x306), Bytes{40, 0, 0, 0, 0xA0, 0x0F, 0, 0}).outcome, Outcome::Good);
    DWORD start = platform::GetTickCount();
    // Waits only for the departure, as there is no return to wait for.
    while (machine_->Bus().Find(serial_)->attached && platform::GetTickCount() - start < kPatience)
        platform::Sleep(10);
    BusState bus = machine_->Bus();
    EXPECT_FALSE(bus.Find(serial_)->attached);
    // -1 says that no return is planned, which a device that is merely still away would not show.
    EXPECT_EQ(bus.Find(serial_)->returnAt, -1);
    platform::SetClockSpeed(1);
}

TEST_F(Model, TranscriptHasOneLinePerCommandWithPasswordsMasked) {
    // Five commands whose replies do not matter here; their order gives the numbers #1 to #5 in
    // the transcript.
    In(Cdb({0x12, 0, 0, 0, 96, 0}), 96);
    Configure(4, "hunter2");
    Switch("hunter2");
    Switch("");
    Run(VendorCdb(0x999));
    std::string t = device_->Transcript();
    EXPECT_NE(t.find("#1 t="), std::string::npos);
    EXPECT_NE(t.find("SPT-D:E INQUIRY cdb=1200000060000000000000000000 in96 d=00800202"),
              std::string::npos)
        << t;
    // The unit count, 4 in little-endian, stays readable; the password after it is replaced by
    // asterisks.
    EXPECT_NE(t.find("v=0x0041 cdb=ff410000000000000000564f444f out32 d=04000000** -> GOOD"),
              std::string::npos)
        << t;
    // A whole password block is logged as one word, which tells a zero block from any other
    // without showing its bytes.
    EXPECT_NE(t.find("v=0x0042 cdb=ff420000000000000000564f444f out16 d=block -> GOOD"),
              std::string::npos);
    EXPECT_NE(t.find("out16 d=zero -> GOOD"), std::string::npos);
    EXPECT_NE(t.find("#5 "), std::string::npos);
    EXPECT_NE(t.find("v=0x0999 cdb=ff990900000000000000564f444f none0 d=- -> CHECK 5/24/00"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("68756e74"), std::string::npos); // "hunt"
}

} // namespace

namespace {

// For tests in which the device leaves and returns. The clock speed is set in SetUp and put back
// in TearDown, which GoogleTest runs even when a fatal assertion ends the test early.
class Arrivals : public Model {
protected:
    void SetUp() override {
        platform::SetClockSpeed(50);
        Model::SetUp();
    }
    void TearDown() override {
        platform::SetClockSpeed(1);
        Model::TearDown();
    }
    // Waits (device clock) until the device is back after leaving; false on time-out.
    bool WaitForReturn(uint64_t before) {
        // The caller must take the generation before it sends the command that makes the device
        // leave. Taken later, it could already be the new one, and the wait would run to its
        // time-out.
        DWORD start = platform::GetTickCount();
        while (platform::GetTickCount() - start < kPatience) {
            BusState bus = machine_->Bus();
            const BusEntry* e = bus.Find(serial_);
            if (e->attached && e->generation > before)
                return true;
            platform::Sleep(10);
        }
        return false;
    }
    // Parsing and adding are asserted here, so a mistyped rule shows up as such and not as a
    // device that fails to misbehave.
    void AddFault(const char* line) {
        FaultRule rule;
        std::string error;
        ASSERT_TRUE(FaultRule::FromLine(line, rule, error)) << error;
        ASSERT_TRUE(device_->AddFault(rule));
    }
};

TEST_F(Arrivals, PlugShowsThePublicAreaAndAReturnKeepsTheSide) {
    ASSERT_EQ(Configure(4, "pw").outcome, Outcome::Good);
    ASSERT_EQ(Switch("pw").outcome, Outcome::Good);
    uint64_t before = Generation();
    ASSERT_EQ(Out(VendorCdb(0x48), Bytes(12, 0)).outcome, Outcome::Good);
    ASSERT_TRUE(WaitForReturn(before));
    // The same word tells the two kinds of arrival apart: 1 after a return that the device made by
    // itself, 0 after Unplug and Plug.
    EXPECT_EQ(Word(Status(), 3), 1u); // a re-entry keeps the secure area visible
    std::string error;
    ASSERT_TRUE(machine_->Unplug(serial_, error));
    ASSERT_TRUE(machine_->Plug(serial_, error));
    EXPECT_EQ(Word(Status(), 3), 0u);       // power-up shows the public area
    EXPECT_EQ(Word(Status(), 2), 4u * 256); // the secure area itself survives
}

// After 0x41 the public area is zeroed; the host formats it, except on a device whose
// capabilities tell the host to format only the secure area: that device lays the FAT
// volume itself at its next arrival.
struct OwnFormatCase {
    const char* firmware;
    uint32_t sessionMode;
    // Whether the device itself lays a volume in the public area at its next arrival.
    bool formatted;
};

class OwnFormat : public Arrivals, public ::testing::WithParamInterface<OwnFormatCase> {};

TEST_P(OwnFormat, PublicAreaAfterConfigureAndTheNextArrival) {
    DeviceConfig config = testing_machine::Config(kSerial, GetParam().firmware);
    Build(config);
    // Firmware from 4.3 takes the 32-byte layout, older firmware the 20-byte one.
    ASSERT_EQ(Configure(4, "pw", config.Version().AtLeast("4.3") ? 32 : 20).outcome, Outcome::Good);
    // Session mode 1 would refuse a plain 0x41: the mode is set after it, as if the command
    // had come inside a session.
    config.sessionMode = GetParam().sessionMode;
    ASSERT_TRUE(device_->WriteConfig(config));
    Bytes mbrCdb = Cdb({0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    EXPECT_EQ(In(mbrCdb, 512).dataIn, Bytes(512, 0)); // zeroed by 0x41
    uint64_t before = Generation();
    ASSERT_EQ(Out(VendorCdb(0x48), Bytes(12, 0)).outcome, Outcome::Good);
    ASSERT_TRUE(WaitForReturn(before));
    Bytes mbr = In(mbrCdb, 512).dataIn;
    ASSERT_EQ(mbr.size(), 512u);
    // The boot signature decides: either both bytes are there or the sector is still without a
    // partition table.
    EXPECT_EQ(mbr[510] == 0x55 && mbr[511] == 0xAA, GetParam().formatted);
    uint32_t serial = 0;
    std::string type, label;
    // The volume query must agree with the raw sector: it fails as long as there is no volume to
    // describe.
    EXPECT_EQ(device_->VolumeInformation(serial, type, label), GetParam().formatted);
    if (GetParam().formatted) {
        // 65536 less 1024 sectors of secure area less the 32 before the partition leaves 64480.
        EXPECT_EQ(Le32(&mbr[458]), 65536u - 4 * 256 - 32); // the public area's own size
        EXPECT_EQ(label, "STASHDRIVE");
    }
    std::string error; // formatted once: a later arrival keeps what the host wrote
    // Overwrites the partition table, so a second format by the device would show. The row that
    // formats and the rows that do not must all leave this sector alone.
    ASSERT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}), Bytes(512, 0x42)).outcome, Outcome::Good);
    ASSERT_TRUE(machine_->Unplug(serial_, error));
    ASSERT_TRUE(machine_->Plug(serial_, error));
    EXPECT_EQ(In(mbrCdb, 512).dataIn, Bytes(512, 0x42));
}

// Only the first row formats. Mode 2 and mode 0 do not, and neither does firmware 4.20 in mode 1,
// which has no capability query to tell the host anything.
INSTANTIATE_TEST_SUITE_P(Capabilities, OwnFormat,
                         ::testing::Values(OwnFormatCase{"4.70", 1, true},
                                           OwnFormatCase{"4.70", 2, false},
                                           OwnFormatCase{"4.70", 0, false},
                                           OwnFormatCase{"4.20", 1, false}));

TEST_F(Arrivals, SwapToDiskReturnsAsARemovableDisk) {
    DeviceConfig config = testing_machine::Config(kSerial);
    config.presentation = "cd";
    Build(config);
    // The configuration is written in lower case, while the bus reports it in capitals.
    EXPECT_EQ(machine_->Bus().Find(serial_)->presentation, "CD");
    EXPECT_EQ(In(Cdb({0x12, 0, 0, 0, 96, 0}), 96).outcome, Outcome::Good);
    uint64_t before = Generation();
    // The same command and times as in the no-return test; without the fault the device comes
    // back, now as a disk.
    ASSERT_EQ(Out(VendorCdb(0x306), Bytes{40, 0, 0, 0, 0xA0, 0x0F, 0, 0}).outcome, Outcome::Good);
    ASSERT_TRUE(WaitForReturn(before));
    BusState bus = machine_->Bus();
    EXPECT_EQ(bus.Find(serial_)->presentation, "DISK");
    EXPECT_NE(device_->Transcript().find("BUS arrive DISK"), std::string::npos);
}

TEST_F(Arrivals, GoneFaultTakesTheDeviceOffTheBusMidCommand) {
    AddFault("kind=gone v=0x40");
    EXPECT_EQ(Status().outcome, Outcome::Gone);
    // The fault does more than fail one command: the device is off the bus, as if pulled out.
    EXPECT_FALSE(machine_->Bus().Find(serial_)->attached);
    std::string t = device_->Transcript();
    EXPECT_NE(t.find("FAULT gone v=0x0040 once"), std::string::npos);
    EXPECT_NE(t.find("-> GONE"), std::string::npos);
}

TEST_F(Arrivals, NotReadyFaultStartsAWindowAtTheNextArrival) {
    // The window is far longer than the test takes, so the Good status at the end must come from
    // the new arrival and not from time running out.
    AddFault("kind=notready ms=600000");
    EXPECT_EQ(Status().outcome, Outcome::Good); // the window starts with an arrival
    std::string error;
    ASSERT_TRUE(machine_->Unplug(serial_, error));
    ASSERT_TRUE(machine_->Plug(serial_, error));
    Reply r = Status();
    EXPECT_EQ(r.outcome, Outcome::Check);
    EXPECT_EQ(r.senseKey, 2);
    // Key 2, code 4 and qualifier 1 together mean that the unit is in the process of becoming
    // ready.
    EXPECT_EQ(r.senseQualifier, 1);
    uint32_t serial = 0;
    std::string type, label;
    // The volume cannot be described during the window; the same call succeeds further down, once
    // the device is ready.
    EXPECT_FALSE(device_->VolumeInformation(serial, type, label));
    ASSERT_TRUE(machine_->Unplug(serial_, error)); // the fault was one-shot
    ASSERT_TRUE(machine_->Plug(serial_, error));
    EXPECT_EQ(Status().outcome, Outcome::Good);
    EXPECT_TRUE(device_->VolumeInformation(serial, type, label));
    EXPECT_EQ(label, "STASHDRIVE");
}

TEST_F(Arrivals, SenseReportsAttentionAfterASideChange) {
    DeviceConfig config = testing_machine::Config(kSerial);
    // The number of sense requests that answer with attention after a change: two say 6 and the
    // third says 0.
    config.attentionPolls = 2;
    Build(config);
    // A new layout counts as a change as well as the switch of side further down.
    ASSERT_EQ(Configure(4, "pw").outcome, Outcome::Good);
    EXPECT_EQ(Sense()[2], 6);
    EXPECT_EQ(Sense()[2], 6);
    EXPECT_EQ(Sense()[2], 0);
    ASSERT_EQ(Switch("pw").outcome, Outcome::Good);
    Bytes attention = Sense();
    EXPECT_EQ(attention[2], 6);
    // 0x28 with key 6 tells the host that the medium may have changed.
    EXPECT_EQ(attention[12], 0x28);
}

// layout-not-ready-ms and switch-not-ready-ms: a not-ready window after a new layout and
// after a switch that changes the visible side; a switch that changes nothing starts none.
TEST_F(Arrivals, NotReadyWindowAfterAnAreaChangeAndASideSwitch) {
    DeviceConfig config = testing_machine::Config(kSerial);
    // Both windows are much too long to wait out, so each is ended by hand with endWindow before
    // the next step.
    config.layoutNotReadyMs = 600000;
    config.switchNotReadyMs = 600000;
    Build(config);
    // Sense comes after Status and must still say not ready: reading it does not clear a window as
    // it clears an ordinary error.
    auto expectNotReady = [&] {
        Reply r = Status();
        EXPECT_EQ(r.outcome, Outcome::Check);
        EXPECT_EQ(r.senseKey, 2);
        Bytes sense = Sense();
        EXPECT_EQ(sense[2], 2);
        EXPECT_EQ(sense[12], 0x04);
        EXPECT_FALSE(device_->Ready());
    };
    // Moves the end of the window to 0 in the stored state instead of waiting, then shows that the
    // device answers again.
    auto endWindow = [&] {
        DeviceState state;
        ASSERT_TRUE(device_->ReadState(state));
        state.notReadyUntil = 0;
        ASSERT_TRUE(device_->WriteState(state));
        EXPECT_EQ(Status().outcome, Outcome::Good);
    };
    EXPECT_EQ(Status().outcome, Outcome::Good);
    ASSERT_EQ(Configure(4, "pw").outcome, Outcome::Good);
    expectNotReady();
    endWindow();
    ASSERT_EQ(Switch("wrong").outcome, Outcome::Good); // the side stays: no window
    EXPECT_EQ(Status().outcome, Outcome::Good);
    ASSERT_EQ(Switch("pw").outcome, Outcome::Good);
    expectNotReady();
    endWindow();
}

} // namespace

namespace {

TEST_F(Model, TwoVolumePresentationGivesTheCdTheFirstLetter) {
    // A second device beside the one from SetUp, so the letters of both can be compared on one
    // bus.
    DeviceConfig config = testing_machine::Config("TSTMODEL00000002");
    config.presentation = "cd+disk";
    config.letters = "KL";
    std::string error;
    ASSERT_TRUE(machine_->AddDevice(config, error)) << error;
    ASSERT_TRUE(machine_->Plug(config.serial, error)) << error;
    BusState bus = machine_->Bus();
    // Taken from the local copy of the bus, so the checks below look at a single moment.
    std::vector<Volume> volumes = bus.Find(config.serial)->Volumes();
    ASSERT_EQ(volumes.size(), 2u);
    EXPECT_TRUE(volumes[0].cdrom);
    EXPECT_EQ(volumes[0].letter, 'K');
    EXPECT_FALSE(volumes[1].cdrom);
    EXPECT_EQ(volumes[1].letter, 'L');
    EXPECT_EQ(bus.Owner('L')->serial, config.serial);
    // No device has the letter E, although Run names E as its target: that is only a label, since
    // Run calls the device directly.
    EXPECT_EQ(bus.Owner('E'), nullptr);
    // The first device keeps its letter; a second plug of a plugged device is refused.
    EXPECT_NE(bus.Find(kSerial)->letters, "K");
    // Refused because the device is already on the bus; the reason comes back in error.
    EXPECT_FALSE(machine_->Plug(config.serial, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(Model, AddingRefusesBadOrDuplicateDevicesWithoutChangingTheBus) {
    std::string before, after, error;
    // The bus file is compared as text before and after, so even a partial entry of a refused
    // device would show.
    ASSERT_TRUE(ReadText(folder_ + "\\bus.ini", before));
    DeviceConfig duplicate = testing_machine::Config(kSerial);
    EXPECT_FALSE(machine_->AddDevice(duplicate, error));
    DeviceConfig bad = testing_machine::Config("TOO-SHORT");
    EXPECT_FALSE(machine_->AddDevice(bad, error));
    DeviceConfig unit = testing_machine::Config("TSTMODEL00000003");
    // A unit of 300 sectors is refused, while 256 and 512 are accepted elsewhere in these tests.
    unit.unitSectors = 300;
    EXPECT_FALSE(machine_->AddDevice(unit, error));
    ASSERT_TRUE(ReadText(folder_ + "\\bus.ini", after));
    EXPECT_EQ(after, before);
    // The configuration is checked before a folder is made for the device.
    EXPECT_FALSE(FolderExists(folder_ + "\\TSTMODEL00000003"));
}

TEST_F(Model, ExportedVolumeIsThePartitionOfTheVisibleImage) {
    std::string whole = folder_ + "\\whole.img", volume = folder_ + "\\volume.img";
    ASSERT_TRUE(device_->ExportArea(false, whole));
    // With the last argument true the export leaves out the sectors before the partition.
    ASSERT_TRUE(device_->ExportArea(false, volume, true));
    EXPECT_FALSE(device_->ExportArea(true, folder_ + "\\none.img", true)); // no secure area
    SectorImage wholeImage(whole), volumeImage(volume);
    uint8_t a[512], b[512];
    // The partition starts at sector 32, so that sector of the whole image must equal sector 0 of
    // the volume image.
    ASSERT_TRUE(wholeImage.Read(32, 1, a));
    ASSERT_TRUE(volumeImage.Read(0, 1, b));
    EXPECT_EQ(Bytes(a, a + 512), Bytes(b, b + 512));
    // The boot sector holds 11 characters of label at byte 43 and 8 of file system type at byte
    // 54, each padded with spaces.
    EXPECT_EQ(std::string(b + 43, b + 62), "STASHDRIVE FAT16   ");
    // The device's own read must give what the export wrote to the file.
    Reply boot = In(Cdb({0x28, 0, 0, 0, 0, 32, 0, 0, 1, 0}), 512);
    EXPECT_EQ(boot.dataIn, Bytes(a, a + 512));
}

} // namespace

namespace {

TEST_F(Arrivals, PowerCutLosesTheRestOfTheWrite) {
    // The count runs over all sectors written and not per command: one from the first write and
    // two from the second make three, and the cut comes before the next.
    AddFault("kind=powercut count=3");
    Bytes one(512, 0x11), three(3 * 512, 0x22);
    ASSERT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 50, 0, 0, 1, 0}), one).outcome, Outcome::Good);
    EXPECT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 60, 0, 0, 3, 0}), three).outcome, Outcome::Gone);
    EXPECT_FALSE(machine_->Bus().Find(serial_)->attached);
    std::string error;
    ASSERT_TRUE(machine_->Plug(serial_, error));
    EXPECT_EQ(In(Cdb({0x28, 0, 0, 0, 0, 50, 0, 0, 1, 0}), 512).dataIn, one);
    Bytes after = In(Cdb({0x28, 0, 0, 0, 0, 60, 0, 0, 3, 0}), 3 * 512).dataIn;
    ASSERT_EQ(after.size(), 3u * 512);
    // The start of the interrupted write is kept and only its last sector is lost, so a host may
    // find a transfer half done.
    EXPECT_EQ(Bytes(after.begin(), after.begin() + 1024), Bytes(1024, 0x22)); // two got there
    EXPECT_EQ(Bytes(after.begin() + 1024, after.end()), Bytes(512, 0));       // the third not
    // The fault is used up, so the device takes writes again after it has been plugged in.
    EXPECT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 70, 0, 0, 1, 0}), one).outcome, Outcome::Good);
}

TEST_F(Arrivals, PageFaultHitsOnlyItsPage) {
    // The rule covers the first two reads of page 0. The reads of page 1 in between succeed and do
    // not use it up.
    AddFault("kind=fail v=0x131 page=0 when=first:2");
    Bytes page0 = VendorCdb(0x131, {0, 0, 3, 0, 0, 0}),
          page1 = VendorCdb(0x131, {1, 0, 2, 0, 0, 0});
    EXPECT_EQ(In(page1, 512).outcome, Outcome::Good);
    EXPECT_EQ(In(page0, 512).outcome, Outcome::Check);
    EXPECT_EQ(In(page1, 512).outcome, Outcome::Good);
    EXPECT_EQ(In(page0, 512).outcome, Outcome::Check);
    EXPECT_EQ(In(page0, 512).outcome, Outcome::Good);
}

TEST_F(Arrivals, LateReturnAndMissingStatus) {
    AddFault("kind=late ms=3000");
    AddFault("kind=nostatus v=0x48");
    uint64_t before = Generation();
    DWORD start = platform::GetTickCount();
    // The command is carried out but its result never arrives, so a missing status does not mean
    // that nothing happened.
    EXPECT_EQ(Out(VendorCdb(0x48), Bytes(12, 0)).outcome, Outcome::NoStatus);
    ASSERT_TRUE(WaitForReturn(before));                 // it still leaves and returns ...
    // The twelve zero bytes ask for no time away, so these 3000 milliseconds come from the fault.
    EXPECT_GE(platform::GetTickCount() - start, 3000u); // ... later than usual
    std::string t = device_->Transcript();
    EXPECT_NE(t.find("-> NO-STATUS"), std::string::npos);
    EXPECT_NE(t.find("FAULT late ms=3000"), std::string::npos);
}

struct GeometryCase {
    const char* geometry;
    uint8_t heads, sectors;
    // 64 times 32 times 32 is 65536, the real sector count. The odd row would make 11,200,000
    // sectors, which does not fit the device.
    uint16_t cylinders;
};

class Geometry : public Model, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, ModeSenseReportsTheConfiguredShape) {
    DeviceConfig config = testing_machine::Config(kSerial);
    config.geometry = GetParam().geometry;
    Build(config);
    Reply mode = In(Cdb({0x5A, 0, 5, 0, 0, 0, 0, 0, 38, 0}), 38);
    ASSERT_EQ(mode.outcome, Outcome::Good);
    EXPECT_EQ(mode.dataIn[12], GetParam().heads);
    EXPECT_EQ(mode.dataIn[13], GetParam().sectors);
    EXPECT_EQ(Be16(&mode.dataIn[16]), GetParam().cylinders);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Geometry,
                         ::testing::Values(GeometryCase{"normal", 64, 32, 32},
                                           GeometryCase{"zeros", 0, 0, 0},
                                           GeometryCase{"odd", 80, 70, 2000}));

// A change of a setting that shapes the media, and what the rebuilt device then shows.
struct RebuildCase {
    const char* key;
    const char* value;
};

class Rebuild : public Model, public ::testing::WithParamInterface<RebuildCase> {};

TEST_P(Rebuild, GivesTheDeviceThatAddingWouldMake) {
    DeviceConfig small = testing_machine::Config(kSerial);
    small.totalSectors = 8192; // 4 MiB: the images are compared whole
    Build(small);
    // Three kinds of traces are left first: a secure area, a written page and a written sector. A
    // rebuild that kept any of them would differ from a new device.
    ASSERT_EQ(Configure(8, "pw").outcome, Outcome::Good);
    ASSERT_EQ(Out(VendorCdb(0x130, {3, 0}), Bytes(512, 0x77)).outcome, Outcome::Good);
    ASSERT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 40, 0, 0, 1, 0}), Bytes(512, 0x66)).outcome,
              Outcome::Good);
    DeviceConfig before, changed;
    ASSERT_TRUE(device_->ReadConfig(before));
    changed = before;
    std::string error;
    // Changes the copy only; nothing reaches the device before Reconfigure.
    ASSERT_TRUE(changed.Change({{GetParam().key, GetParam().value}}, error)) << error;

    EXPECT_FALSE(device_->Reconfigure(changed, error)); // not while it is on the bus
    EXPECT_NE(error.find("unplug"), std::string::npos) << error;
    DeviceConfig unchanged;
    ASSERT_TRUE(device_->ReadConfig(unchanged));
    // The refused call must not have written the new settings either.
    EXPECT_EQ(unchanged.ToSettings(), before.ToSettings());

    ASSERT_TRUE(machine_->Unplug(serial_, error)) << error;
    ASSERT_TRUE(device_->Reconfigure(changed, error)) << error;
    std::string fresh = testing_machine::FreshFolder("model");
    folders_.push_back(fresh);
    // The reference is a device added to an empty machine with the changed settings.
    ASSERT_TRUE(Machine::Create(fresh, 0, error)) << error;
    ASSERT_TRUE(Machine(fresh).AddDevice(changed, error)) << error;
    for (const char* name : {"device.ini", "state.ini", "public.img", "secure.img", "hidden.img"}) {
        std::string rebuilt, added;
        ASSERT_TRUE(ReadText(device_->Folder() + "\\" + name, rebuilt)) << name;
        ASSERT_TRUE(ReadText(Device(Machine(fresh), serial_).Folder() + "\\" + name, added));
        // A plain comparison and not EXPECT_EQ, which would print both images in full when they
        // differ.
        EXPECT_TRUE(rebuilt == added) << name << " differs from a new device's";
    }
    ASSERT_TRUE(machine_->Plug(serial_, error)) << error;
    Reply status = Status();
    EXPECT_EQ(Word(status, 1), changed.totalSectors);
    EXPECT_EQ(Word(status, 2), 0u);
    EXPECT_EQ(Word(status, 4), changed.unitSectors);
    // The last page depends on the firmware: with 4.20 there are 31 pages, so page 30 is read.
    uint16_t last = uint16_t(changed.PageCount() - 1);
    EXPECT_EQ(In(VendorCdb(0x131, {uint8_t(last), uint8_t(last >> 8), 2, 0, 0, 0}), 512).dataIn,
              Bytes(512, 0));
}

INSTANTIATE_TEST_SUITE_P(Settings, Rebuild,
                         ::testing::Values(RebuildCase{"total-sectors", "16384"},
                                           RebuildCase{"unit-sectors", "512"},
                                           RebuildCase{"firmware", "4.20"}));

TEST(ConfigChange, RefusesUnknownKeysAndBadValues) {
    DeviceConfig config = testing_machine::Config("TSTMODEL00000009");
    std::string error;
    // Several settings can change in one call. The values set here are what the refused changes
    // below must leave alone.
    EXPECT_TRUE(config.Change({{"firmware", "4.20"}, {"geometry", "odd"}}, error)) << error;
    EXPECT_EQ(config.firmware, "4.20");
    for (const Settings& bad :
         {Settings{{"colour", "red"}}, Settings{{"serial", "X"}}, Settings{{"unit-sectors", "300"}},
          Settings{{"strict", "yes"}}, Settings{{"attempt-limit", "five"}}}) {
        // All settings are compared as a whole, so a refused change that had altered another field
        // would be found.
        DeviceConfig before = config;
        EXPECT_FALSE(config.Change(bad, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(config.ToSettings(), before.ToSettings());
    }
}

} // namespace

namespace {

// The range takes in both ends. Two sectors from 98 end at 99 and pass, two from 99 reach 100 and
// fail, 103 fails and 104 passes. The vendor sector read falls under the rule as well as the
// standard read and write.
TEST_F(Arrivals, SectorRangeFaultHitsOnlyTransfersThatTouchIt) {
    AddFault("kind=fail lba=100-103 when=always sense=3/11/00");
    Bytes two(1024, 0x33);
    EXPECT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 98, 0, 0, 2, 0}), two).outcome, Outcome::Good);
    EXPECT_EQ(Out(Cdb({0x2A, 0, 0, 0, 0, 99, 0, 0, 2, 0}), two).outcome, Outcome::Check);
    EXPECT_EQ(In(Cdb({0x28, 0, 0, 0, 0, 103, 0, 0, 1, 0}), 512).outcome, Outcome::Check);
    EXPECT_EQ(In(Cdb({0x28, 0, 0, 0, 0, 104, 0, 0, 1, 0}), 512).outcome, Outcome::Good);
    EXPECT_EQ(In(VendorCdb(0x305, {101, 0, 0, 0}), 512).outcome, Outcome::Check);
    EXPECT_EQ(Status().outcome, Outcome::Good); // other commands are not in the range
}

TEST_F(Arrivals, SenseScriptPlaysItsKeysInTurn) {
    AddFault("kind=sense keys=6,2,0");
    // Each request plays the next key of the list, so the order of these calls is what is tested.
    EXPECT_EQ(Sense()[2], 6);
    Bytes second = Sense();
    EXPECT_EQ(second[2], 2);
    // The script gives keys only; the code 4 for not ready is added to key 2 by the device.
    EXPECT_EQ(second[12], 4);
    EXPECT_EQ(Sense()[2], 0);
    AddFault("kind=sense keys=2 when=always"); // a sense that never clears
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Sense()[2], 2);
}

TEST_F(Model, InquiryTypeCanBeForced) {
    DeviceConfig config = testing_machine::Config(kSerial);
    config.inquiryType = 5; // a disk volume that claims to be a CD-ROM
    Build(config);
    // Byte 0 holds the device type, where 5 is a CD-ROM and 0 a disk.
    EXPECT_EQ(In(Cdb({0x12, 0, 0, 0, 96, 0}), 96).dataIn[0], 5);
}

} // namespace

namespace {

// A device of presentation auto shows what the system and its flags make the host expect.
TEST_F(Model, AutoPresentationFollowsTheSystemAndTheFlags) {
    // win98 and win2k show a CD, while win98se and win2k-sp3 show a disk in mode 0. In mode 1 or 2
    // with firmware from 4.3 the later systems get both; with 4.20 mode 1 still gives a disk
    // alone.
    const struct {
        const char* windows;
        const char* firmware;
        uint32_t sessionMode;
        const char* shown;
    } cases[] = {
        {"win98", "4.70", 0, "CD"},          {"win2k", "4.70", 2, "CD"},
        {"win98se", "4.70", 0, "DISK"},      {"winme", "4.70", 0, "DISK"},
        {"win2k-sp3", "4.70", 0, "DISK"},    {"winxp", "4.70", 0, "DISK"},
        {"winxp", "4.70", 1, "CD+DISK"},     {"win98se", "4.70", 2, "CD+DISK"},
        {"winme", "4.30", 1, "CD+DISK"},     {"winxp", "4.20", 1, "DISK"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.windows) + " " + c.firmware + " mode " +
                     std::to_string(c.sessionMode));
        // The system is written to the machine before the device is plugged, since the
        // presentation is read from the bus right after Plug.
        MachineConfig settings = machine_->Config();
        settings.windows = c.windows;
        machine_->WriteConfig(settings);
        char serial[17];
        // Seven letters and nine digits make the 16 characters, and the array has one more for the
        // NUL. The counter keeps serials unique, as a duplicate would be refused.
        std::snprintf(serial, sizeof serial, "TSTAUTO%09d", ++n);
        DeviceConfig config = testing_machine::Config(serial, c.firmware);
        config.presentation = "auto";
        config.sessionMode = c.sessionMode;
        std::string error;
        ASSERT_TRUE(machine_->AddDevice(config, error)) << error;
        ASSERT_TRUE(machine_->Plug(serial, error)) << error;
        EXPECT_EQ(machine_->Bus().Find(serial)->presentation, c.shown);
        // Taken off the bus again, so that the devices of earlier rows do not pile up there.
        ASSERT_TRUE(machine_->Unplug(serial, error)) << error;
    }
}

} // namespace
