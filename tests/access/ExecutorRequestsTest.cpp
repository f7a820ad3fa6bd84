#include "platform/Clock.h"
#include "platform/Device.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/commands/VendorCommands.h"
#include "source/access/OSPlatform.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/SCSIExecWinMe.h"
#include "source/access/SCSIExecWinNT.h"
#include "tests/access/FreeWatch.h"
#include "tests/access/TestSupport.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <vector>

namespace {

// Copies the bytes instead of casting the pointer, so neither alignment nor aliasing matters for
// request structures and byte vectors. The index counts 4-byte words: index 6 reads bytes 24 to
// 27.
std::uint32_t Word(const void* bytes, int index) {
    std::uint32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(bytes) + 4 * index, 4);
    return value;
}

// Request words hold addresses in 32 bits, so the pointer is narrowed the same way before it is
// compared. The comparison covers the whole address only where pointers are 32 bits wide.
std::uint32_t Address(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Byte 4 is the allocation length, 96, and matches the 96-byte data buffers that the tests pass
// along with this command.
const unsigned char kInquiry[6] = {0x12, 0, 0, 0, 96, 0};

// --- Windows 98 ---

TEST(Win98Request, WithoutUnitIs32BytesOfForm0) {
    unsigned char data[96];
    std::uint32_t status = 0;
    DWORD size = 0;
    CWin98DriverRequest request =
        CSCSIExecWin98::makeRequest(kInquiry, 6, data, sizeof(data), 1, 255, &status, size);
    EXPECT_EQ(size, 32u);
    // Unit 255 selects form 0. Nine words are compared although the size of 32 bytes covers only
    // eight: the ninth, which carries the unit in form 2, has to stay zero here.
    const std::uint32_t expected[9] = {
        0, Address(kInquiry), 6, Address(data), 96, 1, Address(&status), 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Word(&request, i), expected[i]) << "word " << i;
}

TEST(Win98Request, WithUnitIs36BytesOfForm2) {
    unsigned char data[512];
    std::uint32_t status = 0;
    DWORD size = 0;
    // One block at address 7, which fits the 512-byte buffer.
    const unsigned char write10[10] = {0x2A, 0, 0, 0, 0, 7, 0, 0, 1, 0};
    CWin98DriverRequest request =
        CSCSIExecWin98::makeRequest(write10, 10, data, sizeof(data), 0, 0, &status, size);
    EXPECT_EQ(size, 36u);
    EXPECT_EQ(Word(&request, 0), 2u);
    EXPECT_EQ(Word(&request, 5), 0u);
    EXPECT_EQ(Word(&request, 8), 0u);
    // Unit 0 alone could not be told from a word that was never filled in. The second request with
    // unit 3 shows that word 8 really carries the unit.
    request = CSCSIExecWin98::makeRequest(write10, 10, data, sizeof(data), 0, 3, &status, size);
    EXPECT_EQ(Word(&request, 8), 3u);
}

TEST(Win98Request, DriverReadyRequest) {
    CWin98DriverRequest request = CSCSIExecWin98::makeReadyRequest();
    const std::uint32_t expected[8] = {1, 0, 0, 0, 6, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Word(&request, i), expected[i]) << "word " << i;
}

TEST(Win98Exec, UnitRefusedWhenTheDriverTakesNone) {
    // The flag is a static of the class, so it outlives this executor. It is set before
    // construction here and changed again below under the living executor, whose next Exec has to
    // follow it.
    CSCSIExecWin98::setDriverSupportsLun(false);
    CSCSIExecWin98 executor;
    testsupport::LogCapture log;
    unsigned char data[96];
    // A marker value: a system call that failed on the invalid handle would replace 12345 with its
    // own error.
    SetLastError(12345);
    EXPECT_FALSE(executor.Exec(INVALID_HANDLE_VALUE, kInquiry, 6, data, 96, 1, 0));
    // Refused before any system call.
    EXPECT_EQ(GetLastError(), 12345u);
    EXPECT_TRUE(log.Contains(
        "CSCSIExecWin98::Exec:SCSI command to specific lun not supported with installed driver"));
    CSCSIExecWin98::setDriverSupportsLun(true);
    log.Clear();
    // Both calls return false, this one because of the invalid handle. Only the missing log line
    // shows that the unit check let the command through.
    EXPECT_FALSE(executor.Exec(INVALID_HANDLE_VALUE, kInquiry, 6, data, 96, 1, 0));
    EXPECT_FALSE(log.Contains("not supported"));
}

// --- Windows 2000 and XP ---

TEST(PassThroughRequest, NoDataUsesTheBufferedForm) {
    const unsigned char refresh[14] = {0xFF, 0x43, 0x00, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'D', 'O'};
    CPassThroughBuffer buffer;
    // Fills the buffer with a nonzero pattern, so that a byte which fillRequest leaves unwritten
    // shows up in the comparison of all 112 bytes.
    std::memset(&buffer, 0xCC, sizeof(buffer));
    CSCSIExecWinNT::CCall call;
    ASSERT_TRUE(CSCSIExecWinNT::fillRequest(buffer, call, refresh, 14, nullptr, 0, 0));
    EXPECT_EQ(call.code, 0x4D004u);
    // The 44 bytes sent are the header alone. The 80 bytes returned reach up to DataBufferOffset
    // and so include the sense area, bytes 48 to 71, but no data.
    EXPECT_EQ(call.inSize, 44u);
    EXPECT_EQ(call.outSize, 80u);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&buffer);
    std::vector<unsigned char> expected(112, 0);
    // The fields are little-endian and their values lie below 256, so setting the lowest byte of
    // each is enough. Bytes not named here are expected to be zero, padding included.
    expected[0] = 44;
    expected[4] = 1;   // TargetId
    expected[6] = 14;  // CdbLength
    expected[7] = 24;  // SenseInfoLength
    expected[16] = 10; // TimeOutValue
    expected[20] = 80; // DataBufferOffset
    expected[24] = 48; // SenseInfoOffset
    std::memcpy(expected.data() + 28, refresh, 14);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 112), expected);
}

