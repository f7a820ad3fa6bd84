// The HID exchange and the HID validator against the simulated HID interface (Windows 2000
// and XP).
#include "platform/Clock.h"
#include "platform/Device.h"
#include "simulator/HidReports.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/accessmode/DeviceValidatorHID.h"
#include "source/hid/HIDCommandTransport.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/commands/VendorCommands.h"
#include "tests/pathsim/PathMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace pathsim;

namespace {

std::string HidPath(const char* serial) {
    simulator::DeviceConfig config;
    simulator::Device(TheMachine(), serial).ReadConfig(config);
    return simulator::HidInterfacePath(config);
}

CDeviceDescriptor HidDescriptor(const char* serial) {
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    descriptor.SetKind(DeviceKind::kHid);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetPath(HidPath(serial).c_str(), DeviceKind::kHid, -1);
    return descriptor;
}

// The caller's writing handle on a device's HID interface; the handle manager's reading
// handle goes with it.
struct HidDevice {
    explicit HidDevice(const char* serial) : descriptor(HidDescriptor(serial)), handle(descriptor) {
        handle.Open(DeviceKind::kHid, -1);
    }
    ~HidDevice() {
        handle.Close();
        CHIDHandleMgr::Instance()->closeHandleOf(descriptor.GetSerial());
    }
    bool Run(CDeviceCommand& command) { return CHIDCommandTransport().run(handle, command); }
    CDeviceDescriptor descriptor;
    CDeviceHandle handle;
};

// The transcript lines the device wrote after the mark.
std::string TranscriptSince(const char* serial, std::size_t mark) {
    std::string text = Transcript(serial);
    return text.size() > mark ? text.substr(mark) : "";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The exchanges run on the program's normal clock, where their limits are seconds: a busy
// machine does not make a good command miss them. The lost-report test runs its failing
// commands faster.
class SimulatedHid : public ::testing::Test {
    FastClock m_normalClock{1};
};

// A command without data, sent by a handle of the test's own: the device's status report
// reaches every open handle of the device.
void SendOnOtherHandle(const char* serial, std::uint16_t code) {
    HANDLE other = platform::CreateFileA(HidPath(serial).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    unsigned char report[63] = {};
    report[1] = static_cast<unsigned char>(code);
    report[2] = static_cast<unsigned char>(code >> 8);
    std::memcpy(report + 11, "VODO", 4);
    DWORD written = 0;
    EXPECT_TRUE(platform::WriteFile(other, report, sizeof report, &written, nullptr));
    platform::CloseHandle(other);
}

// A hidden-area page command: data out (0x130) or in (0x131) of 512 bytes.
struct PageCmd : CDeviceCommand {
    PageCmd(std::uint16_t code, unsigned char direction, std::uint16_t page)
        : CDeviceCommand(512, code, direction, kNoLun) {
        unsigned char params[2] = {static_cast<unsigned char>(page),
                                   static_cast<unsigned char>(page >> 8)};
        setParams(params, 2);
    }
};

TEST_F(SimulatedHid, CommandsWithoutDataAndWithDataBothWays) {
    ONLY_ON(NT);
    HidDevice device(kHid);
    ASSERT_TRUE(device.handle.IsOpen());
    std::size_t mark = Transcript(kHid).size();

    CRefreshCmd refresh;
    EXPECT_TRUE(device.Run(refresh));

    CDepositStatusCmd status; // 20 bytes in: one data report and the status
    ASSERT_TRUE(device.Run(status));
    EXPECT_EQ(status.totalSectors(), 65536u);
    EXPECT_EQ(status.unitSectors(), 256u);

    std::vector<unsigned char> sector(512, 0xEE);
    CReadSectorCmd read(32, sector.data()); // 512 bytes in: nine data reports
    ASSERT_TRUE(device.Run(read));
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);

    PageCmd write(0x130, CDeviceCommand::kDataOut, 3); // 512 bytes out
    for (int i = 0; i < 512; ++i)
        write.getData()[i] = static_cast<unsigned char>(i * 7 + 1);
    ASSERT_TRUE(device.Run(write));
    PageCmd back(0x131, CDeviceCommand::kDataIn, 3);
    ASSERT_TRUE(device.Run(back));
    EXPECT_EQ(std::memcmp(back.getData(), write.getData(), 512), 0);

    std::string t = TranscriptSince(kHid, mark);
    EXPECT_TRUE(Has(t, "HID:hid v=0x0043") && Has(t, "none0 d=- -> HID 0")) << t;
    // Header bytes 1-23: code, length 20, report count 1, "VODO", data in, channel 0.
    EXPECT_TRUE(Has(t, "HID:hid v=0x0040 cdb=40001400000001000000564f444f0100")) << t;
    EXPECT_TRUE(Has(t, "HID:hid v=0x0305 cdb=050300020000090000")) << t;
    EXPECT_TRUE(Has(t, "HID:hid v=0x0130") && Has(t, "out512")) << t;
}

TEST_F(SimulatedHid, TheStatusReportDecides) {
    ONLY_ON(NT);
    struct Case {
        const char* rule; // none: a command the device refuses
        bool page;
    } cases[] = {
        {"kind=hidreport v=0x40 status=3", false},
        {"kind=hidreport v=0x40 code=0x41", false},
        {nullptr, true}, // a page the device does not have: status 1
    };
    HidDevice device(kHid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule ? c.rule : "page 0x7FFF");
        if (c.rule) {
            ASSERT_TRUE(AddFault(kHid, c.rule));
        }
        if (c.page) {
            PageCmd read(0x131, CDeviceCommand::kDataIn, 0x7FFF);
            EXPECT_FALSE(device.Run(read));
        } else {
            CDepositStatusCmd status;
            EXPECT_FALSE(device.Run(status));
            // The data came before the status.
            EXPECT_EQ(status.totalSectors(), 65536u);
        }
        // The next command is not disturbed.
        CDepositStatusCmd next;
        EXPECT_TRUE(device.Run(next));
        EXPECT_EQ(next.totalSectors(), 65536u);
    }
}

TEST_F(SimulatedHid, AReportNoExchangeWaitsForIsNeverTakenAsAnAnswer) {
    ONLY_ON(NT);
    HidDevice device(kHid);
    CRefreshCmd first; // opens the reading handle
    ASSERT_TRUE(device.Run(first));
    SendOnOtherHandle(kHid, CRefreshCmd::kCode); // its good status waits on the reading handle
    ASSERT_TRUE(AddFault(kHid, "kind=fail v=0x43"));
    CRefreshCmd refused;
    EXPECT_FALSE(device.Run(refused));
    CRefreshCmd next;
    EXPECT_TRUE(device.Run(next));
}

TEST_F(SimulatedHid, LostReportsFailTheCommandInsteadOfHanging) {
    ONLY_ON(NT);
    struct Case {
        const char* rule;
        bool sector;
    } cases[] = {
        {"kind=hidreport v=0x305 drop=2", true}, // a data report never comes
        {"kind=hidreport v=0x305 drop=8", true}, // the last one
        {"kind=hang v=0x40", false},             // nothing comes
    };
    HidDevice device(kHid);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_TRUE(AddFault(kHid, c.rule));
        {
            FastClock clock(100);
            if (c.sector) {
                std::vector<unsigned char> sector(512, 0);
                CReadSectorCmd read(32, sector.data());
                EXPECT_FALSE(device.Run(read));
            } else {
                CDepositStatusCmd status;
                EXPECT_FALSE(device.Run(status));
            }
        }
        // Nothing of the lost exchange is left for the next one.
        std::vector<unsigned char> sector(512, 0);
        CReadSectorCmd read(32, sector.data());
        EXPECT_TRUE(device.Run(read));
        EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");
    }
}

