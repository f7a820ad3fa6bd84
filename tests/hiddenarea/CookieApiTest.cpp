// The Cookie API against the simulated Stashdrive, through the device object's registry and
// the cookie facade, as the library's start-up will join it to the API builder.
#include "platform/Clock.h"
#include "source/base/ResultCodes.h"
#include "platform/Device.h"
#include "simulator/Device.h"
#include "simulator/HiddenFixtures.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "source/access/DeviceDescriptor.h"
#include "source/api/APISetBuilder.h"
#include "source/hiddenarea/CookieFacade.h"
#include "source/devices/SDKDevice.h"
#include "source/base/NamedMutex.h"
#include "source/devices/DeviceImpl.h"
#include "source/hiddenarea/CookieImpl.h"
#include "tests/simulator/TestMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kDisk[] = "COOKIEDISK000001"; // firmware 4.70 (250 pages), letter U
const char kOld[] = "COOKIEOLD0000002";  // firmware 2.01 (15 pages), letter W
const char kSection[] = "PKT_SDK_DEPOSIT_API_HINT_SECTION";
const char kEntry[] = "PKT_SDK_DEPOSIT_API_HINT_ENTRY";

// Set once by the environment's SetUp; the helpers below open the simulated machine from this
// folder on each call, so they work only after that.
std::string g_folder;

// Builds one simulated machine with both devices for all tests of the program. Since the devices
// are shared, a test that depends on the stored contents loads a fixture first.
class Machine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("cookie");
        std::string error;
        // A fatal failure in an environment's SetUp keeps GoogleTest from running the tests, so
        // they need not check the machine again.
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        const struct {
            const char* serial;
            const char* firmware;
            const char* letters;
        } devices[] = {{kDisk, "4.70", "U"}, {kOld, "2.01", "W"}};
        for (const auto& device : devices) {
            simulator::DeviceConfig config = testing_machine::Config(device.serial, device.firmware);
            config.letters = device.letters;
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
            ASSERT_TRUE(machine.Plug(device.serial, error)) << error;
        }
        testing_machine::Bind(g_folder);
        // The prototype is registered before the set is installed, and TearDown undoes the two
        // steps in reverse order.
        CAPISetBuilder::Instance()->setPrototype(std::make_unique<CCookieImpl>());
        CAPIBuilder::Install(CAPISetBuilder::Instance());
    }
    void TearDown() override {
        CAPIBuilder::Install(nullptr);
        CAPISetBuilder::Instance()->clearPrototypes();
        std::string error;
        for (const char* serial : {kDisk, kOld})
            simulator::Machine(g_folder).Unplug(serial, error);
        // The machine is opened from the folder here, so the folder is removed after this.
        simulator::SyncRegistry(simulator::Machine(g_folder));
        testing_machine::RemoveFolder(g_folder);
    }
};

// The variable exists to make the call during static initialisation, before the tests run.
// GoogleTest owns the environment and deletes it.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new Machine);

simulator::Device Device(const char* serial) {
    return simulator::Device(simulator::Machine(g_folder), serial);
}

// The device object as a volume arrival makes it.
std::unique_ptr<CDeviceImpl> Object(const char* serial) {
    simulator::DeviceConfig config;
    EXPECT_TRUE(Device(serial).ReadConfig(config));
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    // Firmware and letter come from the simulated device's own configuration, so the object cannot
    // disagree with it.
    descriptor.SetFirmwareVersion(CFirmwareVersion(config.firmware.c_str()));
    // One bit for each letter, with A as bit 0: U is bit 20, 0x100000, and W is bit 22, 0x400000.
    descriptor.SetDriveLetters(1u << (config.letters[0] - 'A'));
    descriptor.SetKind(DeviceKind::kDisk);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    return std::make_unique<CDeviceImpl>(descriptor);
}

// Joins the pages in order into the flat image the device takes. A failed ASSERT leaves this
// helper only; the calling test goes on, marked as failed.
void Load(const char* serial, const simulator::HiddenPages& pages) {
    std::vector<uint8_t> image;
    for (const simulator::HiddenPage& page : pages)
        image.insert(image.end(), page.begin(), page.end());
    ASSERT_TRUE(Device(serial).LoadHiddenPages(image));
}

