// The deposit operations end to end: start-up and discovery find the simulated Stashdrive,
// and the storage facade partitions, formats, opens and closes its secure area.
#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/Device.h"
#include "simulator/Faults.h"
#include "simulator/Password.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/storage/PartitionDescriptor.h"
#include "source/devices/SDKDevice.h"
#include "source/storage/StorageFacade.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DeviceListener.h"
#include "source/devices/PKTSDKUtils.h"
#include "source/storage/DepositImpl.h"
#include "tests/deposit/DepositMachine.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using deposit_test::Facade;
using deposit_test::Recorder;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kUnitBytes = deposit_test::kUnitSectors * 512ull;

// A device made fresh for one test: 32 MiB, 128 KiB allocation units.
class Deposit : public ::testing::Test {
protected:
    void SetUp() override { plug("4.70"); }
    void TearDown() override {
        if (!m_serial.empty())
            deposit_test::Unplug(m_serial);
    }

    void plug(const std::string& firmware,
              const std::function<void(simulator::DeviceConfig&)>& adjust = {}) {
        if (!m_serial.empty())
            deposit_test::Unplug(m_serial);
        m_serial = deposit_test::PlugFresh(firmware, adjust);
    }

    CStorageFacade facade() { return Facade(m_serial); }

    static CRemovablePartitionDescriptor request(std::uint64_t secureBytes, const char* password,
                                                 const char* hint) {
        CRemovablePartitionDescriptor request;
        request.setPassword(password);
        request.setHint(hint);
        request.setSecureSize(static_cast<int>(secureBytes));
        request.setSecureLabel("VAULT");
        request.setPublicLabel("OPEN");
        return request;
    }

    // A partition of the device; the request's own result.
    int create(std::uint64_t secureBytes, const char* password, const char* hint,
               Recorder& recorder, bool unmountFirst = true) {
        return facade().configureDiskPartitions(request(secureBytes, password, hint),
                                                unmountFirst, &recorder);
    }
    void createOk(std::uint64_t secureBytes, const char* password, const char* hint = "") {
        Recorder recorder;
        ASSERT_EQ(create(secureBytes, password, hint, recorder), 0);
        ASSERT_EQ(recorder.done, 1);
    }

    bool loggedIn() {
        bool result = false;
        EXPECT_EQ(facade().isLoggedIn(result), 0);
        return result;
    }
    int failures() {
        int limit = 0, failed = -1;
        EXPECT_EQ(facade().getLoginAttempts(limit, failed), 0);
        return failed;
    }
    std::string hint() {
        char text[CDepositImpl::kHintBufferBytes] = {};
        EXPECT_EQ(facade().getHint(text), 0);
        return text;
    }
    std::uint64_t secureBytes() {
        std::uint64_t publicBytes = 0, secure = 0;
        EXPECT_EQ(facade().getAreaSizes(publicBytes, secure), 0);
        EXPECT_EQ(publicBytes + secure, deposit_test::kTotalSectors * 512ull);
        return secure;
    }

    // The transcript from here on.
    std::size_t mark() { return deposit_test::Transcript(m_serial).size(); }
    std::string since(std::size_t mark) { return deposit_test::Transcript(m_serial).substr(mark); }

    void addFault(const char* line) {
        simulator::FaultRule rule;
        std::string error;
        ASSERT_TRUE(simulator::FaultRule::FromLine(line, rule, error)) << error;
        ASSERT_TRUE(deposit_test::Simulated(m_serial).AddFault(rule));
    }

    std::string m_serial;
};

int SystemType() {
    return COSPlatform::Instance()->GetType();
}

// Windows 98 first edition and 2000 before SP3 do not follow the re-enumeration themselves.
bool NeedsSwapToDisk() {
    return CSDKUtils::IsDirectAccessAvailable() && (SystemType() == COSPlatform::kWindows98 ||
                                                    SystemType() == COSPlatform::kWindows2000);
}

TEST_F(Deposit, CreatesBothAreasFormattedWithTheHintAndOpensTheSecureOneWithItsPassword) {
    // After each change of area the device reports UNIT ATTENTION a few times, which the
    // readiness waits sit out.
    plug("4.70", [](simulator::DeviceConfig& config) { config.attentionPolls = 3; });
    std::uint64_t rounded = 0;
    ASSERT_EQ(facade().roundSecureSize(8 * kMiB, rounded), 0);
    const std::size_t start = mark();
    Recorder recorder;
    ASSERT_EQ(create(8 * kMiB, "right one", "the cat", recorder), 0);
    EXPECT_EQ(recorder.done, 1);
    EXPECT_TRUE(recorder.errors.empty());
    recorder.expectProgressInTwoRanges();
    EXPECT_EQ(since(start).find("v=0x0306") != std::string::npos, NeedsSwapToDisk());

    EXPECT_EQ(secureBytes(), rounded);
    bool secure = false;
    ASSERT_EQ(facade().hasSecureArea(secure), 0);
    EXPECT_TRUE(secure);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(hint(), "the cat");
    deposit_test::ExpectVolume(m_serial, false, "OPEN");
    deposit_test::ExpectVolume(m_serial, true, "VAULT");

    ASSERT_EQ(facade().login("right one"), 0);
    EXPECT_TRUE(loggedIn());
    // Already open, or already closed: nothing is sent.
    std::size_t before = mark();
    EXPECT_EQ(facade().login("right one"), 0);
    EXPECT_EQ(since(before).find("v=0x0042"), std::string::npos);
    ASSERT_EQ(facade().logout(), 0);
    EXPECT_FALSE(loggedIn());
    before = mark();
    EXPECT_EQ(facade().logout(), 0);
    EXPECT_EQ(since(before).find("v=0x0042"), std::string::npos);
}

