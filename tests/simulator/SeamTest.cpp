// Round trips through the seam under Wine: the simulated volumes, SCSI pass-through in its
// exact 32-bit forms, volume locks, the drive table, WM_DEVICECHANGE, a second process on
// the same machine, and stashsim driven as a program.
#include "tests/support/MessagePump.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Device.h"
#include "simulator/HiddenFixtures.h"
#include "simulator/Machine.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/SimulatedVolume.h"

using simulated_volume::SerialFileText;
using simulated_volume::VendorCdb;
using simulator::Bytes;

namespace {

// The serials stand for eight devices on one machine that every Seam test shares, and what a test
// does to a device stays in the machine's folder for the tests after it. SetUp adds them once;
// tests find a device again through LetterOf, send commands through Execute and its small
// wrappers, and plug or unplug through TheMachine. A test that alters a volume or raises faults
// should therefore keep to a device whose later users don't mind: kDisk, for one, keeps a secure
// area after its first test.
const char kDisk[] = "SEAMDISK00000001";  // plugged at start; deposit round trip, locks
const char kPlug[] = "SEAMPLUG00000002";  // plugged and unplugged by the window test
const char kCd[] = "SEAMCDROM0000003";    // the CD-ROM presentation
const char kLeave[] = "SEAMLEAVE0000004"; // leaves and returns after 0x48
const char kShare[] = "SEAMSHARE0000005"; // shared with a child process
const char kSlow[] = "SEAMSLOW00000007";  // not ready for a while after each arrival
const char kTable[] = "SEAMTABLE0000006"; // the drive table, its factory volume untouched
const char kSwap[] = "SEAMSWAP00000008";  // a CD-ROM swapped to a disk on its letter

std::string g_folder;

// Builds a new object on the shared folder at each call. The folder, not the object, ties together
// this process, its child and the seam, so tests needn't pass a Machine around.
simulator::Machine TheMachine() {
    return simulator::Machine(g_folder);
}

// Runs once before the first test and once after the last. The parent process makes the machine
// and exports its folder; a child started by TwoProcessesShareOneMachine takes that folder over
// instead, and must neither create nor remove anything there.
class SeamMachine : public ::testing::Environment {
public:
    void SetUp() override {
        char existing[MAX_PATH] = {};
        // Called with no buffer, GetEnvironmentVariableA returns the size needed, which is
        // non-zero for a variable that exists, so this asks for presence alone. The second call
        // then fetches the folder; both must succeed for the process to count as a child.
        if (::GetEnvironmentVariableA("TESSARY_SEAM_CHILD", nullptr, 0) &&
            ::GetEnvironmentVariableA("TESSARY_SIMULATOR", existing, sizeof existing)) {
            g_folder = existing; // a child process on the parent's machine
        } else {
            g_folder = testing_machine::FreshFolder("seam");
            std::string error;
            ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
            simulator::Machine machine(g_folder);
            // The other four devices are added here but stay unplugged, because their tests want
            // to watch the arrival themselves.
            for (const char* serial : {kDisk, kPlug, kCd, kLeave, kShare, kTable, kSlow, kSwap}) {
                simulator::DeviceConfig config = testing_machine::Config(serial);
                // These compare pointers, not text. That works because the loop's list holds the
                // very arrays named here; a serial from a std::string or a second literal would
                // not match.
                if (serial == kCd || serial == kSwap)
                    config.presentation = "cd";
                if (serial == kSlow)
                    config.notReadyMs = 20000;
                ASSERT_TRUE(machine.AddDevice(config, error)) << error;
            }
            // Tests on these four devices call LetterOf without plugging first, so they depend on
            // this step.
            for (const char* serial : {kDisk, kLeave, kShare, kTable}) {
                ASSERT_TRUE(machine.Plug(serial, error)) << error;
            }
            ::SetEnvironmentVariableA("TESSARY_SIMULATOR", g_folder.c_str());
        }
        // Set in parent and child alike, since the speed belongs to the process and the child's
        // SetUp takes the other branch above.
        platform::SetClockSpeed(20);
    }
    // The marker is set in the child for its whole life, while the parent clears its own right
    // after starting the child. So the child leaves the folder to the parent, and the parent
    // removes it at the end.
    void TearDown() override {
        if (!::GetEnvironmentVariableA("TESSARY_SEAM_CHILD", nullptr, 0)) {
            testing_machine::RemoveFolder(g_folder);
        }
    }
};

// The initialiser runs before main, which is early enough for the environment to be registered
// when the tests start. GoogleTest owns the object from then on; deleting it here would free it
// twice.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new SeamMachine);

// Returns the first letter of an attached device, or 0 when the serial is not on the bus, is
// detached or has no letter. It reads the bus and not the drive table, so it can see a device
// before the seam announces it; LateRemovalWindow depends on that difference.
char LetterOf(const char* serial) {
    simulator::BusState bus = TheMachine().Bus();
    const simulator::BusEntry* e = bus.Find(serial);
    return e && e->attached && !e->letters.empty() ? e->letters[0] : 0;
}

// Gives the form "E:\" with its closing backslash, which names the root directory, where
// OpenVolume's path names the volume itself.
std::string Root(char letter) {
    return std::string(1, letter) + ":\\";
}

// For 'E' the path is \\.\E: without a closing backslash. Both share flags are needed, as several
// tests hold two handles on one volume. The caller closes the handle; a refusal comes back as
// INVALID_HANDLE_VALUE with the reason in GetLastError.
HANDLE OpenVolume(char letter) {
    std::string path = std::string("\\\\.\\") + letter + ":";
    return platform::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
}

// The byte offsets the requests below are built with are the system's own 32-bit layout.
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44 && sizeof(SCSI_PASS_THROUGH) == 44);
// Execute and the malformed-request test write these positions as plain numbers, so a layout that
// differs must stop the build. DataBuffer and DataBufferOffset both sit at 20, which lets Execute
// fill one place with a pointer in the direct form and with an offset in the buffered form.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == 2 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == 6 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoLength) == 7 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28 &&
              offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20);
// The values follow from the system's control code scheme: device 4, access 3 and function 0x405
// give 0x40000 + 0xC000 + 0x1014 = 0x4D014.
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014 && IOCTL_SCSI_PASS_THROUGH == 0x4D004);
static_assert(FSCTL_LOCK_VOLUME == 0x90018 && FSCTL_UNLOCK_VOLUME == 0x9001C &&
              FSCTL_DISMOUNT_VOLUME == 0x90020);

// Keeps two outcomes apart: ok and error tell whether the request went through at all, status and
// senseKey what the device answered. A command can have ok TRUE and still have failed with status
// 2. The 0xEE defaults keep a result nobody filled in from looking like success.
struct Spt {
    BOOL ok = FALSE;
    DWORD error = 0;
    uint8_t status = 0xEE;
    uint8_t senseKey = 0xEE;
};