void LoadFixture(const char* serial, const char* name) {
    simulator::DeviceConfig config;
    ASSERT_TRUE(Device(serial).ReadConfig(config));
    simulator::HiddenPages pages;
    // The fixture is built for the device's own page count and serial, so one fixture name serves
    // both the large and the small device.
    ASSERT_TRUE(simulator::HiddenFixture(name, config.PageCount(), serial, pages));
    Load(serial, pages);
}

std::vector<uint8_t> Image(const char* serial) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(Device(serial).ReadHiddenPages(image));
    return image;
}

std::string Dump(const char* serial) {
    const std::vector<uint8_t> image = Image(serial);
    // Cuts the flat image back into 512-byte pages, the reverse of Load: 7680 bytes make 15 pages.
    simulator::HiddenPages pages(image.size() / 512);
    for (size_t p = 0; p < pages.size(); ++p)
        std::copy_n(image.begin() + p * 512, 512, pages[p].begin());
    return simulator::DumpHiddenPages(pages);
}

// The commands the device received from the mark on.
class Commands {
public:
    // Remembers the transcript's length at construction. Create it after loading fixtures and just
    // before the calls under test, so that earlier commands stay out of the result.
    explicit Commands(const char* serial)
        : m_serial(serial), m_mark(Device(serial).Transcript().size()) {}
    std::string since() const { return Device(m_serial).Transcript().substr(m_mark); }
    // A plain text search, so a shortened code works as a prefix: "v=0x013" matches 0x0130 as well
    // as 0x0131.
    bool sent(const char* code) const { return since().find(code) != std::string::npos; }

private:
    const char* m_serial;
    std::size_t m_mark;
};

// A hint through the facade; the result, and the text when it is 0.
struct Read {
    int result;
    std::string text;
    // Passed to getCookie by reference, so after the call it holds what the facade left there.
    unsigned length;
};

// The default of 33 has room for 32 characters and the terminator.
Read Hint(CDeviceImpl& device, unsigned length = 33) {
    CSDKDevice handle;
    handle.assign(&device);
    // At least one character is kept, so there is a buffer even for length 0. The filler makes
    // bytes the call did not write show up in the comparison of the text.
    std::string buffer(length ? length : 1, '#');
    Read read{0, {}, length};
    read.result = CCookieFacade(*handle.device()).getCookie(kSection, kEntry, buffer.data(),
                                                            read.length);
    if (read.result == 0)
        read.text = buffer.c_str();
    return read;
}

int SetHint(CDeviceImpl& device, const std::string& hint) {
    return CCookieFacade(device).setCookie(kSection, kEntry, hint.c_str());
}

// Counts the records of the hint in the dump, to tell a replaced record from a second one added
// beside it.
std::size_t HintRecords(const char* serial) {
    const std::string dump = Dump(serial);
    std::size_t count = 0;
    for (std::size_t at = dump.find(" kind 2 "); at != std::string::npos;
         at = dump.find(" kind 2 ", at + 1)) {
        const std::size_t end = dump.find('\n', at);
        // The search for the entry name stays within the record's own line, so a name on a later
        // line is not counted here. Without a final newline substr stops at the end of the dump.
        count += dump.substr(at, end - at).find(kEntry) != std::string::npos;
    }
    return count;
}

TEST(CookieApi, HintIsStoredAndReadBackOnEveryFirmwareThatOffersIt) {
    const std::string hint32(32, 'h');
    // The last case is one byte short: "my hint" has 7 characters and needs 8 with its terminator,
    // so length 7 gives result 38 and comes back as 8. The 32-character hint fills the 33 bytes
    // exactly.
    const struct {
        const char* hint;
        unsigned length;
        int result;
        unsigned lengthAfter;
    } cases[] = {
        {"my hint", 33, 0, 33},
        {"", 33, 0, 33},
        {hint32.c_str(), 33, 0, 33},
        {"my hint", 7, 38, 8},
    };
    for (const char* serial : {kDisk, kOld}) {
        // Starting from the empty fixture makes the record count further down depend on this
        // test's stores alone.
        LoadFixture(serial, "empty-00");
        std::unique_ptr<CDeviceImpl> device = Object(serial);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(serial) + " \"" + c.hint + "\"");
            ASSERT_EQ(SetHint(*device, c.hint), 0);
            const Read read = Hint(*device, c.length);
            EXPECT_EQ(read.result, c.result);
            EXPECT_EQ(read.length, c.lengthAfter);
            if (c.result == 0) {
                EXPECT_EQ(read.text, c.hint);
            }
        }
        // Each store replaced the one record of the hint.
        EXPECT_EQ(HintRecords(serial), 1u) << Dump(serial);
        // One character more than the default buffer can take. Storing it succeeds, reading with
        // 33 fails and reports 34, and a second read with 34 returns the whole text.
        const std::string hint33(33, 'x');
        ASSERT_EQ(SetHint(*device, hint33), 0);
        EXPECT_EQ(Hint(*device).result, 38);
        EXPECT_EQ(Hint(*device).length, 34u);
        EXPECT_EQ(Hint(*device, 34).text, hint33);
    }
}

