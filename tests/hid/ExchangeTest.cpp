#include "platform/Clock.h"
#include "source/access/DeviceHandle.h"
#include "source/hid/HIDChannelWin.h"
#include "source/hid/HIDCommandHeader.h"
#include "source/hid/HIDCommandTransport.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/base/NamedMutex.h"
#include "source/devices/PKTSDK.h"
#include "source/commands/VendorCommands.h"
#include "tests/hid/FakeHidDevice.h"
#include "tests/support/FastClock.h"
#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the tests and living until the process ends, so whatever one exchange leaves behind
// would show up in a later one.
CHIDChannelWin& Channel() {
    static CHIDChannelWin channel;
    return channel;
}

// Serials of this process alone: the device mutexes and events are named after them, and
// other test processes may run in the same prefix.
std::string NextSerial() {
    // The serial has 16 characters: "HID", six digits of the process id and seven of the counter.
    // Process 1234567 gets "HID2345670000001" first. The buffer's 17th byte is for the NUL.
    static int count = 0;
    char serial[17];
    std::snprintf(serial, sizeof serial, "HID%06lu%07d", GetCurrentProcessId() % 1000000ul,
                  ++count);
    return serial;
}

// A fake device with the host's writing handle open on it.
struct Connected {
    // Two instances leave room for the writing and the reading handle. With one, the constructor
    // returns early and the reading handle is left unable to open.
    explicit Connected(int instances = 2, DWORD access = CDeviceHandle::kReadWrite)
        : device(NextSerial(), instances), handle(device.descriptor, true, access) {
        handle.Open(DeviceKind::kDevice, -1);
        if (instances < 2 || !device.WaitForReader())
            return;
        // The reading handle reads whole reports, as from a HID interface.
        std::shared_ptr<CDeviceHandle> reading = CHIDHandleMgr::Instance()->getHandleOf(handle);
        // A pipe client starts in byte mode, where one read may run across the border between two
        // messages.
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (reading && reading->IsOpen())
            SetNamedPipeHandleState(reading->Get(), &mode, nullptr, nullptr);
    }
    // The manager is a singleton and would keep the reading handle after the device is gone, so it
    // has to be told as well.
    ~Connected() {
        handle.Close();
        CHIDHandleMgr::Instance()->closeHandleOf(device.descriptor.GetSerial());
    }
    bool Run(CDeviceCommand& command) {
        CHIDCommandTransport transport(&Channel());
        return transport.run(handle, command);
    }
    // Declared before the handle, which is built from its descriptor; the handle is therefore also
    // destroyed first.
    FakeHidDevice device;
    CDeviceHandle handle;
};

// The values run 3, 10, 17 and so on, and repeat only after 256 bytes. Byte 62, the first of a
// second report, is 181, so swapped or shifted reports do not go unnoticed.
std::vector<unsigned char> Pattern(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

// Lowest byte first: 14 00 00 00 in hex is 20. The last byte is widened before its shift so that
// it cannot land in the sign bit of an int.
std::uint32_t Word(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           std::uint32_t(bytes[offset + 3]) << 24;
}

TEST(HidHeader, CarriesCodeLengthCountDirectionAndParameters) {
    CDepositStatusCmd status;
    CHIDCommandHeader header(status);
    // The count is the data length divided by the 62 data bytes of a report, rounded up: 20 bytes
    // need one report.
    header.setReportCount(62);
    std::vector<unsigned char> bytes(header.bytes(), header.bytes() + header.size());
    EXPECT_EQ(header.size(), 23u);
    EXPECT_EQ(bytes[0], 0x40);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(Word(bytes, 2), 20u);
    EXPECT_EQ(header.getReportCount(), 1u);
    EXPECT_EQ(std::string(bytes.begin() + 10, bytes.begin() + 14), "VODO");
    EXPECT_TRUE(header.isDataIn());

    unsigned char sector[512];
    CReadSectorCmd read(0x01020304, sector);
    CHIDCommandHeader readHeader(read);
    readHeader.setReportCount(62);
    // Eight reports carry 496 of the 512 bytes, so a ninth is needed for the last 16.
    EXPECT_EQ(readHeader.getReportCount(), 9u);
    EXPECT_EQ(readHeader.getCode(), 0x305);
    // The parameters start at offset 16; their 7 bytes make up the header's size of 23.
    EXPECT_EQ(std::memcmp(readHeader.bytes() + 16, read.getParams(), 7), 0);

    CDetachAttachCmd detach(1, 2, 3);
    CHIDCommandHeader detachHeader(detach);
    EXPECT_FALSE(detachHeader.isDataIn());
    // With no status reply, the success of such a command can be judged by its writes alone.
    EXPECT_TRUE(detachHeader.noStatusReply());
}

TEST(HidExchange, CommandWithoutData) {
    Connected c;
    CRefreshCmd refresh;
    EXPECT_TRUE(c.Run(refresh));
    auto commands = c.device.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].header[0], 0x43);
    // The count is 1 even though the command carries no data.
    EXPECT_EQ(Word(commands[0].header, 6), 1u); // report count
    EXPECT_EQ(commands[0].header[15], 0);       // channel byte
    EXPECT_TRUE(commands[0].data.empty());
}