// One command in the request form of the Windows 2000/XP executor: the direct form with
// data, the buffered form without.
Spt Execute(HANDLE h, Bytes cdb, bool in, void* data, DWORD length) {
    // The first 80 bytes are the request: header in 0 to 43, sense data in 48 to 71, the rest
    // spare. Starting from zero also means that a sense area nobody writes to reads back as key 0.
    uint8_t buffer[112] = {};
    // The header's own length field, which must be 44; the malformed-request test shows 40 being
    // refused.
    buffer[0] = 44;
    buffer[4] = 1; // TargetId
    buffer[6] = 14;
    buffer[7] = 24;
    buffer[8] = in ? 1 : 0;
    simulator::PutLe32(buffer + 12, length);
    // The time-out is in seconds; HungCommandTimesOutOnTheDeviceClock counts on these 10.
    simulator::PutLe32(buffer + 16, 10);
    // With data this is the caller's address, and the cast to 32 bits loses nothing because the
    // size assertions above hold only for 32-bit pointers. Without data it is an offset just past
    // the request, where nothing is transferred.
    simulator::PutLe32(buffer + 20, length ? uint32_t(uintptr_t(data)) : 80);
    // Sense data of 24 bytes from 48 ends at 72, inside the 80 bytes handed over as output.
    simulator::PutLe32(buffer + 24, 48);
    // Pads a shorter command with zeros, so a 6-byte INQUIRY goes out as 14 bytes, and would cut a
    // longer one. The parameter is a copy, so the caller's command keeps its length.
    cdb.resize(14, 0);
    std::memcpy(buffer + 28, cdb.data(), 14);
    DWORD returned = 0;
    Spt r;
    // The same buffer serves as input and output, since the status and the sense data come back in
    // the request itself. The direct form's data moves through the caller's memory instead, so
    // data must stay valid and hold length bytes during the call.
    r.ok = length ? platform::DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, buffer, 80, buffer,
                                              80, &returned, nullptr)
                  : platform::DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, buffer, 44, buffer, 80,
                                              &returned, nullptr);
    // Read before any other system call can replace it, and set to 0 on success, where the last
    // error may be left from something earlier.
    r.error = r.ok ? 0 : ::GetLastError();
    r.status = buffer[2];
    // In fixed-format sense data the key is in byte 2, here 48 + 2 = 50.
    r.senseKey = buffer[48 + 2];
    return r;
}

// Both halves must agree: a request that went through with CHECK CONDITION is not good.
bool Good(const Spt& r) {
    return r.ok && r.status == 0;
}

// For reads that are expected to work. A failure is recorded but the test goes on, and the
// returned bytes still have the full length, zeros where nothing arrived, so callers may index
// them. The length must not be 0, which would make Execute choose the buffered form.
Bytes In(HANDLE h, const Bytes& cdb, DWORD length) {
    Bytes data(length, 0);
    Spt r = Execute(h, cdb, true, data.data(), length);
    EXPECT_TRUE(Good(r)) << "error " << r.error << " status " << int(r.status);
    return data;
}

// Counts in 32-bit little-endian words, not bytes: word 3 is bytes 12 to 15, so a 20-byte reply
// has words 0 to 4. Nothing checks the range.
uint32_t Word(const Bytes& data, int n) {
    return simulator::Le32(&data[4 * n]);
}

// Command 0x41 carries a unit count before the text, the others start with the text. Password(h,
// 0x41, "pw", 32, 8) sends 8 in bytes 0 to 3, "pw" in 4 and 5 and zeros up to 32. The text must
// fit into size less its start, and units is ignored for other codes.
Spt Password(HANDLE h, uint16_t code, const char* text, DWORD size = 16, uint32_t units = 0) {
    Bytes data(size, 0);
    size_t at = code == 0x41 ? 4 : 0;
    if (code == 0x41)
        simulator::PutLe32(data.data(), units);
    std::memcpy(&data[at], text, std::strlen(text));
    return Execute(h, VendorCdb(code), false, data.data(), size);
}

// Builds READ(10) or WRITE(10) for one block: the address is big-endian in bytes 2 to 5, unlike
// the little-endian request header, and the 1 in byte 8 is the block count. The buffer must hold
// 512 bytes whichever way the data goes.
Spt Sector(HANDLE h, bool write, uint32_t lba, Bytes& data) {
    Bytes cdb = {uint8_t(write ? 0x2A : 0x28), 0, 0, 0, 0, 0, 0, 0, 1, 0};
    simulator::PutBe32(&cdb[2], lba);
    return Execute(h, cdb, !write, data.data(), 512);
}

// READ CAPACITY answers with the last block's address, one less than the number of sectors: 65535
// means 65536 sectors, or 32 MiB.
uint32_t LastLba(HANDLE h) {
    return simulator::Be32(In(h, {0x25}, 8).data());
}


// Follows one address, 2047, through both areas of the device: each area must keep its own content
// there, and the reported capacity must change with the area shown. The steps build on each other,
// so their order matters.
TEST(Seam, InquiryCapacityAndDepositRoundTrip) {
    char letter = LetterOf(kDisk);
    ASSERT_NE(letter, 0);
    HANDLE h = OpenVolume(letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes inquiry = In(h, {0x12, 0, 0, 0, 96, 0}, 96);
    // Eight bytes of vendor name from offset 8, then the first two of the product name from 16.
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 18), "TervalnkSt");
    EXPECT_EQ(LastLba(h), 65535u);

    Bytes status = In(h, VendorCdb(0x40), 20);
    EXPECT_EQ(Word(status, 1), 65536u);
    EXPECT_EQ(Word(status, 2), 0u);
    // Eight units of 256 sectors make a secure area of 2048 sectors, as the next line reads back
    // from word 2.
    ASSERT_TRUE(Good(Password(h, 0x41, "pw", 32, 8)));
    EXPECT_EQ(Word(In(h, VendorCdb(0x40), 20), 2), 8u * 256);

    EXPECT_TRUE(Good(Password(h, 0x42, "nope"))); // acknowledged, stays closed
    // Word 3 is the only sign of the refusal, since a wrong password also ends with good status.
    // Word 6 of 0x360 counts the failed attempts, and the right password below sets it back to 0.
    EXPECT_EQ(Word(In(h, VendorCdb(0x40), 20), 3), 0u);
    EXPECT_EQ(Word(In(h, VendorCdb(0x360), 32), 6), 1u);
    EXPECT_TRUE(Good(Password(h, 0x42, "pw")));
    EXPECT_EQ(Word(In(h, VendorCdb(0x40), 20), 3), 1u);
    EXPECT_EQ(Word(In(h, VendorCdb(0x360), 32), 6), 0u);
    // While the secure area is open, the capacity is that area's alone: 2048 sectors, the last
    // being 2047.
    EXPECT_EQ(LastLba(h), 2047u);

    // Two different fill values, so that a read shows which area it came from.
    Bytes secret(512, 0x3C), publicData(512, 0xA5), read(512, 0);
    ASSERT_TRUE(Good(Sector(h, true, 2047, secret)));
    EXPECT_FALSE(Good(Sector(h, true, 2048, secret))); // beyond the secure area
    ASSERT_TRUE(Good(Sector(h, false, 2047, read)));
    EXPECT_EQ(read, secret);
    ASSERT_TRUE(Good(Password(h, 0x42, "")));
    // The public area is the rest of the device: 65536 - 2048 = 63488 sectors, the last being
    // 63487.
    EXPECT_EQ(LastLba(h), 65535u - 2048);
    // Writes over the address that held the secret a moment ago. If the two areas overlapped, the
    // read after opening again would find 0xA5 in place of 0x3C.
    ASSERT_TRUE(Good(Sector(h, true, 2047, publicData)));
    ASSERT_TRUE(Good(Sector(h, false, 2047, read)));
    EXPECT_EQ(read, publicData);
    ASSERT_TRUE(Good(Password(h, 0x42, "pw")));
    ASSERT_TRUE(Good(Sector(h, false, 2047, read)));
    EXPECT_EQ(read, secret);
    ASSERT_TRUE(Good(Password(h, 0x42, "")));

    EXPECT_TRUE(Good(Execute(h, VendorCdb(0x43), false, nullptr, 0))); // buffered form
    std::string transcript = simulator::Device(TheMachine(), kDisk).Transcript();
    // The transcript tells the two request forms apart, so this proves that a command without data
    // really took the buffered one.
    EXPECT_NE(transcript.find(std::string("SPT-B:") + letter + " v=0x0043"), std::string::npos);
    // The command is logged as sent, 28 hex digits for 14 bytes, with the zeros Execute added to
    // the six of INQUIRY; 0x60 is the length 96.
    EXPECT_NE(transcript.find(std::string("SPT-D:") + letter +
                              " INQUIRY cdb=12000000600000000000"
                              "00000000 in96"),
              std::string::npos);
    EXPECT_TRUE(platform::CloseHandle(h));
}