TEST(PassThroughRequest, DataInAndOutUseTheDirectFormWithCdbLength14) {
    unsigned char data[96];
    // Both directions share the control code and the sizes; only the dataIn field may differ
    // between the two rounds.
    for (unsigned char dataIn : {1, 0}) {
        CPassThroughBuffer buffer;
        CSCSIExecWinNT::CCall call;
        ASSERT_TRUE(CSCSIExecWinNT::fillRequest(buffer, call, kInquiry, 6, data, 96, dataIn));
        EXPECT_EQ(call.code, 0x4D014u);
        EXPECT_EQ(call.inSize, 80u);
        EXPECT_EQ(call.outSize, 80u);
        // The length is 14 although the command has 6 bytes. The comparison below shows the rest
        // of the 16-byte CDB area filled with zeros, so the extra bytes announced are defined.
        EXPECT_EQ(buffer.header.cdbLength, 14);
        EXPECT_EQ(buffer.header.dataIn, dataIn);
        EXPECT_EQ(buffer.header.dataTransferLength, 96u);
        EXPECT_EQ(buffer.header.dataBuffer, Address(data));
        const unsigned char cdb[16] = {0x12, 0, 0, 0, 96, 0};
        EXPECT_EQ(std::memcmp(buffer.header.cdb, cdb, 16), 0);
    }
}

TEST(PassThroughRequest, CdbLongerThan16IsRefused) {
    // One byte more than the 16 that the header's CDB area holds.
    unsigned char cdb[17] = {};
    CPassThroughBuffer buffer;
    CSCSIExecWinNT::CCall call;
    EXPECT_FALSE(CSCSIExecWinNT::fillRequest(buffer, call, cdb, 17, nullptr, 0, 0));
}

