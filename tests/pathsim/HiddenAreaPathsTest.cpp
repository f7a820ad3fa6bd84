// The hidden-area store over the HID exchange (Windows 2000 and XP) and the Windows 98
// storage driver, against the simulated device's hidden pages.
#include "simulator/HidReports.h"
#include "simulator/HiddenFixtures.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/access/LibraryConfig.h"
#include "source/access/OSPlatform.h"
#include "source/access/UsbDriverInfo.h"
#include "source/commands/FirmwareVersion.h"
#include "source/hid/HIDCommandTransport.h"
#include "source/hid/HIDHandleMgr.h"
#include "source/hiddenarea/HADirectory.h"
#include "source/hiddenarea/HAStore.h"
#include "tests/pathsim/PathMachine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace pathsim;

namespace {

// Runs commands through another transport on a handle opened on the path of one kind.
class OpenedTransport : public CCommandTransport {
public:
    // The inner transport is kept by reference and not owned, so it must outlive this object; the
    // tests declare it first.
    OpenedTransport(int kind, CCommandTransport& inner) : m_kind(kind), m_inner(inner) {}
    // Opens the handle at the first command and leaves an open one as it is. If opening fails, the
    // command is reported as failed and the inner transport is not called.
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override {
        if (!handle.IsOpen())
            handle.Open(m_kind, -1);
        return handle.IsOpen() && m_inner.exec(handle, command);
    }

private:
    int m_kind;
    CCommandTransport& m_inner;
};

// Puts the hint fixture straight into the device, without the store under test, sized to the page
// count in the device's own configuration. That configuration is returned because the callers need
// its firmware version, and the HID test its path too.
simulator::DeviceConfig LoadFixture(const char* serial) {
    simulator::Device device(TheMachine(), serial);
    simulator::DeviceConfig config;
    EXPECT_TRUE(device.ReadConfig(config));
    simulator::HiddenPages pages;
    EXPECT_TRUE(simulator::HiddenFixture("v2-hint", config.PageCount(), serial, pages));
    std::vector<uint8_t> image;
    for (const simulator::HiddenPage& page : pages)
        image.insert(image.end(), page.begin(), page.end());
    EXPECT_TRUE(device.LoadHiddenPages(image));
    return config;
}

// Returns nothing if the store does not open, if the record is not found, or if the record found
// is not a string value. Dropping the cache on the way out makes the next call read the device
// again.
std::optional<std::string> Hint(CHAStore& store) {
    CHADirectory directory(store);
    std::optional<std::string> hint;
    if (store.open() == 0) {
        CHAStringValue key(std::string(simulator::kFixtureHintSection),
                           std::string(simulator::kFixtureHintEntry));
        std::unique_ptr<CHAItem> found = directory.find(key, kHAValueKind);
        // A null result from find is harmless here, since dynamic_cast turns a null pointer into a
        // null pointer.
        if (auto* record = dynamic_cast<CHAStringValue*>(found.get()))
            hint = record->value();
    }
    store.dropCache();
    return hint;
}

int SetHint(CHAStore& store, const std::string& hint) {
    CHADirectory directory(store);
    int result = store.open();
    // The same object serves as the search key and as the new record, so it carries the hint as
    // well as the two names.
    CHAStringValue key(std::string(simulator::kFixtureHintSection),
                       std::string(simulator::kFixtureHintEntry), hint);
    if (result == 0)
        result = directory.store(directory.find(key, kHAValueKind), key);
    // Each step runs only if the one before returned 0, so the first error is the result and a
    // failed change is not flushed.
    if (result == 0)
        result = store.flush();
    // The cache is dropped after a failure too, which keeps a half-made change from being seen by
    // the next call.
    store.dropCache();
    return result;
}

// Reads, replaces and rereads the hint through one store. Both helpers empty the cache, so the
// last value has come back over the transport. A failed ASSERT leaves only this function, and the
// calling test carries on.
void HintRoundTrip(CDeviceDescriptor& descriptor, CCommandTransport& transport) {
    CHAStore store(descriptor, &transport);
    EXPECT_EQ(Hint(store), "fixture hint");
    ASSERT_EQ(SetHint(store, "a hint over this path"), 0);
    EXPECT_EQ(Hint(store), "a hint over this path");
}

TEST(SimulatedHiddenArea, HintOverHid) {
    ONLY_ON(NT);
    const simulator::DeviceConfig config = LoadFixture(kHid);
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(kHid);
    descriptor.SetKind(DeviceKind::kHid);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetFirmwareVersion(CFirmwareVersion(config.firmware.c_str()));
    descriptor.SetPath(simulator::HidInterfacePath(config).c_str(), DeviceKind::kHid, -1);
    CHIDCommandTransport hid;
    OpenedTransport transport(DeviceKind::kHid, hid);
    HintRoundTrip(descriptor, transport);
    // The HID exchange leaves a reading handle with the manager, which outlives the local
    // transport and is closed here.
    CHIDHandleMgr::Instance()->closeHandleOf(kHid);
    // The transcript proves that a page write (0x130) really went over HID.
    EXPECT_NE(Transcript(kHid).find("HID:hid v=0x0130"), std::string::npos) << Transcript(kHid);
}

TEST(SimulatedHiddenArea, HintOverTheWin98Driver) {
    ONLY_ON(Win98);
    // The simulated driver may not be there at once, so the test waits until its file version can
    // be read before sending commands.
    ASSERT_TRUE(WaitUntil(
        [] { return !CUsbDriverInfo(config::kMakerUsbVendorId).DriverFileVersion().empty(); }));
    const simulator::DeviceConfig config = LoadFixture(kDisk);
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(kDisk);
    // Bit 20 stands for drive U, counting from A as bit 0; the transcript check below expects the
    // same letter.
    descriptor.SetDriveLetters(1u << ('U' - 'A'));
    descriptor.SetKind(DeviceKind::kDisk);
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetFirmwareVersion(CFirmwareVersion(config.firmware.c_str()));
    CSCSICommandTransport scsi(COSPlatform::Instance()->GetSCSIExecutor());
    OpenedTransport transport(DeviceKind::kDisk, scsi);
    HintRoundTrip(descriptor, transport);
    EXPECT_NE(Transcript(kDisk).find("W98:U v=0x0131"), std::string::npos) << Transcript(kDisk);
}

} // namespace