// Compares what the drive calls report with the volume's own sectors. It uses a device whose
// volume no test writes to.
TEST(Seam, DriveTableShowsTheSimulatedVolume) {
    char letter = LetterOf(kTable);
    ASSERT_NE(letter, 0);
    // Bit 0 stands for A, so E is bit 4, or 0x10.
    EXPECT_TRUE(platform::GetLogicalDrives() & (1u << (letter - 'A')));
    char roots[256];
    // The result leaves out the list's final terminator. It is 0 on failure, and at least the
    // buffer size when the list did not fit, hence the two assertions before roots is read.
    DWORD n = platform::GetLogicalDriveStringsA(sizeof roots, roots);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, sizeof roots);
    bool found = false;
    // The roots lie one after another, each with its own terminator, and an empty string ends the
    // list.
    for (const char* p = roots; *p; p += std::strlen(p) + 1)
        found = found || Root(letter) == p;
    EXPECT_TRUE(found);
    EXPECT_EQ(platform::GetLogicalDriveStringsA(3, roots), n + 1); // too small: the size needed
    EXPECT_EQ(platform::GetDriveTypeA(Root(letter).c_str()), UINT(DRIVE_REMOVABLE));
    // Mode 6 asks for reading and writing together.
    EXPECT_EQ(platform::access(Root(letter).c_str(), 6), 0);

    HANDLE h = OpenVolume(letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes boot(512);
    // The volume's boot sector is at block 32 of the device, not at block 0.
    ASSERT_TRUE(Good(Sector(h, false, 32, boot)));
    platform::CloseHandle(h);
    DWORD serial = 0;
    char name[32], type[32];
    ASSERT_TRUE(platform::GetVolumeInformationA(Root(letter).c_str(), name, sizeof name, &serial,
                                                nullptr, nullptr, type, sizeof type));
    // A FAT16 boot sector holds the volume serial number at byte 39, so the drive call must report
    // what is on the medium, not a number of its own.
    EXPECT_EQ(serial, simulator::Le32(&boot[39]));
    EXPECT_STREQ(type, "FAT16");
}