TEST_F(SimulatedHid, DetachAttachSendsNoStatusAndTheOldHandlesFail) {
    ONLY_ON(NT);
    FastClock clock(20); // the exchange waits out its status limit
    std::string error;
    ASSERT_TRUE(TheMachine().Plug(kLater, error)) << error;
    ASSERT_TRUE(WaitUntil([] { return !Letters(kLater).empty(); }));
    std::uint64_t generation = TheMachine().Bus().Find(kLater)->generation;
    {
        HidDevice device(kLater);
        ASSERT_TRUE(device.handle.IsOpen());
        CDetachAttachCmd detach(1000, 40000, 0);
        EXPECT_TRUE(device.Run(detach));
        EXPECT_TRUE(Has(Transcript(kLater), "HID:hid v=0x0048"));
        EXPECT_TRUE(Has(Transcript(kLater), "-> NO-STATUS"));
        ASSERT_TRUE(WaitUntil([&] {
            const simulator::BusEntry* e = TheMachine().Bus().Find(kLater);
            return e && e->attached && e->generation != generation;
        }));
        // The handles of the earlier arrival fail at once, also for a command without status.
        CDepositStatusCmd status;
        EXPECT_FALSE(device.Run(status));
        CDetachAttachCmd again(1000, 40000, 0);
        EXPECT_FALSE(device.Run(again));
    }
    HidDevice again(kLater); // opened anew after the return
    CDepositStatusCmd status;
    EXPECT_TRUE(again.Run(status));
    EXPECT_EQ(status.totalSectors(), 65536u);
    ASSERT_TRUE(TheMachine().Unplug(kLater, error)) << error;
}