// --- Windows Me, through the recording "wnaspi32.dll" beside the test program ---

class FakeAspi : public testing::Test {
protected:
    using Configure = void(__cdecl*)(DWORD, int);
    using LastRequest = LONG(__cdecl*)(unsigned char*);
    using CompletedLater = LONG(__cdecl*)();
    using CompleteHeld = int(__cdecl*)();

    // Runs before each test and leaves the library with support info 0x0102 and mode 0, completion
    // at once. A failed assertion here ends SetUp early, yet TearDown still runs, possibly with a
    // null module.
    void SetUp() override {
        // This reference belongs to the fixture. It keeps the recorded request and the counters
        // alive while executors load and unload the library for themselves.
        m_module = platform::LoadLibraryA("wnaspi32.dll");
        ASSERT_NE(m_module, nullptr);
        m_configure = Get<Configure>("FakeAspiConfigure");
        m_lastRequest = Get<LastRequest>("FakeAspiLastRequest");
        m_completedLater = Get<CompletedLater>("FakeAspiCompletedLater");
        m_completeHeld = Get<CompleteHeld>("FakeAspiCompleteHeld");
        ASSERT_NE(m_configure, nullptr)
            << "Wine's own wnaspi32.dll was loaded, not the test's: run with "
               "WINEDLLOVERRIDES naming wnaspi32=n (ctest does)";
        m_configure(0x0102, 0);
    }
    void TearDown() override {
        // Watching stops first, so that blocks released during the teardown are not counted.
        freewatch::Watch(0);
        // Also runs after tests that have already called uninit, so a repeated call has to be
        // harmless.
        m_executor.uninit();
        // Null when loading failed, or when a test gave up the reference itself and cleared the
        // pointer.
        if (m_module != nullptr)
            platform::FreeLibrary(m_module);
    }

    // A name that is not exported gives null, which the callers check. The step through void*
    // avoids a direct cast between unrelated function types.
    template <class F> F Get(const char* name) {
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(platform::GetProcAddress(m_module, name)));
    }

    // Returns the 80 bytes of the latest request and, on demand, the number of requests received
    // so far. An unchanged number is how the tests prove that a refused command never reached
    // ASPI.
    std::vector<unsigned char> LastRequestBytes(LONG* calls = nullptr) {
        std::vector<unsigned char> bytes(80);
        LONG count = m_lastRequest(bytes.data());
        if (calls != nullptr)
            *calls = count;
        return bytes;
    }

    HMODULE m_module = nullptr;
    Configure m_configure = nullptr;
    LastRequest m_lastRequest = nullptr;
    CompletedLater m_completedLater = nullptr;
    CompleteHeld m_completeHeld = nullptr;
    CSCSIExecWinMe m_executor;
};

TEST_F(FakeAspi, NothingRunsBeforeInit) {
    unsigned char data[96];
    LONG before = 0, after = 0;
    LastRequestBytes(&before);
    // For this executor the handle is no system handle but the number of a host adapter, here 1.
    EXPECT_FALSE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kInquiry, 6, data, 96, 1, 255));
    EXPECT_EQ(m_executor.hostAdapterCount(), 0u);
    LastRequestBytes(&after);
    EXPECT_EQ(after, before);
}

TEST_F(FakeAspi, SupportInfoDecidesWhetherAspiStaysLoaded) {
    testsupport::LogCapture log;
    m_executor.init();
    EXPECT_TRUE(m_executor.isLoaded());
    EXPECT_EQ(m_executor.hostAdapterCount(), 0x0102u);
    EXPECT_TRUE(log.Contains("CSCSIExecWinMe::init ASAPI Dll loaded"));
    m_executor.uninit();
    EXPECT_TRUE(log.Contains("CSCSIExecWinMe::init ASAPI Dll unloaded"));

    // The high byte of the support info is the status: 0x01 and 0xE8 keep the library loaded,
    // while 0x03 below makes init give it up again.
    m_configure(0xE800, 0); // no adapters: still loaded
    m_executor.init();
    EXPECT_TRUE(m_executor.isLoaded());
    EXPECT_EQ(m_executor.hostAdapterCount(), 0u);
    m_executor.uninit();

    m_configure(0x0302, 0); // any other status: unloaded again
    log.Clear();
    m_executor.init();
    EXPECT_FALSE(m_executor.isLoaded());
    EXPECT_TRUE(log.Contains("CSCSIExecWinMe::init ERROR loading the ASAPI Dll"));
    unsigned char data[96];
    EXPECT_FALSE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kInquiry, 6, data, 96, 1, 255));
}