TEST(Seam, LockedVolumeIsInUseForOtherHandles) {
    char letter = LetterOf(kDisk);
    // Both handles must be open before the lock is taken, because a locked volume refuses new
    // ones, as shown further down.
    HANDLE first = OpenVolume(letter), second = OpenVolume(letter);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(
        platform::DeviceIoControl(first, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
    // The holder of the lock may still work on the volume; the lock shuts out the others.
    EXPECT_TRUE(platform::DeviceIoControl(first, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &n,
                                          nullptr));
    EXPECT_FALSE(
        platform::DeviceIoControl(second, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The refusal comes from the lock, since OpenVolume asks for sharing in both directions.
    EXPECT_EQ(OpenVolume(letter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    platform::CloseHandle(first); // closing releases the lock
    // The second handle was refused, not broken: it gets the lock as soon as the first handle is
    // gone.
    EXPECT_TRUE(
        platform::DeviceIoControl(second, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_TRUE(platform::DeviceIoControl(second, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &n,
                                          nullptr));
    // Unlocking needs a lock that is held, so the second unlock in a row fails.
    EXPECT_FALSE(platform::DeviceIoControl(second, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &n,
                                           nullptr));
    // A control code the seam does not serve must fail with its own error instead of passing as
    // done.
    EXPECT_FALSE(platform::DeviceIoControl(second, 0x70000, nullptr, 0, nullptr, 0, &n, nullptr));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    platform::CloseHandle(second);
}

// One way to break a correct request: spoil changes the bytes, inSize and outSize are what
// DeviceIoControl is told. The buffer behind it always has 80 bytes, even where a smaller size is
// claimed.
struct BadRequest {
    const char* name;
    std::function<void(uint8_t*)> spoil;
    DWORD inSize, outSize;
};

// Two kinds of refusal are tested. A request of the wrong shape fails in DeviceIoControl itself,
// while a well-formed request with a bad command reaches the device and comes back with CHECK
// CONDITION.
TEST(Seam, MalformedPassThroughRequestsAreRefusedWithoutHarm) {
    HANDLE h = OpenVolume(LetterOf(kDisk));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // A real buffer of the full transfer length, so that the case without a buffer differs from
    // the others in that one point.
    static uint8_t data[512];
    // Each case breaks one rule. Sense data of 24 bytes from 70 would end at 94, past the 80; a
    // command may have at most 16 bytes, so 17 is the first length too many; sizes of 40 and 20
    // fall short of the 44-byte header.
    const BadRequest cases[] = {
        {"length field 40", [](uint8_t* b) { b[0] = 40; }, 80, 80},
        {"no CDB", [](uint8_t* b) { b[6] = 0; }, 80, 80},
        {"CDB of 17 bytes", [](uint8_t* b) { b[6] = 17; }, 80, 80},
        {"sense beyond the buffer", [](uint8_t* b) { simulator::PutLe32(b + 24, 70); }, 80, 80},
        {"input shorter than the header", [](uint8_t*) {}, 40, 80},
        {"output shorter than the header", [](uint8_t*) {}, 80, 20},
        {"data without a buffer", [](uint8_t* b) { simulator::PutLe32(b + 20, 0); }, 80, 80},
    };
    for (const BadRequest& c : cases) {
        // Built anew for each case, or the damage of one would carry over and hide what the next
        // one tests.
        uint8_t buffer[80] = {};
        buffer[0] = 44;
        buffer[6] = 14;
        buffer[7] = 24;
        buffer[8] = 1;
        simulator::PutLe32(buffer + 12, 512);
        simulator::PutLe32(buffer + 16, 10);
        simulator::PutLe32(buffer + 20, uint32_t(uintptr_t(data)));
        simulator::PutLe32(buffer + 24, 48);
        // A read of one block: the command starts at 28, and its block count is in byte 8 of it,
        // hence 36.
        buffer[28] = 0x28;
        buffer[36] = 1;
        c.spoil(buffer);
        DWORD n = 0;
        EXPECT_FALSE(platform::DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH_DIRECT, buffer, c.inSize,
                                               buffer, c.outSize, &n, nullptr))
            << c.name;
        // Just that some error is set; the test doesn't fix which one.
        EXPECT_NE(::GetLastError(), 0u) << c.name;
    }
    // The buffered form's data must lie inside the request.
    uint8_t buffered[112] = {44, 0, 0, 0, 1, 0, 14, 24, 1};
    // 512 bytes from offset 80 would end at 592, while the output has 112.
    simulator::PutLe32(buffered + 12, 512);
    simulator::PutLe32(buffered + 20, 80);
    simulator::PutLe32(buffered + 24, 48);
    buffered[28] = 0x28;
    buffered[36] = 1;
    DWORD n = 0;
    EXPECT_FALSE(platform::DeviceIoControl(h, IOCTL_SCSI_PASS_THROUGH, buffered, 44, buffered, 112,
                                           &n, nullptr));

    Bytes bad = VendorCdb(0x40);
    // Spoils one byte inside the vendor command, which leaves the request itself correct.
    bad[12] = 'X';
    Bytes reply(20, 0);
    Spt r = Execute(h, bad, true, reply.data(), 20);
    EXPECT_TRUE(r.ok);      // the device answers ...
    EXPECT_EQ(r.status, 2); // ... CHECK CONDITION
    // Sense key 5 is ILLEGAL REQUEST.
    EXPECT_EQ(r.senseKey, 5);
    EXPECT_EQ(In(h, {0x03, 0, 0, 0, 18, 0}, 18)[2], 5); // pending until REQUEST SENSE
    // An ordinary command must work again once the error has been collected, which is the "without
    // harm" of the test's name.
    EXPECT_EQ(In(h, {0x12, 0, 0, 0, 96, 0}, 96)[8], 'T');
    platform::CloseHandle(h);
}

// The fault is set through a Device object while the command goes through a volume handle; they
// meet in the device's folder.
TEST(Seam, HungCommandTimesOutOnTheDeviceClock) {
    simulator::Device device(TheMachine(), kTable);
    simulator::FaultRule rule;
    std::string error;
    // The rule applies to the first 0x40 and is then used up, which the second, successful command
    // confirms.
    ASSERT_TRUE(simulator::FaultRule::FromLine("kind=hang v=0x40 when=once", rule, error));
    ASSERT_TRUE(device.AddFault(rule));
    HANDLE h = OpenVolume(LetterOf(kTable));
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes reply(20, 0);
    // Taken from platform, not from the system, so that start and end are measured on the clock
    // whose speed SetUp changed.
    DWORD start = platform::GetTickCount();
    Spt hung = Execute(h, VendorCdb(0x40), true, reply.data(), 20);
    EXPECT_FALSE(hung.ok);
    EXPECT_EQ(hung.error, DWORD(ERROR_SEM_TIMEOUT));
    EXPECT_GE(platform::GetTickCount() - start, 10000u); // the request's own time-out
    EXPECT_TRUE(Good(Execute(h, VendorCdb(0x40), true, reply.data(), 20)));
    EXPECT_NE(device.Transcript().find("-> HUNG"), std::string::npos);
    platform::CloseHandle(h);
}

// A volume broadcast reduced to what the tests compare: the event, and a mask with one bit for
// each drive letter.
struct Notice {
    WPARAM event;
    DWORD mask;
};
// Written by NoticeWindow and read by the tests on the same thread, because a window's messages
// are handled on the thread that made it; so no lock is needed. Each test clears it before it
// starts.
std::vector<Notice> g_notices;

// Collects volume arrivals and removals and leaves other messages to the default procedure.
LRESULT CALLBACK NoticeWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DEVICECHANGE && (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE)) {
        // Just the common header may be read until its type is known; the unit mask exists in the
        // volume form alone.
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(l);
        if (header && header->dbch_devicetype == DBT_DEVTYP_VOLUME) {
            // Copies the values out, since the broadcast structure need not outlive the message.
            g_notices.push_back({w, reinterpret_cast<DEV_BROADCAST_VOLUME*>(l)->dbcv_unitmask});
        }
        return TRUE;
    }
    return ::DefWindowProcA(window, message, w, l);
}

// Makes an ordinary top-level window that is never shown, because broadcasts don't reach
// message-only windows. On a second call the class is already registered; RegisterClassA then
// fails without effect and the first registration is used. The caller destroys the window.
HWND MakeWindow() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = NoticeWindow;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "SeamNoticeWindow";
    ::RegisterClassA(&wc);
    return ::CreateWindowExA(0, wc.lpszClassName, "notices", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
}

// The mask must equal the letter's bit exactly, so a broadcast that covered several letters at
// once would not count.
bool Noticed(WPARAM event, char letter) {
    for (const Notice& n : g_notices) {
        if (n.event == event && n.mask == (1u << (letter - 'A')))
            return true;
    }
    return false;
}

TEST(Seam, PlugAndUnplugArriveAsDeviceChangeBroadcasts) {
    platform::GetLogicalDrives(); // binds the seam (and starts its watcher)
    // The window must exist before the plug, or the arrival would be announced with nobody to
    // receive it.
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    g_notices.clear();
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kPlug, error)) << error;
    char letter = LetterOf(kPlug);
    // Broadcasts reach NoticeWindow while this thread handles its messages, so waiting without
    // pumping would never see one.
    ASSERT_TRUE(PumpUntil([&] { return Noticed(DBT_DEVICEARRIVAL, letter); }));
    EXPECT_EQ(platform::GetDriveTypeA(Root(letter).c_str()), UINT(DRIVE_REMOVABLE));
    // Opened now so that there is a handle from before the unplug to try afterwards.
    HANDLE h = OpenVolume(letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(machine.Unplug(kPlug, error)) << error;
    ASSERT_TRUE(PumpUntil([&] { return Noticed(DBT_DEVICEREMOVECOMPLETE, letter); }));
    // The letter must be gone from all three views: drive type, drive mask and, below, a new open.
    EXPECT_EQ(platform::GetDriveTypeA(Root(letter).c_str()), UINT(DRIVE_NO_ROOT_DIR));
    EXPECT_FALSE(platform::GetLogicalDrives() & (1u << (letter - 'A')));
    Bytes reply(20);
    Spt gone = Execute(h, VendorCdb(0x40), true, reply.data(), 20);
    EXPECT_FALSE(gone.ok); // an open handle fails once the device is gone
    EXPECT_EQ(OpenVolume(letter), INVALID_HANDLE_VALUE);
    platform::CloseHandle(h);
    ::DestroyWindow(window);
}

TEST(Seam, DetachAttachCommandLeavesAndReturns) {
    HWND window = MakeWindow();
    g_notices.clear();
    char letter = LetterOf(kLeave);
    ASSERT_NE(letter, 0);
    HANDLE h = OpenVolume(letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes words(12, 0);
    simulator::PutLe32(&words[0], 1000);
    simulator::PutLe32(&words[4], 40000);
    EXPECT_TRUE(Good(Execute(h, VendorCdb(0x48), false, words.data(), 12)));
    ASSERT_TRUE(PumpUntil([&] { return Noticed(DBT_DEVICEREMOVECOMPLETE, letter); }));
    ASSERT_TRUE(PumpUntil([&] { return Noticed(DBT_DEVICEARRIVAL, letter); }));
    // The two waits above would also pass if the arrival had come first; this fixes the order.
    EXPECT_EQ(g_notices.front().event, WPARAM(DBT_DEVICEREMOVECOMPLETE));
    Bytes reply(40);
    // The return does not revive a handle from before the departure; it has to be opened again.
    EXPECT_FALSE(Execute(h, VendorCdb(0x100), true, reply.data(), 40).ok); // the old handle
    platform::CloseHandle(h);
    HANDLE again = OpenVolume(LetterOf(kLeave));
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    Bytes info = In(again, VendorCdb(0x100), 40);
    // Bytes 24 to 39 of this reply are the 16-character serial, which shows that the same device
    // came back.
    EXPECT_EQ(std::string(info.begin() + 24, info.end()), kLeave);
    platform::CloseHandle(again);
    ::DestroyWindow(window);
}

// What a handler of a removal sees of the letter when the device has returned in the
// meantime (a slow handler, or one late in its thread's cycle): the returning volume joins
// the drive table only just before its own arrival is announced.
struct LetterSeen {
    // Must be set before messages are pumped: the window procedure ignores volumes with any other
    // letter.
    char letter = 0;
    const char* serial = nullptr;
    // 0 means that the event has not been seen. The test waits for atArrival to leave 0, so the
    // drive types it expects must be non-zero, as they are.
    UINT atRemoval = 0;
    UINT atArrival = 0;
    bool returned = false; // the device was back on the bus during the removal's handling
};
// Shared by the test and LateRemovalWindow, which run on the same thread.
LetterSeen g_seen;

// Plays a slow handler. During a removal it does not return until the device is back on the bus,
// and only then asks for the drive type, which is the moment the rule above the struct is about.
LRESULT CALLBACK LateRemovalWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DEVICECHANGE && (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE)) {
        auto* volume = reinterpret_cast<DEV_BROADCAST_VOLUME*>(l);
        if (volume && volume->dbcv_devicetype == DBT_DEVTYP_VOLUME &&
            volume->dbcv_unitmask == (1u << (g_seen.letter - 'A'))) {
            std::string root = Root(g_seen.letter);
            if (w == DBT_DEVICEREMOVECOMPLETE) {
                // Pumps messages inside a message handler on purpose. LetterOf reads the bus, so
                // the wait ends with the device's return even while the drive table still lacks
                // the letter.
                g_seen.returned = PumpUntil([] { return LetterOf(g_seen.serial) != 0; });
                g_seen.atRemoval = platform::GetDriveTypeA(root.c_str());
            } else {
                g_seen.atArrival = platform::GetDriveTypeA(root.c_str());
            }
        }
        return TRUE;
    }
    return ::DefWindowProcA(window, message, w, l);
}

TEST(Seam, ALetterLeavesTheDriveTableUntilTheReturnIsAnnounced) {
    platform::GetLogicalDrives(); // binds the seam (and starts its watcher)
    WNDCLASSA wc = {};
    wc.lpfnWndProc = LateRemovalWindow;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "SeamLateRemovalWindow";
    ::RegisterClassA(&wc);
    HWND window = ::CreateWindowExA(0, wc.lpszClassName, "late", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                    100, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kSwap, error)) << error;
    // The members not listed fall back to their defaults, which clears anything seen before.
    g_seen = {LetterOf(kSwap), kSwap};
    ASSERT_NE(g_seen.letter, 0);
    // The first arrival, as a CD-ROM, has to be over before the swap. Otherwise the wait further
    // down could take it for the return; the reset on the next line serves the same end.
    ASSERT_TRUE(PumpUntil([] { return g_seen.atArrival == DRIVE_CDROM; }));
    g_seen.atArrival = 0;
    HANDLE h = OpenVolume(g_seen.letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes words(8, 0);
    simulator::PutLe32(&words[0], 40);
    simulator::PutLe32(&words[4], 4000);
    EXPECT_TRUE(Good(Execute(h, VendorCdb(0x306), false, words.data(), 8)));
    platform::CloseHandle(h);
    ASSERT_TRUE(PumpUntil([] { return g_seen.atArrival != 0; }));
    // Shows that the device really was back while the removal was being handled. Without this, the
    // check of atRemoval could pass simply because the device was still away.
    EXPECT_TRUE(g_seen.returned);
    EXPECT_EQ(LetterOf(kSwap), g_seen.letter); // the disk took the CD-ROM's letter
    EXPECT_EQ(g_seen.atRemoval, UINT(DRIVE_NO_ROOT_DIR));
    EXPECT_EQ(g_seen.atArrival, UINT(DRIVE_REMOVABLE));
    // Leaves the device unplugged, as SetUp did.
    ASSERT_TRUE(machine.Unplug(kSwap, error)) << error;
    ::DestroyWindow(window);
}

TEST(Seam, CdromVolumeCarriesTheSerialFile) {
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kCd, error)) << error;
    char letter = LetterOf(kCd);
    EXPECT_EQ(platform::GetDriveTypeA(Root(letter).c_str()), UINT(DRIVE_CDROM));
    HANDLE volume = OpenVolume(letter);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    // Byte 0 of INQUIRY is the device type, and 5 is a CD-ROM.
    EXPECT_EQ(In(volume, {0x12, 0, 0, 0, 96, 0}, 96)[0], 5);
    platform::CloseHandle(volume);

    // The file holds 40 characters: the serial (16), the vendor name (8) and the product name
    // padded with spaces to 16.
    EXPECT_EQ(SerialFileText(Root(letter)), std::string(kCd) + "TervalnkStashdrive      ");
    char type[16];
    DWORD serial = 0;
    EXPECT_TRUE(platform::GetVolumeInformationA(Root(letter).c_str(), nullptr, 0, &serial, nullptr,
                                                nullptr, type, sizeof type));
    EXPECT_STREQ(type, "CDFS");
    EXPECT_NE(serial, 0u);
    ASSERT_TRUE(machine.Unplug(kCd, error));
}

// The checks up to the wait must run while the device is still not ready, for the 20000 ms that
// SetUp gave it. A slow step put between the plug and those checks could make them fail.
TEST(Seam, NewArrivalIsNotReadyForAWhile) {
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kSlow, error)) << error;
    std::string root = Root(LetterOf(kSlow));
    // Cleared first so that EACCES can only come from the call below.
    errno = 0;
    EXPECT_EQ(platform::access(root.c_str(), 6), -1);
    EXPECT_EQ(errno, EACCES);
    DWORD serial = 0;
    EXPECT_FALSE(platform::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr,
                                                 nullptr, nullptr, 0));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_NOT_READY));
    HANDLE h = OpenVolume(root[0]); // the volume opens, its commands wait
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes reply(20);
    Spt early = Execute(h, VendorCdb(0x40), true, reply.data(), 20);
    EXPECT_TRUE(early.ok);
    // Here the request succeeds and the device refuses: CHECK CONDITION with sense key 2, NOT
    // READY.
    EXPECT_EQ(early.status, 2);
    EXPECT_EQ(early.senseKey, 2);
    EXPECT_TRUE(PumpUntil([&] { return platform::access(root.c_str(), 6) == 0; }));
    EXPECT_TRUE(platform::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                                nullptr, 0));
    // The same handle works once the device is ready; it needn't be opened again.
    EXPECT_TRUE(Good(Execute(h, VendorCdb(0x40), true, reply.data(), 20)));
    platform::CloseHandle(h);
    ASSERT_TRUE(machine.Unplug(kSlow, error));
}