TEST_F(SimulatedHid, AHandleThatDoesNotOpenFailsWithoutAReport) {
    ONLY_ON(NT);
    std::size_t mark = Transcript(kLater).size();
    // A device that is not on the bus.
    CDeviceDescriptor absent = HidDescriptor(kLater);
    CDeviceHandle handle(absent);
    EXPECT_EQ(handle.Open(DeviceKind::kHid, -1), INVALID_HANDLE_VALUE);
    CRefreshCmd refresh;
    EXPECT_FALSE(CHIDCommandTransport().run(handle, refresh));
    EXPECT_EQ(CHIDHandleMgr::Instance()->getHandleOf(handle)->IsOpen(), false);
    CHIDHandleMgr::Instance()->closeHandleOf(kLater);
    EXPECT_EQ(TranscriptSince(kLater, mark), "");

    // A device that leaves after the writing handle was opened: its reading handle does not
    // open.
    std::string error;
    ASSERT_TRUE(TheMachine().Plug(kLater, error)) << error;
    HidDevice device(kLater);
    ASSERT_TRUE(device.handle.IsOpen());
    ASSERT_TRUE(TheMachine().Unplug(kLater, error)) << error;
    mark = Transcript(kLater).size();
    CDepositStatusCmd status;
    EXPECT_FALSE(device.Run(status));
    EXPECT_FALSE(Has(TranscriptSince(kLater, mark), "HID:hid"));
}

TEST(SimulatedHidValidator, AcceptsTheProductsInterfaceOnly) {
    ONLY_ON(NT);
    struct Case {
        const char* serial;
        int expected;
    } cases[] = {
        {kHid, CDeviceValidator::kValid},
        {kShape, CDeviceValidator::kNotOurs},  // another usage page
        {kCounts, CDeviceValidator::kNotOurs}, // another output data index count
        // The validator goes by the HID descriptor alone; the vendor id is not its concern.
        {kOtherVid, CDeviceValidator::kValid},
    };
    CDeviceValidatorHID validator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        CDeviceDescriptor descriptor = HidDescriptor(c.serial);
        CDeviceHandle handle(descriptor);
        ASSERT_NE(handle.Open(DeviceKind::kHid, -1), INVALID_HANDLE_VALUE);
        EXPECT_EQ(validator.Validate(handle, &descriptor), c.expected);
        EXPECT_STREQ(descriptor.GetSerial(), c.serial); // the descriptor stays as it was
    }
    CDeviceDescriptor absent = HidDescriptor(kLater);
    CDeviceHandle closed(absent);
    EXPECT_EQ(validator.Validate(closed, &absent), CDeviceValidator::kNoAccess);
}

} // namespace