TEST_F(FakeAspi, RequestBlockCarriesTheCommand) {
    m_executor.init();
    unsigned char data[96];
    ASSERT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(2), kInquiry, 6, data, 96, 1, 255));
    std::vector<unsigned char> request = LastRequestBytes();
    // Starts from zeros, so unnamed bytes must be zero as well. That includes the status in byte
    // 1, because the library copies the block before it writes the status.
    std::vector<unsigned char> expected(80, 0);
    expected[0] = 2;           // execute a SCSI command
    expected[2] = 2;           // host adapter
    expected[3] = 0x08 | 0x40; // data in, event notification
    std::uint32_t length = 96;
    std::memcpy(expected.data() + 12, &length, 4);
    expected[20] = 14; // sense length
    expected[21] = 6;  // CDB length
    std::memcpy(expected.data() + 48, kInquiry, 6);
    // The completion event is a fresh one per command: it must be there, its value varies.
    EXPECT_NE(Word(request.data(), 6), 0u);
    // Cleared once it has been checked, so that the remaining bytes can still be compared exactly.
    std::memset(request.data() + 24, 0, 4);
    // So is the data buffer, the executor's own while ASPI may write it.
    EXPECT_NE(Word(request.data(), 4), 0u);
    std::memset(request.data() + 16, 0, 4);
    EXPECT_EQ(request, expected);
}

TEST_F(FakeAspi, DataOutAndNoDataAreSentAsOut) {
    m_executor.init();
    unsigned char sector[512] = {};
    const unsigned char write10[10] = {0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0};
    // Adapter 255 is the largest number that the one-byte field can hold.
    ASSERT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(255), write10, 10, sector, 512, 0, 255));
    std::vector<unsigned char> request = LastRequestBytes();
    EXPECT_EQ(request[2], 255);
    EXPECT_EQ(request[3], 0x10 | 0x40);
    EXPECT_EQ(request[21], 10);
    EXPECT_EQ(std::memcmp(request.data() + 48, write10, 10), 0);
    const unsigned char refresh[14] = {0xFF, 0x43, 0, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'D', 'O'};
    // A command without data is marked as out as well, but with both the buffer and its length
    // zero.
    ASSERT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(1), refresh, 14, nullptr, 0, 0, 255));
    request = LastRequestBytes();
    EXPECT_EQ(request[3], 0x10 | 0x40);
    EXPECT_EQ(Word(request.data(), 3), 0u); // buffer length
    EXPECT_EQ(Word(request.data(), 4), 0u); // buffer
}

TEST_F(FakeAspi, WaitsForALaterCompletionAndFailsOnAnError) {
    m_executor.init();
    unsigned char data[96];
    m_configure(0x0102, 1);
    // In mode 1 the send returns while the request is pending, and a thread completes it. The
    // counter rising by one proves that Exec waited for that path and not for a completion at
    // once.
    LONG before = m_completedLater();
    EXPECT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kInquiry, 6, data, 96, 1, 255));
    EXPECT_EQ(m_completedLater(), before + 1);
    // Mode 2 writes status 4 and leaves the event unset, so the failure has to be noticed without
    // waiting for the event.
    m_configure(0x0102, 2);
    EXPECT_FALSE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kInquiry, 6, data, 96, 1, 255));
}