// The child's half of the sharing test; it runs only when the parent starts it.
TEST(Child, WritesASectorAndTriesAWrongPassword) {
    // The marker's value is the drive letter, so one variable both makes the process a child and
    // tells it which volume to use.
    char letter[4] = {};
    if (!::GetEnvironmentVariableA("TESSARY_SEAM_CHILD", letter, sizeof letter)) {
        GTEST_SKIP() << "runs as the child of TwoProcessesShareOneMachine";
    }
    HANDLE h = OpenVolume(letter[0]);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes pattern(512, 0xC7);
    // The parent looks for this value in sector 100 afterwards, so the two must be changed
    // together.
    ASSERT_TRUE(Good(Sector(h, true, 100, pattern)));
    // The wrong password is acknowledged with good status; the parent finds it in the attempt
    // count. A failed assertion here reaches the parent through the exit code.
    ASSERT_TRUE(Good(Password(h, 0x42, "guess")));
    platform::CloseHandle(h);
}

// The parent keeps its handle open while the child works, then checks through that older handle
// that the child's sector and failed attempt have arrived.
TEST(Seam, TwoProcessesShareOneMachine) {
    char letter = LetterOf(kShare);
    HANDLE h = OpenVolume(letter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Creates a secure area of 4 units, so that there is a password for the child to get wrong.
    ASSERT_TRUE(Good(Password(h, 0x41, "shared", 32, 4)));

    char exe[MAX_PATH];
    ::GetModuleFileNameA(nullptr, exe, sizeof exe);
    // Starts this same program with a filter for the child's test alone; without it the child
    // would run the sharing test as well. The quotes allow for spaces in the path.
    std::string command = std::string("\"") + exe + "\" --gtest_filter=Child.*";
    char value[2] = {letter, 0};
    ::SetEnvironmentVariableA("TESSARY_SEAM_CHILD", value);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA needs a command line it may write to, hence data() on a std::string. The
    // child receives its copy of the environment here, so the parent can drop the marker straight
    // after.
    BOOL started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    nullptr, &si, &pi);
    ::SetEnvironmentVariableA("TESSARY_SEAM_CHILD", nullptr);
    // Checked after the marker is cleared. If it were still set, TearDown would take the parent
    // for a child and leave the folder behind.
    ASSERT_TRUE(started);
    ASSERT_EQ(platform::WaitForSingleObject(pi.hProcess, 1200000), WAIT_OBJECT_0);
    // Starts as a failure, so that an exit code that could not be read does not pass for success.
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);

    Bytes read(512, 0);
    ASSERT_TRUE(Good(Sector(h, false, 100, read)));
    EXPECT_EQ(read, Bytes(512, 0xC7));
    EXPECT_EQ(Word(In(h, VendorCdb(0x360), 32), 6), 1u); // the child's wrong attempt counts
    std::string transcript = simulator::Device(TheMachine(), kShare).Transcript();
    // The closing space keeps one process id from matching the start of a longer one, such as 12
    // in 123.
    EXPECT_NE(transcript.find("pid=" + std::to_string(pi.dwProcessId) + " "), std::string::npos);
    platform::CloseHandle(h);
}