TEST(CookieApi, ArgumentsAreCheckedBeforeTheDevice) {
    std::unique_ptr<CDeviceImpl> device = Object(kDisk);
    CCookieFacade cookies(*device);
    Commands commands(kDisk);
    char buffer[8];
    unsigned length = 0;
    EXPECT_EQ(cookies.getCookie(kSection, kEntry, buffer, length), 39);
    // A valid length from here on, so that the null pointer is the one thing wrong in each
    // following call.
    length = sizeof buffer;
    EXPECT_EQ(cookies.getCookie(kSection, kEntry, nullptr, length), 39);
    EXPECT_EQ(cookies.getCookie(nullptr, kEntry, buffer, length), 39);
    EXPECT_EQ(cookies.setCookie(kSection, nullptr, "v"), 39);
    EXPECT_EQ(cookies.setCookie(kSection, kEntry, nullptr), 39);
    EXPECT_FALSE(commands.sent("v=0x013")) << commands.since();
}

TEST(CookieApi, AnOlderAreaIsConvertedAndANewerOneIsLeftUntouched) {
    std::unique_ptr<CDeviceImpl> device = Object(kDisk);
    LoadFixture(kDisk, "v1");
    // Reading is enough to convert the area: the old text comes back, and the dump then shows the
    // new header version.
    EXPECT_EQ(Hint(*device).text, "my old hint");
    EXPECT_NE(Dump(kDisk).find("header version 2"), std::string::npos);

    LoadFixture(kDisk, "v3");
    // Taken after the fixture is loaded, so the comparison at the end covers both the refused
    // store and the refused read.
    const std::vector<uint8_t> before = Image(kDisk);
    Commands commands(kDisk);
    EXPECT_EQ(SetHint(*device, "new"), 32);
    EXPECT_EQ(Hint(*device).result, 32);
    // Looks for the full code, because the shorter prefix used in other tests would match 0x0131
    // as well.
    EXPECT_FALSE(commands.sent("v=0x0130")) << commands.since();
    EXPECT_EQ(Image(kDisk), before);
}

TEST(CookieApi, FailuresKeepTheStoredHint) {
    std::unique_ptr<CDeviceImpl> device = Object(kOld);
    LoadFixture(kOld, "v2-hint");
    // No free block is large enough.
    EXPECT_EQ(SetHint(*device, std::string(15 * 512, 'f')), 28);
    EXPECT_EQ(Hint(*device).text, "fixture hint");

    // The first rule makes the store fail while the hint can still be read; the second hits page 0
    // and makes both calls fail, each with its own result.
    const struct {
        const char* rule;
        int setResult;
        int getResult;
    } faults[] = {
        {"kind=fail v=0x130 when=always", 1, 0},
        {"kind=fail v=0x131 page=0 when=always", 28, 30},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.rule);
        simulator::FaultRule rule;
        std::string error;
        ASSERT_TRUE(simulator::FaultRule::FromLine(fault.rule, rule, error)) << error;
        Device(kOld).AddFault(rule);
        const std::vector<uint8_t> before = Image(kOld);
        EXPECT_EQ(SetHint(*device, "a changed hint"), fault.setResult);
        EXPECT_EQ(Hint(*device).result, fault.getResult);
        // The rules apply to every matching command, so they have to go before the last read can
        // show that the old hint survived.
        Device(kOld).ClearFaults();
        EXPECT_EQ(Image(kOld), before);
        EXPECT_EQ(Hint(*device).text, "fixture hint");
    }
}