// A data phase of a size nothing else frees, standing for a password block.
constexpr std::uint32_t kSecretLength = 4093;
const unsigned char kSwitchArea[14] = {0xFF, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'D', 'O'};

TEST_F(FakeAspi, TheCopyOfTheDataIsWipedWhenReleased) {
    m_executor.init();
    std::vector<unsigned char> secret(kSecretLength, 0xA5);
    // Starts after the vector is built. The vector has the watched size too, but it is released
    // only at the end of the test, after the counts have been checked.
    freewatch::Watch(kSecretLength);
    ASSERT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kSwitchArea, 14, secret.data(),
                                kSecretLength, 0, 255));
    // Shows that the watch saw the copy at all; without this, zero unwiped blocks would also pass
    // when nothing had been observed.
    EXPECT_EQ(freewatch::freed, 1);
    EXPECT_EQ(freewatch::freedUnwiped, 0);
}

// A switch-area command of the caller's secret that ASPI holds past the executor's time-out,
// its copy watched.
void AbandonAHeldCommand(CSCSIExecWinMe& executor, void(__cdecl* configure)(DWORD, int),
                         std::vector<unsigned char>& secret) {
    unsigned previousSpeed = platform::ClockSpeed();
    platform::SetClockSpeed(1000);
    configure(0x0102, 3); // held until the test completes it
    freewatch::Watch(kSecretLength);
    EXPECT_FALSE(executor.Exec(reinterpret_cast<HANDLE>(1), kSwitchArea, 14, secret.data(),
                               kSecretLength, 0, 255));
    platform::SetClockSpeed(previousSpeed);
}

// Waits until the condition holds, at most 10 s; whether it does.
bool WaitUntil(const std::function<bool()>& condition) {
    DWORD start = platform::GetTickCount();
    while (!condition() && platform::GetTickCount() - start < 10000)
        platform::Sleep(1);
    return condition();
}

TEST_F(FakeAspi, ACommandThatCompletesAfterTheTimeOutIsWipedThen) {
    m_executor.init();
    std::vector<unsigned char> secret(kSecretLength, 0xA5);
    AbandonAHeldCommand(m_executor, m_configure, secret);
    EXPECT_EQ(freewatch::freed, 0); // ASPI may still read it

    ASSERT_EQ(m_completeHeld(), 1);
    EXPECT_TRUE(WaitUntil([] { return freewatch::freed != 0; }));
    EXPECT_EQ(freewatch::freed, 1);
    EXPECT_EQ(freewatch::freedUnwiped, 0);
}

// Windows Me reloads ASPI at each arrival. A command still with ASPI after its time-out keeps
// the layer loaded, so that ASPI can complete it and its copy is wiped; after that the layer
// unloads again.
TEST_F(FakeAspi, ALayerWithACommandStillInItStaysLoaded) {
    m_executor.init();
    std::vector<unsigned char> secret(kSecretLength, 0xA5);
    AbandonAHeldCommand(m_executor, m_configure, secret);
    m_executor.uninit();
    EXPECT_TRUE(m_executor.isLoaded());
    m_executor.init();
    EXPECT_TRUE(m_executor.isLoaded());

    ASSERT_EQ(m_completeHeld(), 1);
    EXPECT_TRUE(WaitUntil([&] {
        m_executor.uninit();
        return !m_executor.isLoaded();
    }));
    EXPECT_EQ(freewatch::freed, 1);
    EXPECT_EQ(freewatch::freedUnwiped, 0);
}