TEST(HidExchange, DataFromTheDevice) {
    struct Case {
        bool sector;
        // When set, the device sends a short report ahead of the real ones. The exchange must pass
        // over it and still deliver the sector whole and unshifted.
        bool brokenReportFirst;
    } cases[] = {{false, false}, {true, false}, {true, true}};
    for (const Case& test : cases) {
        Connected c;
        std::vector<unsigned char> data = Pattern(512);
        FakeHidDevice::Behaviour behaviour;
        behaviour.dataIn = data;
        behaviour.shortReportFirst = test.brokenReportFirst;
        c.device.SetBehaviour(behaviour);
        if (test.sector) {
            std::vector<unsigned char> sector(512, 0);
            CReadSectorCmd read(5, sector.data());
            EXPECT_TRUE(c.Run(read));
            EXPECT_EQ(sector, data);
        } else {
            CDepositStatusCmd status;
            EXPECT_TRUE(c.Run(status));
            // The device has 512 bytes prepared, but the command asks for 20, so just the first 20
            // are compared.
            EXPECT_EQ(std::vector<unsigned char>(status.getData(), status.getData() + 20),
                      std::vector<unsigned char>(data.begin(), data.begin() + 20));
        }
    }
}

TEST(HidExchange, DataToTheDevice) {
    Connected c;
    unsigned char oldPassword[16] = "old-password";
    unsigned char newPassword[16] = "new-password";
    CChangePasswordCmd change(16, oldPassword, 16, newPassword);
    EXPECT_TRUE(c.Run(change));
    CDetachAttachCmd detach(1, 2, 3);
    EXPECT_TRUE(c.Run(detach));
    // Detach has no status reply, so Run may return before the device has taken in its reports.
    // The four are a header and one data report for each command.
    EXPECT_TRUE(c.device.WaitForReports(4));
    auto commands = c.device.Commands();
    ASSERT_EQ(commands.size(), 2u);
    ASSERT_EQ(commands[0].data.size(), 1u);
    EXPECT_EQ(std::memcmp(commands[0].data[0].data(), change.getData(), change.getDataLength()), 0);
    ASSERT_EQ(commands[1].data.size(), 1u);
    // The data holds four-byte words: the first argument at offset 0 and the third at offset 8.
    EXPECT_EQ(Word(commands[1].data[0], 0), 1u);
    EXPECT_EQ(Word(commands[1].data[0], 8), 3u);
    EXPECT_EQ(c.device.ReportsReceived(), 4);
}

TEST(HidExchange, ALengthOfWholeReportsLeavesNoReadForTheNextCommand) {
    Connected c;
    FakeHidDevice::Behaviour behaviour;
    // Exactly two reports of 62 bytes. Counting 124 / 62 + 1 would ask for a third, and that
    // waiting read would take the first report of the next command.
    behaviour.dataIn = Pattern(124);
    c.device.SetBehaviour(behaviour);
    // A read left over does no harm in its own round, so it takes further rounds to show it.
    for (int round = 0; round < 3; ++round) {
        CDeviceCommand command(124, 0x0777, CDeviceCommand::kDataIn, CDeviceCommand::kNoLun);
        ASSERT_TRUE(c.Run(command)) << round;
        EXPECT_EQ(std::vector<unsigned char>(command.getData(), command.getData() + 124),
                  Pattern(124));
    }
}