// Holds the device's cookie mutex on a thread of its own until told to let go.
class Holder {
public:
    explicit Holder(const char* serial)
        : m_thread([this, name = std::string(CCookieImpl::kMutexPrefix) + serial] {
              CNamedMutex mutex(name.c_str());
              m_locked.set_value(mutex.Lock() == 0);
              m_release.get_future().wait();
              // Runs after the release signal but before Unlock, so the change is made while
              // others are still shut out.
              if (m_whileHeld)
                  m_whileHeld();
              mutex.Unlock();
          }) {
        // Blocks until the thread has tried to lock, so held() is settled when the constructor
        // returns.
        m_held = m_locked.get_future().get();
    }
    ~Holder() { release(); }
    bool held() const { return m_held; }
    void release(std::function<void()> whileHeld = {}) {
        // A second call does nothing, which lets the destructor follow an explicit release.
        if (!m_thread.joinable())
            return;
        // Stored before the promise is set: the thread reads it after its wait, so it sees the
        // complete callback.
        m_whileHeld = std::move(whileHeld);
        m_release.set_value();
        // After the join the mutex has been unlocked, and a caller can use the cookie at once.
        m_thread.join();
    }

private:
    std::promise<bool> m_locked;
    std::promise<void> m_release;
    std::function<void()> m_whileHeld;
    bool m_held = false;
    // Declared last, because the thread starts during construction and uses the promises above,
    // which must exist by then.
    std::thread m_thread;
};

TEST(CookieApi, AWaitForTheLockThatRunsOutIsAFailure) {
    std::unique_ptr<CDeviceImpl> device = Object(kDisk);
    LoadFixture(kDisk, "v2-hint");
    Holder holder(kDisk);
    ASSERT_TRUE(holder.held());
    Commands commands(kDisk);
    // The fast clock lets the wait for the lock run out quickly. It is set back before the checks,
    // so the reads after the release run at normal speed.
    platform::SetClockSpeed(1000);
    const int set = SetHint(*device, "not while held");
    const int get = Hint(*device).result;
    platform::SetClockSpeed(1);
    EXPECT_EQ(set, CCookieImpl::kLockTimedOut);
    EXPECT_EQ(get, CCookieImpl::kLockTimedOut);
    // The lock comes before any access to the pages, so a call that times out has sent none of
    // these commands.
    EXPECT_FALSE(commands.sent("v=0x013")) << commands.since();
    holder.release();
    EXPECT_EQ(Hint(*device).text, "fixture hint");
}

TEST(CookieApi, ASecondUserWaitsUntilTheFirstLetsGo) {
    std::unique_ptr<CDeviceImpl> device = Object(kDisk);
    LoadFixture(kDisk, "empty-00");
    // Stores a text that differs from the fixture loaded later, so a reader that did not wait
    // could be told apart by its result.
    ASSERT_EQ(SetHint(*device, "before"), 0);
    Holder holder(kDisk);
    ASSERT_TRUE(holder.held());
    // Runs on its own thread, since the main thread has to go on and release the holder while the
    // read is waiting.
    auto reader = std::async(std::launch::async, [&] { return Hint(*device); });
    // The holder changes the area before it lets go; the reader sees only the change.
    holder.release([] { LoadFixture(kDisk, "v2-hint"); });
    const Read read = reader.get();
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.text, "fixture hint");
}

TEST(CookieApi, ACopyHasItsOwnStoreAndLockAndTheSourceOutlivesIt) {
    std::unique_ptr<CDeviceImpl> device = Object(kDisk);
    LoadFixture(kDisk, "v2-hint");
    CCookieImpl original;
    original.attach(device.get());
    {
        std::unique_ptr<CAPIBase> copy(original.clone());
        auto* cookie = dynamic_cast<CCookieImpl*>(copy.get());
        ASSERT_NE(cookie, nullptr);
        EXPECT_EQ(cookie->getDevice(), device.get());
        EXPECT_EQ(cookie->setCookie(kSection, kEntry, "from the copy"), 0);
    }
    char buffer[33];
    unsigned length = sizeof buffer;
    ASSERT_EQ(original.getCookie(kSection, kEntry, buffer, length), 0);
    EXPECT_STREQ(buffer, "from the copy");
    CCookieImpl unattached;
    EXPECT_EQ(unattached.setCookie(kSection, kEntry, "x"), result::kNoDevice);
}

} // namespace