TEST_F(FakeAspi, ALibraryUnloadedRightAfterALaterCompletionOutlivesItsThread) {
    using HoldAndThread = void(__cdecl*)(HANDLE*, HANDLE*);
    auto holdAndThread = Get<HoldAndThread>("FakeAspiHoldAndThread");
    ASSERT_NE(holdAndThread, nullptr);
    m_executor.init();
    unsigned char data[96];
    m_configure(0x0102, 4); // complete later, then hold the completing thread
    ASSERT_TRUE(m_executor.Exec(reinterpret_cast<HANDLE>(1), kInquiry, 6, data, 96, 1, 255));
    HANDLE hold = nullptr, thread = nullptr;
    // The handles are duplicates owned by this test, so they keep working after the library and
    // its own handles are gone.
    holdAndThread(&hold, &thread);
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(thread, nullptr);
    // Everyone who loaded the library lets it go while its thread still runs in it.
    m_executor.uninit();
    platform::FreeLibrary(m_module);
    // Keeps TearDown from releasing the same reference a second time.
    m_module = nullptr;
    // Has to be checked before the hold event is set: until then the completing thread is certain
    // to be inside the library and to hold its own reference.
    EXPECT_NE(GetModuleHandleA("wnaspi32.dll"), nullptr);
    SetEvent(hold);
    EXPECT_EQ(platform::WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    // And then it is gone, once the completing threads of earlier tests have ended too.
    DWORD start = platform::GetTickCount();
    // GetModuleHandleA takes no reference, so polling with it does not keep the library loaded.
    while (GetModuleHandleA("wnaspi32.dll") != nullptr && platform::GetTickCount() - start < 10000)
        platform::Sleep(10);
    EXPECT_EQ(GetModuleHandleA("wnaspi32.dll"), nullptr);
    CloseHandle(hold);
    CloseHandle(thread);
}

TEST_F(FakeAspi, NoAdapterBeyond255AndNoLongCdb) {
    m_executor.init();
    unsigned char data[96];
    unsigned char longCdb[17] = {0x12};
    LONG before = 0, after = 0;
    LastRequestBytes(&before);
    EXPECT_FALSE(m_executor.Exec(INVALID_HANDLE_VALUE, kInquiry, 6, data, 96, 1, 255));
    // 256 is the first number that no longer fits one byte; cut down, it would address adapter 0.
    EXPECT_FALSE(m_executor.Exec(reinterpret_cast<HANDLE>(256), kInquiry, 6, data, 96, 1, 255));
    EXPECT_FALSE(m_executor.Exec(reinterpret_cast<HANDLE>(1), longCdb, 17, data, 96, 1, 255));
    LastRequestBytes(&after);
    EXPECT_EQ(after, before);
}

TEST_F(FakeAspi, VendorCommandReachesTheAdapterOfTheDevicePath) {
    // This is the shared executor of the platform, not the fixture's m_executor, so it needs its
    // own init and uninit.
    auto* executor = dynamic_cast<CSCSIExecWinMe*>(COSPlatform::Instance()->GetSCSIExecutor());
    if (executor == nullptr)
        GTEST_SKIP() << "Windows Me only";
    executor->init();
    CDeviceDescriptor descriptor;
    descriptor.SetPath("000002", DeviceKind::kDevice, -1);
    CDeviceHandle handle(descriptor);
    CCapabilitiesCmd capabilities;
    bool ran = CSCSICommandTransport().run(handle, capabilities);
    // Comes before the assertion, which would leave the test at once and the shared executor
    // loaded. The record can still be read afterwards, because the fixture holds the library.
    executor->uninit();
    ASSERT_TRUE(ran);
    std::vector<unsigned char> request = LastRequestBytes();
    EXPECT_EQ(request[2], 2);           // the adapter of "000002"
    EXPECT_EQ(request[3], 0x08 | 0x40); // data in
    EXPECT_EQ(Word(request.data(), 3), 32u);
    EXPECT_NE(Word(request.data(), 4), 0u);
    EXPECT_EQ(request[21], 14);
    const unsigned char block[14] = {0xFF, 0x60, 0x03, 0, 0, 0, 0, 0, 0, 0, 'V', 'O', 'D', 'O'};
    EXPECT_EQ(std::memcmp(request.data() + 48, block, 14), 0);
    // The path only supplied the adapter number; running the command must not open the handle.
    EXPECT_FALSE(handle.IsOpen());
}

} // namespace