TEST(HidExchange, StatusDecides) {
    struct Case {
        std::uint16_t status;
        std::uint16_t codeOffset;
        // Success needs both a status of 0 and a matching code: the last case has status 0, but
        // its code offset of 1 must still fail the command.
        bool expected;
    } cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}};
    for (const Case& test : cases) {
        Connected c;
        FakeHidDevice::Behaviour behaviour;
        behaviour.status = test.status;
        behaviour.codeOffset = test.codeOffset;
        behaviour.dataIn = Pattern(20);
        c.device.SetBehaviour(behaviour);
        CDepositStatusCmd status;
        EXPECT_EQ(c.Run(status), test.expected) << test.status << " " << test.codeOffset;
    }
}

TEST(HidExchange, ALostReportFailsAndLeavesNothingForTheNextCommand) {
    Connected c;
    FakeHidDevice::Behaviour silent;
    silent.silent = true;
    c.device.SetBehaviour(silent);
    // The next exchange waits a read's limit for the lost answer too.
    FastClock clock(50);
    {
        CDepositStatusCmd status;
        EXPECT_FALSE(c.Run(status));
    }
    FakeHidDevice::Behaviour normal;
    normal.dataIn = Pattern(20);
    c.device.SetBehaviour(normal);
    CDepositStatusCmd status;
    EXPECT_TRUE(c.Run(status));
    EXPECT_EQ(std::vector<unsigned char>(status.getData(), status.getData() + 20), Pattern(20));
}

// An answer that comes after its exchange gave up, before the next exchange or during it, is
// never that one's answer: a refused command stays refused.
TEST(HidExchange, ALateAnswerIsNeverTakenByTheNextExchange) {
    Connected c;
    FakeHidDevice::Behaviour held; // done, but only once released
    held.held = true;
    c.device.SetBehaviour(held);
    {
        FastClock clock(50);
        CRefreshCmd first;
        EXPECT_FALSE(c.Run(first));
    }
    FakeHidDevice::Behaviour refused;
    refused.status = 3;
    c.device.SetBehaviour(refused);
    c.device.ReleaseHeld(); // the first command's answer comes now
    CRefreshCmd second;
    EXPECT_FALSE(c.Run(second));
    c.device.SetBehaviour(FakeHidDevice::Behaviour{});
    CRefreshCmd third;
    EXPECT_TRUE(c.Run(third));
    EXPECT_EQ(c.device.Commands().size(), 3u);
}

TEST(HidExchange, AHandleThatDoesNotOpenFailsTheCommand) {
    {
        FakeHidDevice device(NextSerial());
        CDeviceHandle closed(device.descriptor);
        CRefreshCmd refresh;
        // Calls the channel directly with a handle that was never opened. The temporary header
        // lives until the end of the full expression, so it outlasts the call.
        EXPECT_FALSE(Channel().execute(closed, *std::make_unique<CHIDCommandHeader>(refresh)));
        EXPECT_EQ(device.ReportsReceived(), 0);
    }
    // Room for the writing handle only: the reading handle cannot open.
    Connected c(1);
    // Makes sure that the failure below comes from the reading handle.
    ASSERT_TRUE(c.handle.IsOpen());
    CRefreshCmd refresh;
    EXPECT_FALSE(c.Run(refresh));
    // Nothing was written, so a missing reading handle is noticed before the first report goes
    // out.
    EXPECT_EQ(c.device.ReportsReceived(), 0);
}

TEST(HidExchange, CommandsWithoutStatusFailWhenTheirReportsCannotBeWritten) {
    CDetachAttachCmd detach(1000, 40000, 0);
    CSwapToDiskCmd swap(1000, 40000);
    for (CDeviceCommand* command : std::initializer_list<CDeviceCommand*>{&detach, &swap}) {
        Connected c(2, GENERIC_READ); // the writing handle cannot write
        ASSERT_TRUE(c.handle.IsOpen());
        // No reply could reveal the failure, so the result of the write has to reach the caller.
        EXPECT_FALSE(c.Run(*command)) << command->getCode();
        EXPECT_EQ(c.device.ReportsReceived(), 0);
    }
}