// stashsim run as a program, its output read through a pipe.
struct ToolRun {
    // Stays 99 when the program could not be started, a value that none of the tests expects.
    DWORD code = 99;
    std::string output;
};

// Runs the tool to its end and returns its exit code with standard output and standard error in
// one string. Arguments are passed on as written, so the caller does the quoting.
ToolRun Stashsim(const std::string& arguments) {
    // The path is a Unix one, and Wine shows the root directory as drive Z:, so /a/b.exe becomes
    // Z:\a\b.exe.
    std::string exe = "Z:" + std::string(STASHSIM_EXE);
    for (char& ch : exe)
        ch = ch == '/' ? '\\' : ch;
    // TRUE makes both pipe ends inheritable, as the child needs the write end. The read end is
    // taken out again below, so that the child doesn't hold it too.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ToolRun run;
    if (!::CreatePipe(&readEnd, &writeEnd, &sa, 0))
        return run;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::string command = "\"" + exe + "\" " + arguments;
    BOOL started = ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &si, &pi);
    ::CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        // ReadFile fails once the last write end is closed, and that ends the loop. The parent's
        // own copy was closed above; kept open, it would make this wait forever.
        while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got) {
            run.output.append(buffer, got);
        }
        // Waits after reading, not before: a child with more output than the pipe holds would
        // block on writing while the parent blocked here.
        platform::WaitForSingleObject(pi.hProcess, INFINITE);
        ::GetExitCodeProcess(pi.hProcess, &run.code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    ::CloseHandle(readEnd);
    return run;
}

TEST(Stashsim, CreatesAddsPlugsAndShowsADevice) {
    std::string folder = testing_machine::FreshFolder("tool");
    // Quoted because the folder may contain spaces; all the tool tests build their command lines
    // from this.
    std::string m = "\"" + folder + "\"";
    // Exit code 1 means that the machine or device does not allow the request, 2 that the
    // arguments are wrong. The tables below rely on that difference.
    EXPECT_EQ(Stashsim("show " + m).code, 1u); // no machine yet
    ToolRun create = Stashsim("create " + m);
    ASSERT_EQ(create.code, 0u) << create.output;
    ToolRun add = Stashsim("add " + m +
                           " --serial TOOLDEVICE000001 --capacity-mb 16 --attempts 3 "
                           "--firmware 4.30 --presentation disk");
    ASSERT_EQ(add.code, 0u) << add.output;

    std::string busBefore;
    simulator::ReadText(folder + "\\bus.ini", busBefore);
    struct Bad {
        const char* arguments;
        DWORD code;
    };
    const Bad bad[] = {{"add %m --serial SHORT", 2},
                       {"add %m --serial TOOLDEVICE000002 --unit 300", 2},
                       {"add %m --serial TOOLDEVICE000001", 1},
                       {"add %m --serial TOOLDEVICE000003 --colour red", 2},
                       {"plug %m NOSUCHDEVICE0000", 1},
                       {"unplug %m TOOLDEVICE000001", 1},
                       {"export %m TOOLDEVICE000001 middle x.img", 2},
                       {"frobnicate %m", 2}};
    for (const Bad& b : bad) {
        std::string arguments = b.arguments;
        // Replaces the first %m only, so each entry needs exactly one.
        arguments.replace(arguments.find("%m"), 2, m);
        ToolRun run = Stashsim(arguments);
        EXPECT_EQ(run.code, b.code) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("stashsim: "), std::string::npos) << arguments;
    }
    std::string busAfter;
    simulator::ReadText(folder + "\\bus.ini", busAfter);
    EXPECT_EQ(busAfter, busBefore); // nothing changed on an error
    EXPECT_FALSE(simulator::FolderExists(folder + "\\TOOLDEVICE000002"));

    ToolRun plug = Stashsim("plug " + m + " TOOLDEVICE000001");
    ASSERT_EQ(plug.code, 0u) << plug.output;
    EXPECT_NE(plug.output.find("as DISK on "), std::string::npos) << plug.output;
    ToolRun show = Stashsim("show " + m + " TOOLDEVICE000001");
    ASSERT_EQ(show.code, 0u) << show.output;
    EXPECT_NE(show.output.find("plugged DISK"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("firmware \"4.30\""), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("secure area    none"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("attempts       0 of 3"), std::string::npos) << show.output;
    // 16 MiB in sectors of 512 bytes is 32768.
    EXPECT_NE(show.output.find("32768 sectors"), std::string::npos) << show.output;
    ToolRun transcript = Stashsim("transcript " + m + " TOOLDEVICE000001");
    ASSERT_EQ(transcript.code, 0u);
    EXPECT_NE(transcript.output.find("BUS arrive DISK"), std::string::npos) << transcript.output;
    ToolRun fault = Stashsim("fault " + m + " TOOLDEVICE000001 add kind=fail v=0x40 when=always");
    EXPECT_EQ(fault.code, 0u) << fault.output;
    // The rule is shown as stored, not as typed: 0x40 has become 64, and the op that was not given
    // appears as 255.
    EXPECT_NE(Stashsim("show " + m).output.find("kind=fail op=255 v=64 when=always"),
              std::string::npos);
    EXPECT_EQ(Stashsim("set " + m + " TOOLDEVICE000001 geometry=odd session-mode=2").code, 0u);
    EXPECT_EQ(Stashsim("set " + m + " TOOLDEVICE000001 colour=red").code, 2u);
    EXPECT_EQ(Stashsim("set " + m + " TOOLDEVICE000001 session-mode=7").code, 2u);
    // Still 2, so the refused session-mode=7 changed nothing.
    EXPECT_NE(Stashsim("show " + m).output.find("session mode   2"), std::string::npos);
    testing_machine::RemoveFolder(folder);
}

// New sizes or firmware mean that the device is built again, which must be refused with code 1
// while it is plugged, and when allowed must clear what the old shape held.
TEST(Stashsim, SetOfSizesOrFirmwareRebuildsOnlyAnUnpluggedDevice) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    const std::string serial = "TOOLSHAPE0000001";
    ASSERT_EQ(Stashsim("create " + m).code, 0u);
    ASSERT_EQ(Stashsim("add " + m + " --serial " + serial + " --capacity-mb 16").code, 0u);
    ASSERT_EQ(Stashsim("plug " + m + " " + serial).code, 0u);
    simulator::Device device(simulator::Machine(folder), serial);
    simulator::DeviceState state;
    ASSERT_TRUE(device.ReadState(state));
    // Gives the device a secure area without sending a command, so that "none" in the later show
    // proves the rebuild removed it.
    state.secureUnits = 4; // as a 0x41 would leave it
    ASSERT_TRUE(device.WriteState(state));

    std::string before, after;
    simulator::ReadText(device.Folder() + "\\device.ini", before);
    ToolRun refused = Stashsim("set " + m + " " + serial + " total-sectors=65536");
    EXPECT_EQ(refused.code, 1u) << refused.output;
    EXPECT_NE(refused.output.find("stashsim: unplug"), std::string::npos) << refused.output;
    simulator::ReadText(device.Folder() + "\\device.ini", after);
    EXPECT_EQ(after, before);

    ASSERT_EQ(Stashsim("unplug " + m + " " + serial).code, 0u);
    ToolRun set = Stashsim("set " + m + " " + serial + " total-sectors=65536 firmware=4.20");
    ASSERT_EQ(set.code, 0u) << set.output;
    ToolRun show = Stashsim("show " + m + " " + serial);
    EXPECT_NE(show.output.find("firmware \"4.20\""), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("65536 sectors"), std::string::npos) << show.output;
    EXPECT_NE(show.output.find("secure area    none"), std::string::npos) << show.output;
    std::string pages;
    simulator::ReadText(device.Folder() + "\\hidden.img", pages);
    EXPECT_EQ(pages.size(), 31u * 512); // the page count of firmware 4.20
    testing_machine::RemoveFolder(folder);
}