TEST_F(Deposit, WithoutASecureAreaOnlyThePublicAreaIsFormattedAndLoginGivesFourteen) {
    const std::size_t start = mark();
    Recorder recorder;
    ASSERT_EQ(create(0, "", "", recorder), 0);
    EXPECT_EQ(recorder.done, 1);
    recorder.expectProgressInOneRange();
    EXPECT_GE(recorder.values.front(), 50);
    EXPECT_EQ(since(start).find("v=0x0042"), std::string::npos);
    bool secure = true;
    ASSERT_EQ(facade().hasSecureArea(secure), 0);
    EXPECT_FALSE(secure);
    EXPECT_EQ(secureBytes(), 0u);
    deposit_test::ExpectVolume(m_serial, false, "OPEN");
    EXPECT_EQ(facade().login("anything"), 14);
    EXPECT_EQ(facade().logout(), 14);
}

// A wrong password is acknowledged by the device: login gives 0 and the client learns the
// outcome from isLoggedIn. From firmware 4.3 the device counts it, and at the limit even the
// right password opens nothing until the device is partitioned again, which needs no
// password and leaves a new, empty secure area.
TEST_F(Deposit, WrongPasswordsAreCountedUpToTheLimitAndALockedDeviceIsReformatted) {
    createOk(4 * kMiB, "right one", "old hint");
    EXPECT_EQ(facade().login("wrong one"), 0);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(failures(), 1);
    ASSERT_EQ(facade().login("right one"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(failures(), 0);
    ASSERT_EQ(facade().logout(), 0);

    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(facade().login("wrong one"), 0);
        EXPECT_EQ(failures(), attempt);
    }
    EXPECT_EQ(facade().login("wrong one"), 0);
    EXPECT_EQ(failures(), 5);
    EXPECT_EQ(facade().login("right one"), 0);
    EXPECT_FALSE(loggedIn());
    EXPECT_EQ(facade().changePassword("right one", "another", nullptr), 3);

    createOk(6 * kMiB, "fresh one", "new hint");
    EXPECT_EQ(failures(), 0);
    EXPECT_EQ(hint(), "new hint");
    std::uint64_t rounded = 0;
    ASSERT_EQ(facade().roundSecureSize(6 * kMiB, rounded), 0);
    EXPECT_EQ(secureBytes(), rounded);
    deposit_test::ExpectVolume(m_serial, true, "VAULT");
    EXPECT_EQ(facade().login("right one"), 0);
    EXPECT_FALSE(loggedIn());
    ASSERT_EQ(facade().login("fresh one"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

// Below 4.3 the device keeps no count (and offers no Twin API to read one).
TEST_F(Deposit, OlderFirmwareCountsNoWrongPasswords) {
    plug("4.20");
    createOk(2 * kMiB, "right one");
    int limit = 0, failed = 0;
    EXPECT_EQ(facade().getLoginAttempts(limit, failed), 21);
    for (int attempt = 0; attempt < 7; ++attempt)
        EXPECT_EQ(facade().login("wrong one"), 0);
    EXPECT_FALSE(loggedIn());
    ASSERT_EQ(facade().login("right one"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

TEST_F(Deposit, ChangePasswordWithTheRightOldOneAndStoresTheHint) {
    createOk(4 * kMiB, "first", "first hint");
    EXPECT_EQ(facade().changePassword("wrong", "second", "never stored"), 3);
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(hint(), "first hint");

    ASSERT_EQ(facade().changePassword("first", "second", "second hint"), 0);
    EXPECT_EQ(failures(), 0);
    EXPECT_EQ(hint(), "second hint");
    EXPECT_EQ(facade().login("first"), 0);
    EXPECT_FALSE(loggedIn());
    ASSERT_EQ(facade().login("second"), 0);
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(facade().logout(), 0);

    // No hint keeps the stored one; an empty one is stored as it is.
    ASSERT_EQ(facade().changePassword("second", "third", nullptr), 0);
    EXPECT_EQ(hint(), "second hint");
    ASSERT_EQ(facade().changePassword("third", "fourth", ""), 0);
    EXPECT_EQ(hint(), "");
}

// Refused before anything reaches the device: passwords missing or too long, an empty new
// password, and a secure area whose password block would be sixteen zero bytes (the device
// takes those for "the public area", so nothing could ever open the area again).
TEST_F(Deposit, PasswordsThatCouldNeverOpenTheSecureAreaAreRefused) {
    createOk(2 * kMiB, "first");
    const std::size_t start = mark();
    EXPECT_EQ(facade().changePassword("first", "", nullptr), 39);
    EXPECT_EQ(facade().changePassword("first", "seventeen chars!!", nullptr), 39);
    EXPECT_EQ(facade().changePassword(nullptr, "second", nullptr), 39);
    EXPECT_EQ(facade().changePassword("first", nullptr, nullptr), 39);
    Recorder recorder;
    EXPECT_EQ(create(2 * kMiB, "", "", recorder), 39);
    EXPECT_EQ(recorder.errors, std::vector<int>{39});
    EXPECT_EQ(recorder.done, 0);
    EXPECT_EQ(since(start).find("v=0x004b"), std::string::npos);
    EXPECT_EQ(since(start).find("v=0x0041"), std::string::npos);
    ASSERT_EQ(facade().login("first"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

TEST_F(Deposit, AnotherTypeTagIsRefusedWithNothingSent) {
    const std::size_t start = mark();
    CPartitionDescriptor other("FIXED");
    other.setPassword("first");
    Recorder recorder;
    EXPECT_EQ(facade().configureDiskPartitions(other, true, &recorder), 39);
    EXPECT_EQ(recorder.errors, std::vector<int>{39});
    EXPECT_EQ(since(start), "");
}

// The sizes follow the firmware: the smallest secure area is 1800 sectors below 4.3 and four
// allocation units from 4.3, rounded to the units the device takes (below 4.3 one unit of
// reserve less), and a partition of that size is what the device then reports.
TEST_F(Deposit, SmallestSecureAreaByFirmware) {
    const struct {
        const char* firmware;
        std::uint64_t minimal;
    } cases[] = {
        {"2.72", 7 * kUnitBytes}, // 1800 sectors are 7 whole units
        {"4.20", 7 * kUnitBytes},
        {"4.30", 4 * kUnitBytes},
        {"4.70", 4 * kUnitBytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        plug(c.firmware);
        std::uint64_t minimal = 0;
        ASSERT_EQ(facade().getMinimalSecureSize(minimal), 0);
        EXPECT_EQ(minimal, c.minimal);
        std::uint64_t rounded = 0;
        EXPECT_EQ(facade().roundSecureSize(4ull << 30, rounded), 39);
        EXPECT_EQ(facade().roundSecureSize(64 * kMiB, rounded), 39); // more than the device
        createOk(minimal, "pw");
        EXPECT_EQ(secureBytes(), minimal);
        ASSERT_EQ(facade().login("pw"), 0);
        EXPECT_TRUE(loggedIn());
        EXPECT_EQ(facade().logout(), 0);
    }
}

// Some firmware takes one allocation unit more than the medium holds; the public area is
// then empty, not a wrapped-around size.
TEST_F(Deposit, ASecureAreaLargerThanTheMediumLeavesNoPublicArea) {
    simulator::Device device = deposit_test::Simulated(m_serial);
    simulator::DeviceState state;
    ASSERT_TRUE(device.ReadState(state));
    state.secureUnits = deposit_test::kTotalSectors / deposit_test::kUnitSectors + 1;
    ASSERT_TRUE(device.WriteState(state));
    std::uint64_t publicBytes = 1, secure = 0;
    ASSERT_EQ(facade().getAreaSizes(publicBytes, secure), 0);
    EXPECT_EQ(secure, std::uint64_t(state.secureUnits) * kUnitBytes);
    EXPECT_EQ(publicBytes, 0u);
}

// A file open on one of the device's volumes: with the unmount-first flag the NT family
// refuses with 7 before anything but the configuration-lock query is sent.
TEST_F(Deposit, AVolumeInUseGivesSevenBeforeAnythingIsSent) {
    if (!COSPlatform::Instance()->IsNTFamily())
        GTEST_SKIP() << "volumes are locked on the NT family only";
    // A CD-ROM volume to hold a file on: where the swap to disk follows, the device shows
    // only that at first; elsewhere both volumes.
    plug("4.70", [](simulator::DeviceConfig& config) {
        config.presentation = NeedsSwapToDisk() ? "cd" : "cd+disk";
    });
    const std::uint32_t letters = deposit_test::DeviceObject(m_serial)->Descriptor().GetDriveLetters();
    ASSERT_NE(letters, 0u);
    // The CD-ROM volume has the lower letter; its file "serial" holds the volume.
    std::string file = "?:\\serial";
    for (int i = 25; i >= 0; --i)
        if (letters & (1u << i))
            file[0] = static_cast<char>('A' + i);
    HANDLE held = platform::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << file;
    const std::size_t start = mark();
    Recorder recorder;
    EXPECT_EQ(create(2 * kMiB, "second", "", recorder), 7);
    EXPECT_EQ(recorder.errors, std::vector<int>{7});
    EXPECT_EQ(facade().login("first"), 7);
    EXPECT_EQ(facade().logout(), 7);
    const std::string sent = since(start);
    EXPECT_NE(sent.find("v=0x004a"), std::string::npos);
    EXPECT_EQ(sent.find("v=0x0040"), std::string::npos);
    EXPECT_EQ(sent.find("v=0x0041"), std::string::npos);
    EXPECT_EQ(sent.find("v=0x0042"), std::string::npos);
    platform::CloseHandle(held);
    // Released, the same calls go through.
    createOk(2 * kMiB, "first");
    ASSERT_EQ(facade().login("first"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

// Session mode 1 from firmware 4.3: the password commands travel inside a secure session,
// the host formats only the secure area (progress 0-100), and the device lays the factory
// volume on its public area itself when it next enters the bus.
TEST_F(Deposit, InSessionModeOneOnlyTheSecureAreaIsFormattedAndTheDeviceLaysThePublicVolume) {
    plug("4.70", [](simulator::DeviceConfig& config) { config.sessionMode = 1; });
    const std::size_t start = mark();
    Recorder recorder;
    ASSERT_EQ(create(4 * kMiB, "session one", "hint", recorder), 0);
    EXPECT_EQ(recorder.done, 1);
    recorder.expectProgressInOneRange();
    EXPECT_LE(recorder.values.front(), 49);
    EXPECT_GT(recorder.values.back(), 49); // the one format spans the whole range
    EXPECT_NE(since(start).find("v=0x0352"), std::string::npos);
    deposit_test::ExpectVolume(m_serial, true, "VAULT");
    ASSERT_EQ(facade().login("session one"), 0);
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(facade().logout(), 0);

    deposit_test::Unplug(m_serial);
    deposit_test::Replug(m_serial);
    deposit_test::ExpectVolume(m_serial, false, "STASHDRIVE");

    // No session, no password on the wire: 16, and the switch is never sent.
    addFault("kind=fail v=0x101 when=always");
    const std::size_t before = mark();
    EXPECT_EQ(facade().login("session one"), 16);
    EXPECT_EQ(since(before).find("v=0x0042"), std::string::npos);
    EXPECT_FALSE(loggedIn());
}

// The device leaves in the middle of the secure area's format: a clear error, never done.
TEST_F(Deposit, ARemovalInTheMiddleOfTheFormatIsAnError) {
    addFault("kind=powercut op=0x2a count=40");
    Recorder recorder;
    const int result = create(8 * kMiB, "first", "", recorder);
    EXPECT_NE(result, 0);
    EXPECT_EQ(recorder.done, 0);
    EXPECT_EQ(recorder.errors, std::vector<int>{result});
    EXPECT_TRUE(deposit_test::WaitFor([&] { return deposit_test::DeviceObject(m_serial) == nullptr; }));
}

// A failed write in the public area's format (its FATs reach sectors the small secure area's
// format never writes): the call runs to its end and reports 17, with the secure area done.
TEST_F(Deposit, AFailedPublicFormatIsReportedAtTheEnd) {
    addFault("kind=fail op=0x2a lba=200-300 when=always");
    const std::size_t start = mark();
    Recorder recorder;
    EXPECT_EQ(create(2 * kMiB, "first", "", recorder), 17);
    EXPECT_EQ(recorder.done, 0);
    EXPECT_EQ(recorder.errors, std::vector<int>{17});
    // The closing steps still ran: the refresh, on the systems that get one.
    const bool refreshes = CSDKUtils::IsDirectAccessAvailable() &&
                           SystemType() != COSPlatform::kWindows98SE &&
                           SystemType() != COSPlatform::kWindowsMe;
    EXPECT_EQ(since(start).find("v=0x0043") != std::string::npos, refreshes);
    ASSERT_TRUE(deposit_test::Simulated(m_serial).ClearFaults());
    deposit_test::ExpectVolume(m_serial, true, "VAULT");
}

// Kept as the device protocol has it: a hint that cannot be stored does not undo a good
// partition; the client hears opDone and gets 18.
TEST_F(Deposit, AHintThatCannotBeStoredGivesEighteenAfterDone) {
    addFault("kind=fail v=0x130 when=always");
    Recorder recorder;
    EXPECT_EQ(create(2 * kMiB, "first", "lost hint", recorder), 18);
    EXPECT_EQ(recorder.done, 1);
    EXPECT_TRUE(recorder.errors.empty());
    ASSERT_TRUE(deposit_test::Simulated(m_serial).ClearFaults());
    deposit_test::ExpectVolume(m_serial, true, "VAULT");
    ASSERT_EQ(facade().login("first"), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

// Areas up to what FAT16 holds (just below 2 GiB) are formatted; a request one of whose
// areas could not be, and a device too large for any split, are refused before anything
// changes on the device.
TEST_F(Deposit, AreasUpToWhatFAT16HoldsAreFormattedAndLargerOnesRefusedFirst) {
    plug("4.70", [](simulator::DeviceConfig& config) { config.totalSectors = 4u << 20; }); // 2 GiB
    for (std::uint64_t secure : {8 * kMiB, 1536 * kMiB}) {
        SCOPED_TRACE(secure);
        createOk(secure, "big one");
        deposit_test::ExpectVolume(m_serial, false, "OPEN");
        deposit_test::ExpectVolume(m_serial, true, "VAULT");
    }
    // No secure area: the public area would be the whole 2 GiB.
    std::size_t start = mark();
    Recorder recorder;
    EXPECT_EQ(create(0, "", "", recorder), 39);
    EXPECT_EQ(recorder.errors, std::vector<int>{39});
    EXPECT_EQ(since(start).find("v=0x0041"), std::string::npos);
    ASSERT_EQ(facade().login("big one"), 0);
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(facade().logout(), 0);

    plug("4.70", [](simulator::DeviceConfig& config) { config.totalSectors = 8u << 20; }); // 4 GiB
    for (std::uint64_t secure : {std::uint64_t(0), 8 * kMiB, 1536 * kMiB}) {
        SCOPED_TRACE(secure);
        start = mark();
        Recorder tooLarge;
        EXPECT_EQ(create(secure, "big one", "", tooLarge), 41);
        EXPECT_EQ(tooLarge.errors, std::vector<int>{41});
        EXPECT_EQ(since(start).find("v=0x0041"), std::string::npos);
    }
}

// Firmware that takes one allocation unit more than the medium: the whole medium as the
// secure area would leave a public area of no sectors, which no volume fits.
TEST_F(Deposit, TheWholeMediumAsSecureAreaIsRefusedWhereItLeavesNoPublicArea) {
    for (const char* firmware : {"4.50", "4.60", "4.70E"}) {
        SCOPED_TRACE(firmware);
        plug(firmware);
        const std::size_t start = mark();
        Recorder recorder;
        EXPECT_EQ(create(deposit_test::kTotalSectors * 512ull, "whole", "", recorder), 39);
        EXPECT_EQ(recorder.errors, std::vector<int>{39});
        EXPECT_EQ(since(start).find("v=0x0041"), std::string::npos);
    }
}

// A password the device keeps 16 bytes of, a hint it keeps 32 bytes of: refused wherever the
// library takes one, with nothing sent; texts that fill the fields exactly are kept whole.
TEST_F(Deposit, TextsLongerThanTheDevicesFieldsAreRefusedWithNothingSent) {
    // Nine Chinese characters are 18 bytes in code page 936.
    const std::string nineChinese(18, '\xC4');
    const std::string password16(16, 'p');
    const std::string hint32(32, 'h');
    const std::string hint33(33, 'h');
    std::size_t start = mark();
    for (const auto& [password, hint] :
         {std::pair{nineChinese, std::string("hint")}, std::pair{password16, hint33}}) {
        Recorder recorder;
        EXPECT_EQ(create(2 * kMiB, password.c_str(), hint.c_str(), recorder), 39);
        EXPECT_EQ(recorder.errors, std::vector<int>{39});
    }
    EXPECT_EQ(since(start), "");

    createOk(2 * kMiB, password16.c_str(), hint32.c_str());
    EXPECT_EQ(hint(), hint32);
    start = mark();
    EXPECT_EQ(facade().changePassword(password16.c_str(), "second", hint33.c_str()), 39);
    auto deposit = std::dynamic_pointer_cast<CDepositImpl>(
        deposit_test::DeviceObject(m_serial)->FindApi(kDepositApiName));
    ASSERT_TRUE(deposit);
    EXPECT_EQ(deposit->setHint(hint33.c_str()), 39);
    EXPECT_EQ(since(start), "");
    EXPECT_EQ(hint(), hint32);
    ASSERT_EQ(facade().login(password16.c_str()), 0);
    EXPECT_TRUE(loggedIn());
    EXPECT_EQ(facade().logout(), 0);
}

// Every run that fails: its code, and the side the device shows afterwards. Only a secure
// area the user had open before stays open; a run that showed the secure area itself
// switches back before it reports, so the next start offers no logout and a retry is not
// refused with 19.
TEST_F(Deposit, EveryFailedRunLeavesThePublicAreaShownUnlessTheUserHadTheSecureOneOpen) {
    enum class Before { Fresh, Locked, Open };
    struct Case {
        const char* what;
        Before before;
        const char* fault; // none: nullptr
        int result;
        bool secureVisible;
        const char* neverSent;
    };
    const Case cases[] = {
        {"configuration locked", Before::Locked, nullptr, 20, false, "v=0x0040"},
        {"secure area open", Before::Open, nullptr, 19, true, "v=0x0041"},
        {"configure refused", Before::Fresh, "kind=fail v=0x41", 3, false, "v=0x0042"},
        {"switch to the secure area fails", Before::Fresh, "kind=fail v=0x42", 3, false, "WRITE10"},
        {"secure format fails", Before::Fresh, "kind=fail op=0x2a when=always", 17, false, ""},
        {"switch back fails once", Before::Fresh, "kind=fail v=0x42 when=nth:2", 3, false, ""},
        {"public format fails", Before::Fresh, "kind=fail op=0x2a lba=200-300 when=always", 17,
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug("4.70");
        if (c.before == Before::Open) {
            createOk(2 * kMiB, "first");
            ASSERT_EQ(facade().login("first"), 0);
        }
        if (c.before == Before::Locked) {
            simulator::Device device = deposit_test::Simulated(m_serial);
            simulator::DeviceState state;
            ASSERT_TRUE(device.ReadState(state));
            state.configLocked = true;
            ASSERT_TRUE(device.WriteState(state));
        }
        if (c.fault)
            addFault(c.fault);
        const std::size_t start = mark();
        Recorder recorder;
        EXPECT_EQ(create(2 * kMiB, "second", "", recorder), c.result);
        EXPECT_EQ(recorder.errors, std::vector<int>{c.result});
        EXPECT_EQ(recorder.done, 0);
        if (c.neverSent[0] != 0) {
            EXPECT_EQ(since(start).find(c.neverSent), std::string::npos);
        }
        ASSERT_TRUE(deposit_test::Simulated(m_serial).ClearFaults());
        simulator::DeviceState after;
        ASSERT_TRUE(deposit_test::Simulated(m_serial).ReadState(after));
        EXPECT_EQ(after.secureVisible, c.secureVisible);
        if (c.before != Before::Fresh)
            continue;
        // Nothing stands in the way of a second run.
        Recorder again;
        EXPECT_EQ(create(2 * kMiB, "second", "", again), 0);
        EXPECT_EQ(again.done, 1);
    }
}

// The waits for a device that is not ready after a change, each against the simulated
// device's not-ready windows: a command sent too soon would fail, and a call returns only
// once the device is ready again.
bool Is9x() {
    return !COSPlatform::Instance()->IsNTFamily();
}

// Windows Me waits for the new layout before it opens the secure area (below firmware 4.30
// always; from 4.30 only when the capability command answers, which a device that is not
// ready refuses here).
TEST_F(Deposit, OnWindowsMeThePartitioningWaitsForTheNewLayout) {
    if (SystemType() != COSPlatform::kWindowsMe)
        GTEST_SKIP() << "the wait after the new layout is Windows Me's";
    plug("4.20", [](simulator::DeviceConfig& config) { config.layoutNotReadyMs = 8000; });
    createOk(2 * kMiB, "first", "hint");
    EXPECT_EQ(hint(), "hint");
    deposit_test::ExpectVolume(m_serial, true, "VAULT");
}

// On 9x a login or logout returns once the device shows its other side, ready (on 98 SE the
// access wait sees it: the driver's ready request answers at once); a logout waits so when
// configuration flag bit 0 is clear.
TEST_F(Deposit, On9xLoginAndLogoutReturnOnceTheSwitchedDeviceIsReady) {
    if (!Is9x())
        GTEST_SKIP() << "the NT family does not wait after a switch";
    createOk(2 * kMiB, "first");
    simulator::Device device = deposit_test::Simulated(m_serial);
    simulator::DeviceConfig config;
    ASSERT_TRUE(device.ReadConfig(config));
    config.switchNotReadyMs = 2000; // within the 98 SE access wait's 4 s
    ASSERT_TRUE(device.WriteConfig(config));
    ASSERT_EQ(facade().login("first"), 0);
    EXPECT_TRUE(device.Ready());
    EXPECT_TRUE(loggedIn());
    ASSERT_EQ(facade().logout(), 0);
    EXPECT_TRUE(device.Ready());
    EXPECT_FALSE(loggedIn());
}

// A device with configuration flag bit 1 leaves the bus and attaches again at the end of a
// partitioning, where the system does not follow it by itself, and is back (through its
// not-ready window) when the call returns.
TEST_F(Deposit, FlagBitOneEndsThePartitioningWithADetachAndAttach) {
    plug("4.70", [](simulator::DeviceConfig& config) {
        config.sessionMode = 2; // flag bit 1, not bit 0
        config.notReadyMs = 2000;
    });
    const bool followsItself = !CSDKUtils::IsDirectAccessAvailable() ||
                               COSPlatform::Instance()->IsReconnectCapable() ||
                               SystemType() == COSPlatform::kWindowsMe;
    const std::size_t start = mark();
    createOk(2 * kMiB, "first");
    const std::string sent = since(start);
    const std::size_t lastWrite = sent.rfind("WRITE10");
    ASSERT_NE(lastWrite, std::string::npos);
    const std::size_t detach = sent.find("v=0x0048", lastWrite);
    EXPECT_EQ(detach != std::string::npos, !followsItself);
    if (detach != std::string::npos) {
        EXPECT_NE(sent.find("BUS arrive", detach), std::string::npos);
    }
    EXPECT_NE(deposit_test::DeviceObject(m_serial), nullptr);
    EXPECT_TRUE(deposit_test::Simulated(m_serial).Ready());
    deposit_test::ExpectVolume(m_serial, false, "OPEN");
}

// The reconnections' waits need the poll thread: called on it, the partitioning ends at once.
class PartitionOnPollThread : public CDeviceListener {
public:
    explicit PartitionOnPollThread(std::string serial) : m_serial(std::move(serial)) {}
    void DeviceConnected(CSDKDevice& device) override {
        if (device.isEmpty() || device.device()->GetSerial() != m_serial || result >= 0)
            return;
        CRemovablePartitionDescriptor request;
        request.setPassword("first");
        request.setSecureSize(2 * kMiB);
        CStorageFacade facade(device);
        result = facade.configureDiskPartitions(request, true, &recorder);
    }
    void DeviceDisconnected(CSDKDevice&) override {}
    void DeviceReconnected(CSDKDevice&) override {}

    std::atomic<int> result{-1};
    Recorder recorder;

private:
    std::string m_serial;
};

TEST_F(Deposit, CalledOnThePollThreadItEndsAtOnce) {
    const std::size_t start = mark();
    testsupport::LogCapture log;
    PartitionOnPollThread listener(m_serial);
    listener.StartListening();
    ASSERT_TRUE(deposit_test::WaitFor([&] { return listener.result >= 0; }));
    listener.StopListening();
    EXPECT_EQ(listener.result, 17);
    EXPECT_EQ(listener.recorder.errors, std::vector<int>{17});
    EXPECT_EQ(since(start).find("v=0x0041"), std::string::npos);
    EXPECT_EQ(log.Count("called on the poll thread"), 1);
}

} // namespace

namespace {

// The device's state machine, through the library's commands: firmware x state x command
// -> the command's result, the visible area and the wrong-attempt count afterwards.
enum class State { NoArea, Closed, Open, Locked };
enum class Command { Configure, SwitchRight, SwitchWrong, SwitchZero, ChangeRight, ChangeWrong };

struct StateCase {
    const char* firmware;
    State state;
    Command command;
    int result;
    bool secureVisible;
    std::uint32_t attempts;
};

constexpr std::uint32_t kLimit = 5;

const StateCase kStateTable[] = {
    // From 4.3 the device counts wrong passwords and is locked at the limit.
    {"4.70", State::NoArea, Command::Configure, 0, false, 0},
    {"4.70", State::NoArea, Command::SwitchRight, 0, false, 0},
    {"4.70", State::NoArea, Command::SwitchWrong, 0, false, 0},
    {"4.70", State::NoArea, Command::SwitchZero, 0, false, 0},
    {"4.70", State::NoArea, Command::ChangeRight, 3, false, 0},
    {"4.70", State::NoArea, Command::ChangeWrong, 3, false, 0},
    {"4.70", State::Closed, Command::Configure, 0, false, 0},
    {"4.70", State::Closed, Command::SwitchRight, 0, true, 0},
    {"4.70", State::Closed, Command::SwitchWrong, 0, false, 1},
    {"4.70", State::Closed, Command::SwitchZero, 0, false, 0},
    {"4.70", State::Closed, Command::ChangeRight, 0, false, 0},
    {"4.70", State::Closed, Command::ChangeWrong, 3, false, 1},
    {"4.70", State::Open, Command::Configure, 3, true, 0},
    {"4.70", State::Open, Command::SwitchRight, 0, true, 0},
    {"4.70", State::Open, Command::SwitchWrong, 0, true, 1},
    {"4.70", State::Open, Command::SwitchZero, 0, false, 0},
    {"4.70", State::Open, Command::ChangeRight, 0, true, 0},
    {"4.70", State::Open, Command::ChangeWrong, 3, true, 1},
    {"4.70", State::Locked, Command::Configure, 0, false, 0},
    {"4.70", State::Locked, Command::SwitchRight, 0, false, kLimit},
    {"4.70", State::Locked, Command::SwitchWrong, 0, false, kLimit},
    {"4.70", State::Locked, Command::SwitchZero, 0, false, kLimit},
    {"4.70", State::Locked, Command::ChangeRight, 3, false, kLimit},
    {"4.70", State::Locked, Command::ChangeWrong, 3, false, kLimit},
    // Below 4.3 nothing is counted, so no count locks the device.
    {"4.20", State::NoArea, Command::Configure, 0, false, 0},
    {"4.20", State::NoArea, Command::SwitchRight, 0, false, 0},
    {"4.20", State::NoArea, Command::SwitchZero, 0, false, 0},
    {"4.20", State::NoArea, Command::ChangeRight, 3, false, 0},
    {"4.20", State::Closed, Command::Configure, 0, false, 0},
    {"4.20", State::Closed, Command::SwitchRight, 0, true, 0},
    {"4.20", State::Closed, Command::SwitchWrong, 0, false, 0},
    {"4.20", State::Closed, Command::SwitchZero, 0, false, 0},
    {"4.20", State::Closed, Command::ChangeRight, 0, false, 0},
    {"4.20", State::Closed, Command::ChangeWrong, 3, false, 0},
    {"4.20", State::Open, Command::Configure, 3, true, 0},
    {"4.20", State::Open, Command::SwitchWrong, 0, true, 0},
    {"4.20", State::Open, Command::SwitchZero, 0, false, 0},
    {"4.20", State::Locked, Command::SwitchRight, 0, true, 0},
    {"4.20", State::Locked, Command::SwitchWrong, 0, false, kLimit},
    {"4.20", State::Locked, Command::ChangeRight, 0, false, 0},
};

const char* Name(State state) {
    const char* names[] = {"no area", "closed", "open", "locked"};
    return names[static_cast<int>(state)];
}

const char* Name(Command command) {
    const char* names[] = {"0x41", "0x42 right", "0x42 wrong", "0x42 zero", "0x4B right old",
                           "0x4B wrong old"};
    return names[static_cast<int>(command)];
}

void SetState(simulator::Device& device, State state) {
    simulator::DeviceState s;
    ASSERT_TRUE(device.ReadState(s));
    std::uint8_t block[16] = {};
    std::memcpy(block, "right", 5);
    const simulator::PasswordDigest digest = simulator::DigestPassword(block);
    s.salt = digest.salt;
    s.digest = digest.digest;
    s.secureUnits = state == State::NoArea ? 0 : 8;
    s.secureVisible = state == State::Open;
    s.wrongAttempts = state == State::Locked ? kLimit : 0;
    ASSERT_TRUE(device.WriteState(s));
}

int Send(CDeviceImpl& device, Command command) {
    auto deposit = std::dynamic_pointer_cast<CDepositImpl>(device.FindApi(kDepositApiName));
    auto extension =
        std::dynamic_pointer_cast<CDepositExtensionImpl>(device.FindApi(kDepositExtensionApiName));
    if (!deposit || !extension)
        return -1;
    CDeviceDescriptor descriptor = device.Descriptor();
    CDeviceHandle handle(descriptor);
    CDeviceHandleGuard guard(handle);
    if (handle.Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
        return -2;
    unsigned char right[16] = {'r', 'i', 'g', 'h', 't'};
    unsigned char wrong[16] = {'w', 'r', 'o', 'n', 'g'};
    switch (command) {
    case Command::Configure: {
        CRemovablePartitionDescriptor request;
        request.setPassword("new");
        request.setSecureSize(static_cast<int>(4 * kUnitBytes));
        return deposit->configureDeposit(handle, request);
    }
    case Command::SwitchRight:
        return deposit->switchSide(handle, right);
    case Command::SwitchWrong:
        return deposit->switchSide(handle, wrong);
    case Command::SwitchZero:
        return deposit->switchSide(handle, nullptr);
    case Command::ChangeRight:
        return extension->changePassword("right", "other", nullptr);
    case Command::ChangeWrong:
        return extension->changePassword("wrong", "other", nullptr);
    }
    return -3;
}

TEST_F(Deposit, StateMachineTable) {
    std::string firmware;
    for (const StateCase& c : kStateTable) {
        SCOPED_TRACE(std::string(c.firmware) + ", " + Name(c.state) + ", " + Name(c.command));
        if (firmware != c.firmware) {
            firmware = c.firmware;
            plug(firmware);
        }
        simulator::Device device = deposit_test::Simulated(m_serial);
        SetState(device, c.state);
        CDeviceImpl* object = deposit_test::DeviceObject(m_serial);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(Send(*object, c.command), c.result);
        simulator::DeviceState after;
        ASSERT_TRUE(device.ReadState(after));
        EXPECT_EQ(after.secureVisible, c.secureVisible);
        EXPECT_EQ(after.wrongAttempts, c.attempts);
    }
}

} // namespace