// A channel whose report writes throw.
class ThrowingChannel : public CHIDChannel {
public:
    void prepareHeader(CHIDCommandHeader&) override {}
    // Execute has to get past beginExchange to arrive here, so the exception strikes while the
    // device mutex is held.
    bool writeReport(CDeviceHandle&, const unsigned char*, CHIDCommandHeader&, std::uint32_t,
                     bool) override {
        throw std::runtime_error("write");
    }
    int readReport(CDeviceHandle&, unsigned char*, std::uint32_t, bool) override {
        return kNoReport;
    }
    bool ended = false;

protected:
    bool beginExchange(CDeviceHandle&) override { return true; }
    // Records that the exchange was closed although writeReport threw.
    void endExchange(CDeviceHandle&) override { ended = true; }
};

TEST(HidExchange, AnExceptionInTheExchangeReleasesTheDeviceMutex) {
    Connected c;
    ThrowingChannel channel;
    CRefreshCmd refresh;
    CHIDCommandHeader header(refresh);
    EXPECT_THROW(channel.execute(c.handle, header), std::runtime_error);
    EXPECT_TRUE(channel.ended);
    // Another thread of this process can take the mutex at once.
    std::string name = std::string(CHIDHandleMgr::kMutexPrefix) + c.device.descriptor.GetSerial();
    int taken = -1;
    // A Windows mutex can be taken again by the thread that owns it, so trying on this thread
    // would prove nothing.
    std::thread other([&] {
        CNamedMutex mutex(name.c_str());
        // Waits no time at all; 0 means the lock was taken. The initial -1 keeps an attempt that
        // was not made from passing.
        taken = mutex.LockFor(0);
        if (taken == 0)
            mutex.Unlock();
    });
    other.join();
    EXPECT_EQ(taken, 0);
}

TEST(HidReader, ItsThreadHasEndedWhenTheWorkerIsGone) {
    Connected c;
    c.device.SetBehaviour(FakeHidDevice::Behaviour{{}, 0, 0, true}); // a silent device
    std::shared_ptr<CDeviceHandle> reading = CHIDHandleMgr::Instance()->getHandleOf(c.handle);
    ASSERT_TRUE(reading->IsOpen());
    // Taken after the device and the reading handle exist and before the worker starts, so any
    // difference at the end comes from the worker.
    std::set<DWORD> before = ThreadsOfThisProcess();
    {
        FastClock clock(100);
        // Declared after the clock and so destroyed before it: the worker shuts down while the
        // fast clock still applies.
        CHIDReaderWorker worker;
        ASSERT_TRUE(worker.start());
        // More reads than the worker's end used to wait for, and a full request queue.
        auto lane = std::make_shared<CHIDDeviceLane>();
        // The silent device answers none of these reads, so the worker's destructor has to end its
        // thread with reads still pending and the queue filled.
        for (std::size_t i = 0; i < CHIDReaderWorker::kRequestCapacity; ++i) {
            auto request = std::make_unique<CHIDReadRequest>();
            request->handle = reading;
            request->count = 1;
            request->lane = lane;
            // The request moves into the queue, so a new one is made for each round; the lane is
            // shared by them all.
            ASSERT_TRUE(worker.queue(std::move(request)));
        }
    }
    EXPECT_EQ(ThreadsOfThisProcess(), before);
}

// The channel's stop ends its reader thread; the next exchange starts it again, also after
// stops one right after the other.
TEST(HidReader, AStoppedChannelReadsAgainAtItsNextExchange) {
    Connected c;
    FakeHidDevice::Behaviour behaviour;
    behaviour.dataIn = Pattern(20);
    c.device.SetBehaviour(behaviour);
    CDepositStatusCmd first;
    // An exchange is needed first, so that the reader thread is among those counted next.
    ASSERT_TRUE(c.Run(first));
    std::set<DWORD> running = ThreadsOfThisProcess();
    // The first round stops the channel once, the second twice in a row.
    for (int stops = 1; stops <= 2; ++stops) {
        for (int i = 0; i < stops; ++i)
            Channel().stop();
        std::set<DWORD> stopped = ThreadsOfThisProcess();
        EXPECT_LT(stopped.size(), running.size());
        // The threads left must all be old ones, so stopping started no other. std::includes needs
        // sorted ranges, which sets provide.
        EXPECT_TRUE(std::includes(running.begin(), running.end(), stopped.begin(), stopped.end()));
        CDepositStatusCmd again;
        EXPECT_TRUE(c.Run(again)) << stops << " stops";
        EXPECT_EQ(std::vector<unsigned char>(again.getData(), again.getData() + 20), Pattern(20));
        // The restarted reader has a new thread id, so the next round needs a fresh list to
        // compare with.
        running = ThreadsOfThisProcess();
    }
}