TEST(Stashsim, ChoosesTheWindowsPlayedAndADevicesHidInterface) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    EXPECT_EQ(Stashsim("create " + m + " --windows win95").code, 2u);
    ToolRun create = Stashsim("create " + m + " --windows winme");
    ASSERT_EQ(create.code, 0u) << create.output;
    // Read through the library and not from the tool's output, so this checks what was stored.
    EXPECT_EQ(simulator::Machine(folder).Config().Windows(), "winme");
    ToolRun add = Stashsim("add " + m + " --serial TOOLHID000000001 --hid 1 --vid 0x1234 " +
                           "--presentation cd+disk");
    ASSERT_EQ(add.code, 0u) << add.output;
    // 0x12345 needs more than 16 bits.
    EXPECT_EQ(Stashsim("add " + m + " --serial TOOLHID000000002 --vid 0x12345").code, 2u);
    simulator::DeviceConfig config;
    ASSERT_TRUE(
        simulator::Device(simulator::Machine(folder), "TOOLHID000000001").ReadConfig(config));
    EXPECT_TRUE(config.hid);
    EXPECT_EQ(config.vid, 0x1234u);
    EXPECT_NE(Stashsim("show " + m).output.find("hid            vid 0x1234 pid 0x0101"),
              std::string::npos);

    EXPECT_EQ(Stashsim("machine " + m + " windows=winxp popup-settings=no popup-delay-ms=500").code,
              0u);
    EXPECT_EQ(Stashsim("machine " + m + " popup-settings=maybe").code, 2u);
    EXPECT_EQ(Stashsim("machine " + m + " colour=red").code, 2u);
    // Read after the two refused calls, so the values must be those of the first, accepted one.
    simulator::MachineConfig machine = simulator::Machine(folder).Config();
    EXPECT_EQ(machine.Windows(), "winxp");
    EXPECT_EQ(machine.popupSettings, "no");
    EXPECT_EQ(machine.popupDelayMs, 500u);
    ToolRun show = Stashsim("machine " + m);
    EXPECT_NE(show.output.find("windows        winxp"), std::string::npos) << show.output;
    testing_machine::RemoveFolder(folder);
}

TEST(Stashsim, LoadsHiddenFixturesAndDumpsThePages) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    const std::string serial = "TOOLHIDDEN000001";
    ASSERT_EQ(Stashsim("create " + m).code, 0u);
    ASSERT_EQ(Stashsim("add " + m + " --serial " + serial + " --firmware 4.20").code, 0u);
    simulator::Device device(simulator::Machine(folder), serial);
    // Each fixture is loaded over the one before, and the whole image is compared, so pages left
    // from an earlier fixture would show.
    for (const char* name : {"v2-hint", "v1", "broken-chain"}) {
        SCOPED_TRACE(name);
        ToolRun load = Stashsim("hidden " + m + " " + serial + " load " + name);
        ASSERT_EQ(load.code, 0u) << load.output;
        EXPECT_NE(load.output.find("into 31 hidden pages"), std::string::npos) << load.output;
        simulator::HiddenPages expected;
        ASSERT_TRUE(simulator::HiddenFixture(name, 31, serial, expected));
        std::vector<uint8_t> image;
        ASSERT_TRUE(device.ReadHiddenPages(image));
        // The pages in a row, as ReadHiddenPages returns them.
        std::vector<uint8_t> wanted;
        for (const simulator::HiddenPage& page : expected)
            wanted.insert(wanted.end(), page.begin(), page.end());
        EXPECT_EQ(image, wanted);
        ToolRun dump = Stashsim("hidden " + m + " " + serial + " dump");
        ASSERT_EQ(dump.code, 0u) << dump.output;
        // The console's text mode ends each line with CR LF.
        std::erase(dump.output, '\r');
        EXPECT_EQ(dump.output, simulator::DumpHiddenPages(expected));
    }
    // The device now holds the last fixture of the list, so this line depends on the list's order.
    EXPECT_NE(Stashsim("hidden " + m + " " + serial + " dump").output.find("chain ends"),
              std::string::npos);
    std::vector<uint8_t> before;
    ASSERT_TRUE(device.ReadHiddenPages(before));
    // The arguments start with a space because they are joined straight to the serial.
    const struct {
        const char* arguments;
        DWORD code;
    } bad[] = {{" load no-such-fixture", 2}, {" load", 2}, {" dump extra", 2}, {" wipe", 2}};
    for (const auto& b : bad) {
        ToolRun run = Stashsim("hidden " + m + " " + serial + b.arguments);
        EXPECT_EQ(run.code, b.code) << b.arguments << "\n" << run.output;
    }
    EXPECT_EQ(Stashsim("hidden " + m + " TOOLNOSUCHDEV001 dump").code, 1u);
    std::vector<uint8_t> after;
    ASSERT_TRUE(device.ReadHiddenPages(after));
    EXPECT_EQ(after, before); // nothing changed on an error
    testing_machine::RemoveFolder(folder);
}

} // namespace