TEST(HidExchange, ReportsOfTwoDevicesNeverMix) {
    Connected first, second;
    FakeHidDevice::Behaviour a, b;
    // Each device repeats one byte value, so a single foreign report shows in the first or last
    // byte.
    a.dataIn = std::vector<unsigned char>(20, 0xAA);
    b.dataIn = std::vector<unsigned char>(20, 0xBB);
    first.device.SetBehaviour(a);
    second.device.SetBehaviour(b);
    // Runs on two threads over the one shared channel. Each counter is written by one thread and
    // read after the join, so a plain int is enough.
    auto work = [](Connected& c, unsigned char expected, int& good) {
        for (int i = 0; i < 20; ++i) {
            CDepositStatusCmd status;
            if (c.Run(status) && status.getData()[0] == expected &&
                status.getData()[19] == expected)
                ++good;
        }
    };
    int goodFirst = 0, goodSecond = 0;
    // std::thread copies its arguments; std::ref lets the work reach the real connection and
    // counter.
    std::thread one(work, std::ref(first), 0xAA, std::ref(goodFirst));
    std::thread two(work, std::ref(second), 0xBB, std::ref(goodSecond));
    one.join();
    two.join();
    EXPECT_EQ(goodFirst, 20);
    EXPECT_EQ(goodSecond, 20);
}

// Standard output into a file while it exists.
class CapturedOutput {
public:
    // The flush comes first so that text printed earlier still goes to the old output. Descriptor
    // 1 is then saved and pointed at the file; the file's first descriptor is no longer needed
    // after that.
    CapturedOutput() {
        char folder[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, folder);
        m_path = std::string(folder) + "tessary-hid-out-" + std::to_string(GetCurrentProcessId());
        std::fflush(stdout);
        m_saved = _dup(1);
        int file = _open(m_path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY, 0600);
        _dup2(file, 1);
        _close(file);
    }
    // Just removes the file. Finish has to be called before this, once, because it is what
    // restores the output and lets go of the file.
    ~CapturedOutput() { DeleteFileA(m_path.c_str()); }
    std::string Finish() {
        // Pushes buffered text into the file before descriptor 1 goes back to the saved output;
        // later it would land there instead.
        std::fflush(stdout);
        _dup2(m_saved, 1);
        _close(m_saved);
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
    int m_saved;
};

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    // Searching on from the next character counts overlapping matches too.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(HidDumps, PasswordBytesNeverReachTheOutput) {
    Connected c;
    unsigned char password[16] = {'P', 'A', 'S', 'S', 'W', 'O', 'R', 'D'};
    CSwitchSideCmd login(password);
    CapturedOutput output;
    bool ok = c.Run(login);
    // Finished before the first check, so that messages from failing checks go to the real output
    // and not into the file.
    std::string text = output.Finish();
    EXPECT_TRUE(ok);
    // One header report and one data report; the single read is the status reply.
    EXPECT_EQ(Count(text, "write: "), 2);
    EXPECT_EQ(Count(text, "read: "), 1);
    // Exactly one report's 62 data bytes are masked, padding included, so the header and the reply
    // stay readable.
    EXPECT_EQ(Count(text, "0x** "), 62);
    // These are the codes of "PASS", the start of the password.
    EXPECT_EQ(Count(text, "0x50 0x41 0x53 0x53"), 0);
    // The header report shows the code 0x42.
    EXPECT_EQ(text.rfind("write: 0x00 0x42 0x00 ", 0), 0u);
}

// Sees the report that carried the password's last bytes when the exchange ends.
class WipeWatchingChannel : public CHIDChannelWin {
public:
    explicit WipeWatchingChannel(const unsigned char (&password)[16]) : m_password(password) {}
    bool writeReport(CDeviceHandle& handle, const unsigned char* report, CHIDCommandHeader& header,
                     std::uint32_t expected, bool masked) override {
        if (masked) {
            m_secret = report;
            carried = std::search(report, report + kReportSize, m_password, m_password + 8) !=
                      report + kReportSize;
        }
        return CHIDChannelWin::writeReport(handle, report, header, expected, masked);
    }
    bool carried = false;
    bool wipedAtTheEnd = false;

protected:
    void endExchange(CDeviceHandle& handle) override {
        if (m_secret)
            wipedAtTheEnd = std::all_of(m_secret, m_secret + kReportSize,
                                        [](unsigned char b) { return b == 0; });
        CHIDChannelWin::endExchange(handle);
    }

private:
    const unsigned char* m_password;
    const unsigned char* m_secret = nullptr;
};

TEST(HidExchange, TheReportThatCarriedAPasswordIsWipedByTheExchangesEnd) {
    Connected c;
    unsigned char password[16] = {'P', 'A', 'S', 'S', 'W', 'O', 'R', 'D'};
    WipeWatchingChannel channel(password);
    CHIDCommandTransport transport(&channel);
    CSwitchSideCmd login(password);
    EXPECT_TRUE(transport.run(c.handle, login));
    EXPECT_TRUE(channel.carried);
    EXPECT_TRUE(channel.wipedAtTheEnd);
}

TEST(HidDumps, Format) {
    // One leading byte and 62 data bytes. Masking leaves just the leading byte readable.
    unsigned char report[63] = {0, 0x7F, 0xA0};
    std::FILE* plain = std::tmpfile();
    CHIDChannelWin::DumpReport(plain, "write: ", report, 63, false);
    CHIDChannelWin::DumpReport(plain, "read: ", report, 63, true);
    // The stream was written to and is read next, which needs a repositioning in between.
    std::rewind(plain);
    char line[1024] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, plain));
    std::string expected = "write: 0x00 0x7f 0xa0 ";
    for (int i = 3; i < 63; ++i)
        expected += "0x00 ";
    EXPECT_EQ(std::string(line), expected + "\n");
    ASSERT_TRUE(std::fgets(line, sizeof line, plain));
    std::string masked = "read: 0x00 ";
    for (int i = 1; i < 63; ++i)
        masked += "0x** ";
    EXPECT_EQ(std::string(line), masked + "\n");
    std::fclose(plain);

    for (std::uint16_t code : {0x41, 0x42, 0x4B, 0x101, 0x105, 0x109})
        EXPECT_TRUE(CHIDChannel::IsSecretCode(code)) << code;
    // 0x40, 0x43, 0x100 and 0x10A lie directly beside secret codes, so a check for too wide a
    // range would fail here.
    for (std::uint16_t code : {0x07, 0x40, 0x43, 0x48, 0x100, 0x10A, 0x305, 0x360})
        EXPECT_FALSE(CHIDChannel::IsSecretCode(code)) << code;
}