namespace {

// What stashsim cannot serve it refuses with 2 and says why; the machine stays as it was.
TEST(Stashsim, RefusesWhatItCannotServe) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    const std::string serial = "TOOLREFUSE000001";
    ASSERT_EQ(Stashsim("create " + m).code, 0u);
    ASSERT_EQ(Stashsim("add " + m + " --serial " + serial).code, 0u);
    const std::string device = " " + serial + " ";
    // Beside the code, each case fixes part of the message, because different faults in one
    // setting get different answers: a popup delay of -1 is no value at all, while 4294967295 is
    // one but out of range. As for sizes, 4 GiB is 8388608 sectors, far below the 4096000000 asked
    // for.
    const struct {
        std::string arguments, says;
    } refused[] = {
        {"set " + m + device + "total-sectors=4096000000", "1 MiB to 4 GiB"},
        {"set " + m + device + "modulus=not-hex", "hexadecimal"},
        {"set " + m + device + "geometry=square", "geometry must be"},
        {"set " + m + device + "inquiry-type=99", "inquiry-type must be"},
        {"set " + m + device + "inquiry-type=disk", "wrong kind"},
        {"machine " + m + " popup-delay-ms=-1", "not a value of popup-delay-ms"},
        {"machine " + m + " popup-delay-ms=4294967295", "popup-delay-ms must be"},
        {"fault " + m + device + "add kind=fail v=0x42 v=0x43", "given twice"},
        {"add " + m + " --serial AAAAAAAAAAAAAA=A", "serial may hold"},
        {"add " + m + " --serial AAAAAAAAAAAAAA#A", "serial may hold"},
        {"add " + m + " --serial AAAAAAAAAAAAAAA.", "may not end with '.'"},
    };
    std::string deviceBefore, machineBefore, faultsBefore;
    simulator::ReadText(folder + "\\" + serial + "\\device.ini", deviceBefore);
    simulator::ReadText(folder + "\\machine.ini", machineBefore);
    for (const auto& r : refused) {
        ToolRun run = Stashsim(r.arguments);
        EXPECT_EQ(run.code, 2u) << r.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(r.says), std::string::npos) << r.arguments << "\n" << run.output;
    }
    std::string deviceAfter, machineAfter;
    simulator::ReadText(folder + "\\" + serial + "\\device.ini", deviceAfter);
    simulator::ReadText(folder + "\\machine.ini", machineAfter);
    EXPECT_EQ(deviceAfter, deviceBefore);
    EXPECT_EQ(machineAfter, machineBefore);
    EXPECT_EQ(simulator::Device(simulator::Machine(folder), serial).FaultsText(), "");
    // The refused adds must not leave a folder behind, so the first device's is the only one.
    EXPECT_EQ(simulator::Machine(folder).DeviceFolders(), std::vector<std::string>{serial});
    testing_machine::RemoveFolder(folder);
}

// A device added before firmware 2.7 carries INQUIRY texts a host knows an old device by
// (the brand the device is sold under), or those given.
TEST(Stashsim, AnOldDeviceIsAddedWithAnIdentityRow) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    ASSERT_EQ(Stashsim("create " + m).code, 0u);
    const struct {
        const char* arguments;
        const char* vendor;
        const char* product;
    } cases[] = {{"--serial TOOLOLDDEVICE001 --firmware 2.00", "Tervalnk", "Stashdrive"},
                 {"--serial TOOLOLDDEVICE002 --firmware 2.65 --vendor TRVLK --product "
                  "STASHDRV1",
                  "TRVLK", "STASHDRV1"},
                 {"--serial TOOLNEWDEVICE003 --firmware 2.70", "Tervalnk", "Stashdrive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun add = Stashsim("add " + m + " " + c.arguments);
        ASSERT_EQ(add.code, 0u) << add.output;
        // Cuts the serial out of the arguments: "--serial " has 9 characters and a serial 16, so
        // each case must begin with that option.
        std::string serial = std::string(c.arguments).substr(9, 16);
        simulator::DeviceConfig config;
        ASSERT_TRUE(simulator::Device(simulator::Machine(folder), serial).ReadConfig(config));
        EXPECT_EQ(config.vendor, c.vendor);
        EXPECT_EQ(config.product, c.product);
    }
    testing_machine::RemoveFolder(folder);
}

// A damaged bus.ini is named for what is damaged, and rebuild-bus makes it again from the
// device folders: the devices come back unplugged, and plug again.
TEST(Stashsim, ADamagedBusIsNamedAndRebuiltFromTheDeviceFolders) {
    std::string folder = testing_machine::FreshFolder("tool");
    std::string m = "\"" + folder + "\"";
    const char* serials[] = {"TOOLBUS000000001", "TOOLBUS000000002"};
    ASSERT_EQ(Stashsim("create " + m).code, 0u);
    for (const char* serial : serials)
        ASSERT_EQ(Stashsim("add " + m + " --serial " + serial).code, 0u);
    ASSERT_EQ(Stashsim("plug " + m + " " + serials[0]).code, 0u);
    // Three kinds of damage: a bus that lists none of the existing devices, a good line followed
    // by an unreadable one, and a serial that is too short. Each must be named in its own words.
    const struct {
        const char* text;
        const char* says;
    } damage[] = {
        {"", "does not list the devices of the folders TOOLBUS000000001 TOOLBUS000000002"},
        {"device TOOLBUS000000001 attached=0 gen=1\n\x01\x02garbage\n", "line 2 of bus.ini"},
        {"device TOOLBUS0000 attached=1\n", "no 16-character serial"},
    };
    for (const auto& d : damage) {
        SCOPED_TRACE(d.says);
        // Replaces the whole file, so each round starts from its own damage and not from what the
        // last one left.
        ASSERT_TRUE(simulator::WriteText(folder + "\\bus.ini", d.text));
        ToolRun plug = Stashsim("plug " + m + " " + serials[1]);
        EXPECT_EQ(plug.code, 1u) << plug.output;
        EXPECT_NE(plug.output.find(d.says), std::string::npos) << plug.output;
        EXPECT_NE(plug.output.find("rebuild-bus"), std::string::npos) << plug.output;
        std::string error;
        // The library must refuse as the tool does, and also point to the way out.
        EXPECT_FALSE(simulator::Machine(folder).Plug(serials[1], error));
        EXPECT_NE(error.find("rebuild-bus"), std::string::npos) << error;

        ToolRun rebuild = Stashsim("rebuild-bus " + m);
        ASSERT_EQ(rebuild.code, 0u) << rebuild.output;
        EXPECT_NE(rebuild.output.find("the bus lists 2 devices"), std::string::npos)
            << rebuild.output;
        // An empty text means that the bus has no problem.
        EXPECT_EQ(simulator::Machine(folder).BusProblem(), "");
        ToolRun replug = Stashsim("plug " + m + " " + serials[1]);
        EXPECT_EQ(replug.code, 0u) << replug.output;
        ASSERT_EQ(Stashsim("unplug " + m + " " + serials[1]).code, 0u);
    }
    testing_machine::RemoveFolder(folder);
}

} // namespace