TEST(HidHandles, OneMutexPerSerialAndTheReadingHandleReturns) {
    CHIDHandleMgr* manager = CHIDHandleMgr::Instance();
    std::string serial = NextSerial();
    // Asking again for the same serial must give the same object, so that users of one device lock
    // the same mutex.
    CNamedMutex* mutex = manager->getMutexOf(serial.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(manager->getMutexOf(serial.c_str()), mutex);
    EXPECT_NE(manager->getMutexOf(NextSerial().c_str()), mutex);
    // Opening it by name shows that it is a system mutex, which other processes can find as well.
    HANDLE named = OpenMutexA(SYNCHRONIZE, FALSE, ("PKT_SDK_HID_MUTEX_" + serial).c_str());
    EXPECT_NE(named, nullptr);
    CloseHandle(named);

    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string path =
        std::string(folder) + "tessary-hid-file-" + std::to_string(GetCurrentProcessId());
    // An ordinary file serves as the device path. It is created without sharing, so it must be
    // closed before the manager can open it.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(NextSerial().c_str());
    descriptor.SetPath(path.c_str(), DeviceKind::kDevice, -1);
    std::shared_ptr<CDeviceHandle> reading;
    {
        CDeviceHandle caller(descriptor);
        reading = manager->getHandleOf(caller);
        ASSERT_TRUE(reading && reading->IsOpen());
        EXPECT_EQ(manager->getHandleOf(caller), reading);
        // Neither a null serial nor an unknown one may disturb the handles of other devices.
        manager->closeHandleOf(nullptr);
        manager->closeHandleOf("NOSUCHSERIAL0000");
        EXPECT_EQ(manager->getHandleOf(caller), reading);
    }
    // The manager's handle lives on its own copy of the descriptor, which outlives the
    // caller's.
    EXPECT_STREQ(reading->GetDescriptor().GetSerial(), descriptor.GetSerial());

    // A close while a reader uses the handle takes effect when the reader lets it go.
    manager->closeHandleOf(descriptor.GetSerial());
    // The manager has let go, but the test's shared pointer still holds the handle open.
    EXPECT_TRUE(reading->IsOpen());
    // Watches without owning: once the test's pointer is reset, expiry proves that the manager
    // kept none.
    std::weak_ptr<CDeviceHandle> lent = reading;
    reading.reset();
    EXPECT_TRUE(lent.expired());
    CDeviceHandle caller(descriptor);
    // After a close the manager opens a new handle on request.
    std::shared_ptr<CDeviceHandle> again = manager->getHandleOf(caller);
    EXPECT_TRUE(again->IsOpen());
    // Released before the manager closes its own, so the file is no longer in use when it is
    // deleted.
    again.reset();
    manager->closeHandleOf(descriptor.GetSerial());
    DeleteFileA(path.c_str());
}

TEST(HidHandles, ADeviceThatLeavesHasItsReadingHandleClosed) {
    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    std::string path =
        std::string(folder) + "tessary-hid-leave-" + std::to_string(GetCurrentProcessId());
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(NextSerial().c_str());
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetPath(path.c_str(), DeviceKind::kDevice, -1);
    CDeviceHandle caller(descriptor);
    // The returned shared pointer is dropped at once, which leaves the manager as the owner.
    std::weak_ptr<CDeviceHandle> reading = CHIDHandleMgr::Instance()->getHandleOf(caller);
    ASSERT_TRUE(reading.lock() && reading.lock()->IsOpen());
    CPKTSDK sdk;
    // The SDK must know the device before it can report it as disconnected.
    ASSERT_EQ(sdk.DeviceConnected(&descriptor), CDeviceRegistry::kConnected);
    EXPECT_EQ(sdk.DeviceDisconnected(descriptor), CDeviceRegistry::kDisconnected);
    EXPECT_TRUE(reading.expired()); // closed: nobody else used it
    DeleteFileA(path.c_str());
}

// Gives the folder without a trailing backslash; the helper program is expected beside the test
// program.
std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text = path;
    return text.substr(0, text.find_last_of('\\'));
}

TEST(HidMutex, AnotherProcessHoldingTheDeviceMutexHoldsTheExchange) {
    Connected c;
    std::string serial = c.device.descriptor.GetSerial();
    std::string ready = "tessary-hid-ready-" + serial;
    std::string release = "tessary-hid-release-" + serial;
    // Created before the helper starts, so both names exist when it looks for them. They are
    // manual-reset events and start unset.
    HANDLE readyEvent = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
    HANDLE releaseEvent = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
    std::ostringstream line;
    // The quotes keep a folder with spaces in one piece.
    line << '"' << ProgramFolder() << "\\hid_mutex_holder.exe\" " << serial << ' ' << ready << ' '
         << release;
    // A string of its own because CreateProcess takes a writable command line.
    std::string command = line.str();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process));
    // The command must not start until the helper has reported ready, or the exchange could win
    // the mutex.
    ASSERT_EQ(WaitForSingleObject(readyEvent, 30000), WAIT_OBJECT_0);
    {
        FastClock clock(100);
        CRefreshCmd refresh;
        EXPECT_FALSE(c.Run(refresh));
        // No report went out, so the mutex is taken before anything is written.
        EXPECT_EQ(c.device.ReportsReceived(), 0);
    }
    SetEvent(releaseEvent);
    // Waiting for the helper's end makes sure that it no longer holds the mutex when the command
    // is tried again.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    // Starts at 99 so that a failed query is not mistaken for success.
    DWORD exitCode = 99;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    // The same connection works once the mutex is free, so the failed attempt left nothing locked
    // or pending.
    CRefreshCmd refresh;
    EXPECT_TRUE(c.Run(refresh));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(readyEvent);
    CloseHandle(releaseEvent);
}

} // namespace
