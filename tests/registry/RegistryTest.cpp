/*
 * Tests the device registry, the event dispatcher, the device object and the reconnection request
 * with descriptors built by hand instead of hardware. A test feeds arrivals and removals to
 * CDeviceRegistry, directly or through CPKTSDK, and reads the outcome from the returned code, the
 * map counts and the object behind a CSDKDevice handle. Small subclasses of the claims, sink,
 * listener and callback interfaces record what they are told. An installed builder is state shared
 * by the whole process, so a test that counts builds declares its CountingBuilder before the
 * registry or device.
 */
#include "source/apibase/APIRegistry.h"
#include "source/access/DeviceDescriptor.h"
#include "source/devices/DeviceImpl.h"
#include "source/devices/DeviceListener.h"
#include "source/devices/PKTSDK.h"
#include "source/devices/SDKDevice.h"
#include "source/devices/TransparentReconnect.h"
#include "source/apibase/OperationCallback.h"
#include "source/base/Event.h"
#include "source/base/Runnable.h"
#include "tests/registry/Fakes.h"
#include "tests/support/FastClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bit 0 is drive A, so bit 4 is E and bit 5 is F; together they give 0x30.
constexpr std::uint32_t kDriveE = 1u << 4;
constexpr std::uint32_t kDriveF = 1u << 5;

// Builds the descriptor of a connected device. An empty serial or letters of 0 leave that
// criterion out of a match, so a test can choose which one decides.
CDeviceDescriptor Device(const char* serial, std::uint32_t letters, const char* firmware = "4.70",
                         int kind = DeviceKind::kDisk) {
    CDeviceDescriptor descriptor;
    descriptor.SetSerial(serial);
    descriptor.SetDriveLetters(letters);
    descriptor.SetFirmwareVersion(CFirmwareVersion(firmware));
    descriptor.SetStatus(CDeviceDescriptor::kStatusConnected);
    descriptor.SetKind(kind);
    // The serial is part of the device path, so descriptors with different serials do not match by
    // path by accident.
    descriptor.SetPath((std::string("\\\\.\\dev-") + serial).c_str(), DeviceKind::kDevice, -1);
    // The volume path is filed under the given kind: a kCdrom descriptor fills cdromPath, which
    // the first registry test reads back.
    descriptor.SetPath("\\\\.\\volume", kind, -1);
    return descriptor;
}

// A plain API object for the builder below.
class CountingApi : public CAPIBase {
public:
    CountingApi() : CAPIBase("Counting API") {}
    CAPIBase* clone() const override { return new CountingApi(*this); }
};

// Registers one API object per build and counts the builds.
class CountingBuilder : public CAPIBuilder {
public:
    // Installing happens in the constructor, so the builder has to exist before the devices whose
    // builds it counts. The destructor installs null rather than an earlier builder, so two of
    // these must not overlap.
    CountingBuilder() { CAPIBuilder::Install(this); }
    ~CountingBuilder() override { CAPIBuilder::Install(nullptr); }
    bool registerAPIsForVersion(const CFirmwareVersion&, CAPIRegistry& registry,
                                CDeviceImpl* device) override {
        ++builds;
        CountingApi api;
        registry.add(api);
        // The local object dies when this function returns, while tests use the registered one
        // long afterwards. The device is therefore attached to what find() returns, not to the
        // local.
        registry.find(api.getName())->attach(device);
        return true;
    }
    int builds = 0;
};

// A second arrival of a serial that is still connected is merged into the existing object: letters
// and volume paths are added, while firmware, kind and API objects stay as they were.
TEST(Registry, SecondVolumeOfAConnectedDeviceIsAReconnection) {
    CountingBuilder builder;
    CDeviceRegistry registry;
    EXPECT_EQ(registry.AddDevice(Device("SERIAL0000000001", kDriveE)), CDeviceRegistry::kConnected);
    CSDKDevice handle;
    // The probe has no letters, so the lookup rests on the serial.
    ASSERT_TRUE(registry.GetDevice(handle, Device("SERIAL0000000001", 0)));
    CAPIBase* api = handle.device()->GetApi("Counting API");
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->getDevice(), handle.device());

    // Firmware and kind differ from the first volume on purpose, to show that the merge does not
    // take them over.
    CDeviceDescriptor second = Device("SERIAL0000000001", kDriveF, "9.99", DeviceKind::kCdrom);
    EXPECT_EQ(registry.AddDevice(second), CDeviceRegistry::kReconnected);
    CDeviceDescriptor merged = handle.device()->Descriptor();
    // The letters are joined: 0x10 from the first volume and 0x20 from the second give 0x30.
    EXPECT_EQ(merged.GetDriveLetters(), kDriveE | kDriveF);
    EXPECT_EQ(merged.GetFirmwareVersion(), CFirmwareVersion("4.70"));
    EXPECT_EQ(merged.GetKind(), DeviceKind::kDisk);
    EXPECT_STREQ(merged.GetPathCache().cdromPath, "\\\\.\\volume");
    // The same pointer and a single build show that API pointers held by a caller survive a
    // reconnection.
    EXPECT_EQ(handle.device()->GetApi("Counting API"), api);
    EXPECT_EQ(builder.builds, 1);
}

// Removal moves a device from the connected to the disconnected devices without destroying it, so
// a handle taken earlier stays usable and the same object serves when the serial returns.
TEST(Registry, AReturningSerialGetsItsOldObjectBack) {
    CountingBuilder builder;
    CDeviceRegistry registry;
    registry.AddDevice(Device("SERIAL0000000002", kDriveE));
    CSDKDevice first;
    ASSERT_TRUE(registry.GetDevice(first, Device("SERIAL0000000002", 0)));
    CAPIBase* api = first.device()->GetApi("Counting API");

    EXPECT_EQ(registry.RemoveDevice(Device("SERIAL0000000002", 0)), CDeviceRegistry::kDisconnected);
    // The record loses its letters and device path on removal, but the object remains reachable
    // through the old handle.
    CDeviceDescriptor gone = first.device()->Descriptor();
    EXPECT_EQ(gone.GetStatus(), CDeviceDescriptor::kStatusDisconnected);
    EXPECT_EQ(gone.GetDriveLetters(), 0u);
    EXPECT_STREQ(gone.GetPathCache().devicePath, "");
    EXPECT_EQ(registry.ConnectedCount(), 0u);
    EXPECT_EQ(registry.DisconnectedCount(), 1u);
    std::uint32_t flags = 0;
    // The object is still there to be asked, but answers 9 while its record is disconnected.
    EXPECT_EQ(first.device()->GetConfigFlags(flags), 9);

    // This counts as kConnected, not kReconnected, because the serial was no longer among the
    // connected devices.
    EXPECT_EQ(registry.AddDevice(Device("SERIAL0000000002", kDriveF, "1.00")),
              CDeviceRegistry::kConnected);
    CSDKDevice back;
    ASSERT_TRUE(registry.GetDevice(back, Device("SERIAL0000000002", 0)));
    EXPECT_EQ(back.device(), first.device());
    CDeviceDescriptor returned = back.device()->Descriptor();
    EXPECT_EQ(returned.GetStatus(), CDeviceDescriptor::kStatusConnected);
    // Only F is left: removal had cleared E, so there was nothing to join it with.
    EXPECT_EQ(returned.GetDriveLetters(), kDriveF);
    // The firmware of the first arrival is kept; the 1.00 of the returning descriptor is ignored,
    // and no second API build takes place.
    EXPECT_EQ(returned.GetFirmwareVersion(), CFirmwareVersion("4.70"));
    EXPECT_EQ(back.device()->GetApi("Counting API"), api);
    EXPECT_EQ(builder.builds, 1);
    EXPECT_EQ(registry.ConnectedCount(), 1u);
    EXPECT_EQ(registry.DisconnectedCount(), 0u);
}

TEST(Registry, RemovalMatchesByDriveLetterAndUnknownDevicesAreNothing) {
    CDeviceRegistry registry;
    registry.AddDevice(Device("SERIAL0000000003", kDriveE));
    // Neither the empty serial, nor letter F, nor the path made from an empty serial fits the
    // registered device.
    CDeviceDescriptor stranger = Device("", kDriveF);
    EXPECT_EQ(registry.RemoveDevice(stranger), CDeviceRegistry::kNothing);
    EXPECT_EQ(registry.RemoveDevice(Device("SERIAL0000000009", kDriveF)),
              CDeviceRegistry::kNothing);
    // One shared letter is enough: 0x30 and the registered 0x10 overlap in E, though F is unknown
    // to the registry.
    CDeviceDescriptor byLetter = Device("", kDriveE | kDriveF);
    EXPECT_EQ(registry.RemoveDevice(byLetter), CDeviceRegistry::kDisconnected);
    EXPECT_EQ(registry.DisconnectedCount(), 1u);
}

// A failed lookup returns false and leaves the handle on the device it had, so a caller must check
// the result and not the handle.
TEST(Registry, GetDeviceOfAnUnknownSerialLeavesTheHandle) {
    CDeviceRegistry registry;
    registry.AddDevice(Device("SERIAL0000000004", kDriveE));
    CSDKDevice handle;
    ASSERT_TRUE(registry.GetDevice(handle, Device("SERIAL0000000004", 0)));
    CDeviceImpl* before = handle.device();
    // Letter E would fit the registered device, but a serial that is given and unknown ends the
    // lookup without trying the letters.
    EXPECT_FALSE(registry.GetDevice(handle, Device("SERIAL0000000005", kDriveE)));
    EXPECT_EQ(handle.device(), before);
    // Without a serial the drive letters decide, also among the devices that left.
    CSDKDevice byLetter;
    EXPECT_TRUE(registry.GetDevice(byLetter, Device("", kDriveE)));
    EXPECT_EQ(byLetter.device(), before);
}

// The criteria are ranked: serial, then overlapping letters, then device path. Where several
// devices share a letter, the order of the map decides.
TEST(Registry, FindMatchingTakesTheFirstMatchInSerialOrder) {
    CDeviceRegistry::DeviceMap map;
    CDeviceImpl b(Device("SERIAL000000000B", kDriveE));
    CDeviceImpl a(Device("SERIAL000000000A", kDriveE | kDriveF));
    // The larger serial goes in first, so a result of a for letter E cannot come from the order of
    // insertion.
    map["SERIAL000000000B"] = &b;
    map["SERIAL000000000A"] = &a;
    struct Case {
        CDeviceDescriptor probe;
        CDeviceImpl* expected;
    } cases[] = {
        {Device("SERIAL000000000B", 0), &b}, // serial first
        {Device("", kDriveE), &a},           // overlap: the smaller serial wins
        {Device("", kDriveF), &a},
        {Device("OTHER00000000000", 1u), nullptr},
    };
    for (Case& c : cases)
        EXPECT_EQ(CDeviceRegistry::FindMatching(c.probe, map), c.expected);
    // No serial and no shared letter: the device paths decide.
    CDeviceDescriptor samePath;
    // This probe has no serial and no letters, which leaves the path that Device() gave to b.
    samePath.SetPath("\\\\.\\dev-SERIAL000000000B", DeviceKind::kDevice, -1);
    EXPECT_EQ(CDeviceRegistry::FindMatching(samePath, map), &b);
    CDeviceDescriptor withSerial = samePath;
    // The path still fits b, but with a serial present it is not consulted.
    withSerial.SetSerial("NOTTHISONE000000");
    EXPECT_EQ(CDeviceRegistry::FindMatching(withSerial, map), nullptr);
}

// Claims every device of one serial.
class Claims : public CReconnectionClaims {
public:
    explicit Claims(std::string serial) : m_serial(std::move(serial)) {}
    // Counts the calls whether or not the device is claimed, so a test can tell being asked from
    // having claimed.
    bool DeviceConnected(const CDeviceDescriptor& descriptor) override {
        ++arrivals;
        return m_serial == descriptor.GetSerial();
    }
    bool DeviceDisconnected(const std::string& serial, const CDeviceDescriptor&) override {
        ++removals;
        return serial == m_serial;
    }
    int arrivals = 0;
    int removals = 0;

private:
    std::string m_serial;
};

// Walks one dispatcher through the result codes: null and a serial of the wrong length are logged
// and ignored, then one device arrives, arrives again, leaves, leaves again and returns.
TEST(Dispatcher, EventCodes) {
    CPKTSDK sdk;
    fakes::LogCapture log;
    EXPECT_EQ(sdk.DeviceConnected(nullptr), CDeviceRegistry::kNothing);
    EXPECT_EQ(log.Count("CPKTSDK::DeviceConnected - device with no serial number"), 1);
    // Ten characters instead of sixteen; with no claims set, such a device does not reach the
    // registry.
    CDeviceDescriptor shortSerial = Device("1234567890", kDriveE);
    EXPECT_EQ(sdk.DeviceConnected(&shortSerial), CDeviceRegistry::kNothing);
    EXPECT_EQ(log.Count("wierd serial number, not in the context of transparent reconnection"), 1);
    EXPECT_EQ(sdk.ConnectedCount(), 0u);

    CDeviceDescriptor device = Device("SERIAL0000000006", kDriveE);
    EXPECT_EQ(sdk.DeviceConnected(&device), CDeviceRegistry::kConnected);
    EXPECT_EQ(sdk.DeviceConnected(&device), CDeviceRegistry::kReconnected);
    EXPECT_EQ(sdk.DeviceDisconnected(device), CDeviceRegistry::kDisconnected);
    // The second removal finds the device already among the disconnected ones and reports nothing.
    EXPECT_EQ(sdk.DeviceDisconnected(device), CDeviceRegistry::kNothing);
    EXPECT_EQ(sdk.DeviceConnected(&device), CDeviceRegistry::kConnected);
}

// Claims are asked before the registry. A claimed event is kept from it: the arrival reports
// kReconnected and the removal kNothing, and the connected count does not change.
TEST(Dispatcher, AReconnectionClaimsItsDevice) {
    CPKTSDK sdk;
    Claims claims("SERIAL0000000007");
    sdk.SetReconnectionClaims(&claims);
    CDeviceDescriptor claimed = Device("SERIAL0000000007", kDriveE);
    CDeviceDescriptor other = Device("SERIAL0000000008", kDriveF);
    EXPECT_EQ(sdk.DeviceConnected(&claimed), CDeviceRegistry::kReconnected);
    // kReconnected comes from the claim here; the registry has not seen the device at all.
    EXPECT_EQ(sdk.ConnectedCount(), 0u);
    // A volume-serial text claimed by a reconnection need not have 16 characters.
    Claims shortClaims("305441741");
    sdk.SetReconnectionClaims(&shortClaims);
    CDeviceDescriptor volume = Device("305441741", kDriveE);
    // Nine characters would be refused without a claim, so the claim has to be checked before the
    // length of the serial.
    EXPECT_EQ(sdk.DeviceConnected(&volume), CDeviceRegistry::kReconnected);

    // With the claims taken away, the same descriptor is registered as a new device.
    sdk.SetReconnectionClaims(nullptr);
    EXPECT_EQ(sdk.DeviceConnected(&claimed), CDeviceRegistry::kConnected);
    EXPECT_EQ(sdk.DeviceConnected(&other), CDeviceRegistry::kConnected);
    sdk.SetReconnectionClaims(&claims);
    // The claimed device is registered by now, yet its removal is withheld and both devices stay
    // connected.
    EXPECT_EQ(sdk.DeviceDisconnected(claimed), CDeviceRegistry::kNothing);
    EXPECT_EQ(sdk.ConnectedCount(), 2u);
    EXPECT_EQ(sdk.DeviceDisconnected(other), CDeviceRegistry::kDisconnected);
    // Both removals were put to the claims, including the one they declined.
    EXPECT_EQ(claims.removals, 2);
    // The claims are destroyed before sdk, so the pointer is taken back while it is still valid.
    sdk.SetReconnectionClaims(nullptr);
}

// Records codes in the order of the calls. The device pointers are not owned.
class CountingSink : public CDeviceEventSink {
public:
    void OnEvent(CPKTSDK*, CSDKDevice& device, int& code) override {
        codes.push_back(code);
        devices.push_back(device.device());
    }
    std::vector<int> codes;
    std::vector<CDeviceImpl*> devices;
};

// Sinks are kept per code and a repeated registration counts: one dispatch of code 0 calls twice
// two times. Code 2 has no sink, and dispatching it does nothing.
TEST(Dispatcher, SinksPerCodeWithDuplicates) {
    CPKTSDK sdk;
    CountingSink twice, once;
    sdk.AddListener(&twice, 0);
    sdk.AddListener(&twice, 0);
    sdk.AddListener(&once, 0);
    sdk.AddListener(&once, 1);
    CSDKDevice device;
    sdk.Dispatch(0, device);
    sdk.Dispatch(1, device);
    sdk.Dispatch(2, device);
    EXPECT_EQ(twice.codes, (std::vector<int>{0, 0}));
    EXPECT_EQ(once.codes, (std::vector<int>{0, 1}));
    // One removal drops both registrations, so the size stays at 2 after the next dispatch.
    sdk.RemoveListener(&twice);
    sdk.Dispatch(0, device);
    EXPECT_EQ(twice.codes.size(), 2u);
    EXPECT_EQ(once.codes, (std::vector<int>{0, 1, 0}));
}

// When told, removes one sink and adds another, both for code 0.
class ReshufflingSink : public CDeviceEventSink {
public:
    ReshufflingSink(CDeviceEventSink* removed, CDeviceEventSink* added)
        : m_removed(removed), m_added(added) {}
    // Changes the list of sinks from inside Dispatch, which therefore has to tolerate changes
    // while it walks the list.
    void OnEvent(CPKTSDK* sdk, CSDKDevice&, int&) override {
        ++calls;
        sdk->RemoveListener(m_removed);
        if (m_added != nullptr)
            sdk->AddListener(m_added, 0);
        // Cleared so that a second dispatch does not register the sink again; a duplicate would be
        // called twice.
        m_added = nullptr;
    }
    int calls = 0;

private:
    CDeviceEventSink* m_removed;
    CDeviceEventSink* m_added;
};

TEST(Dispatcher, ASinkRemovedDuringADispatchIsNotCalledAndOneAddedWaits) {
    CPKTSDK sdk;
    CountingSink removed, added, kept;
    ReshufflingSink first(&removed, &added);
    // The order matters: first has to run before removed, or removed would already have been
    // called when it is taken out.
    sdk.AddListener(&first, 0);
    sdk.AddListener(&removed, 0);
    sdk.AddListener(&kept, 0);
    CSDKDevice device;
    sdk.Dispatch(0, device);
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(removed.codes.empty());
    EXPECT_TRUE(added.codes.empty());
    // A sink after the removed one is neither skipped nor called twice.
    EXPECT_EQ(kept.codes, (std::vector<int>{0}));

    sdk.Dispatch(0, device);
    EXPECT_EQ(first.calls, 2);
    EXPECT_TRUE(removed.codes.empty());
    EXPECT_EQ(added.codes, (std::vector<int>{0}));
    EXPECT_EQ(kept.codes, (std::vector<int>{0, 0}));
}

// A record or a later event of one device: kind, letters, and its two paths.
CDeviceDescriptor Located(int kind, std::uint32_t letters, const char* devicePath,
                          const char* volumePath = "") {
    CDeviceDescriptor descriptor;
    descriptor.SetKind(kind);
    descriptor.SetDriveLetters(letters);
    descriptor.SetPath(devicePath, DeviceKind::kDevice, -1);
    // Without a volume path the record has a device path alone, as for a HID interface.
    if (*volumePath)
        descriptor.SetPath(volumePath, kind, -1);
    return descriptor;
}

// With direct access commands go to the volume: a HID interface's event, before or after the
// volume's, never leaves the record on the interface.
TEST(DeviceObject, AHidInterfaceNeverStandsForAVolumeWithDirectAccess) {
    const char kInterface[] = "\\\\?\\hid#vid_3a5d&pid_0101#1";
    struct Case {
        const char* name;
        bool directAccess;
        // The record is what is known so far; the update is the later event merged into it.
        CDeviceDescriptor record;
        CDeviceDescriptor update;
        // The kind, device path and letters expected in the record after the merge.
        int kind;
        const char* devicePath;
        std::uint32_t letters;
    };
    const Case cases[] = {
        {"the interface after the volume", true,
         Located(DeviceKind::kDisk, kDriveE, "\\\\.\\volume-path", "\\\\.\\E:"),
         Located(DeviceKind::kHid, 0, kInterface), DeviceKind::kDisk,
         "\\\\.\\volume-path", kDriveE},
        {"the volume after the interface", true, Located(DeviceKind::kHid, 0, kInterface),
         Located(DeviceKind::kDisk, kDriveE, "\\\\.\\volume-path", "\\\\.\\E:"),
         DeviceKind::kDisk, "\\\\.\\volume-path", kDriveE},
        {"a second volume", true,
         Located(DeviceKind::kCdrom, kDriveE, "\\\\.\\volume-path", "\\\\.\\E:"),
         Located(DeviceKind::kDisk, kDriveF, "\\\\.\\other-path", "\\\\.\\F:"),
         DeviceKind::kCdrom, "\\\\.\\volume-path", kDriveE | kDriveF},
        // Without direct access the interface is the way to the device (HID reports).
        {"the interface after the volume, no direct access", false,
         Located(DeviceKind::kDisk, kDriveE, "\\\\.\\volume-path", "\\\\.\\E:"),
         Located(DeviceKind::kHid, 0, kInterface), DeviceKind::kDisk, kInterface, kDriveE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // MergeLocation changes its first argument and the cases are const, so it works on a copy.
        CDeviceDescriptor record = c.record;
        // For the second volume, 0x10 and 0x20 join to 0x30 while the CD-ROM kind and path stay.
        // Without direct access, the interface replaces the device path but not the kind, and its
        // letters of 0 take nothing from E.
        CDeviceImpl::MergeLocation(record, c.update, c.directAccess);
        EXPECT_EQ(record.GetKind(), c.kind);
        EXPECT_STREQ(record.GetPathCache().devicePath, c.devicePath);
        EXPECT_EQ(record.GetDriveLetters(), c.letters);
    }
}

class RecordingListener : public CDeviceListener {
public:
    // Listening ends here, while the overrides and the serials still exist; during the base
    // destructor an event would find them gone.
    ~RecordingListener() override { StopListening(); }
    void DeviceConnected(CSDKDevice& device) override {
        serials.push_back(device.device()->GetSerial());
    }
    void DeviceDisconnected(CSDKDevice&) override {}
    std::vector<std::string> serials;
};

// The devices arrive as Z, A, M and are reported as A, Z. M has left and is omitted.
TEST(Dispatcher, ConnectedDevicesAreReportedInSerialOrder) {
    CPKTSDK sdk;
    CDeviceDescriptor later = Device("SERIAL000000000Z", kDriveE);
    CDeviceDescriptor earlier = Device("SERIAL000000000A", kDriveF);
    CDeviceDescriptor gone = Device("SERIAL000000000M", 1u);
    sdk.DeviceConnected(&later);
    sdk.DeviceConnected(&earlier);
    sdk.DeviceConnected(&gone);
    sdk.DeviceDisconnected(gone);
    RecordingListener listener;
    sdk.ReportConnectedDevices(listener);
    EXPECT_EQ(listener.serials, (std::vector<std::string>{"SERIAL000000000A", "SERIAL000000000Z"}));
}

// Both threads change the same maps but use serials of their own, so the test is about the maps
// and not about two events for one device.
TEST(Registry, ChangesFromTwoThreadsKeepTheMapsWhole) {
    CDeviceRegistry registry;
    auto churn = [&registry](char tag) {
        for (int round = 0; round < 300; ++round) {
            for (int n = 0; n < 4; ++n) {
                // Five letters, the tag, nine zeros and a digit make sixteen characters. The
                // letters are 0, so devices of the two threads cannot match by drive.
                std::string serial = std::string("CHURN") + tag + "000000000" + char('0' + n);
                registry.AddDevice(Device(serial.c_str(), 0));
                registry.RemoveDevice(Device(serial.c_str(), 0));
            }
        }
        // Each round ends with the four devices gone; this last pass brings them back, so two
        // threads leave 4 + 4 = 8 connected and none disconnected.
        for (int n = 0; n < 4; ++n) {
            std::string serial = std::string("CHURN") + tag + "000000000" + char('0' + n);
            registry.AddDevice(Device(serial.c_str(), 0));
        }
    };
    std::thread pollThread(churn, 'P');
    std::thread reconnectionThread(churn, 'R');
    // Both threads are joined before the counts are read and before the registry they refer to is
    // destroyed.
    pollThread.join();
    reconnectionThread.join();
    EXPECT_EQ(registry.ConnectedCount(), 8u);
    EXPECT_EQ(registry.DisconnectedCount(), 0u);
}

// The text queries share one contract: 39 for a null buffer or a length of 0, 38 for a buffer that
// is too small, 0 for success. After 38 or success, length holds the size needed, terminator
// included.
TEST(DeviceObject, TextQueries) {
    CDeviceDescriptor descriptor = Device("SERIAL0000000010", kDriveE, "4.70E");
    descriptor.SetVendor("Tervalnk");
    descriptor.SetProduct("Stashdrive");
    descriptor.SetUsbVendorId(0x3A5D);
    descriptor.SetUsbProductId(0x0101);
    CDeviceImpl device(descriptor);
    char buffer[32];
    unsigned length = 0;
    int id = 0;
    EXPECT_EQ(device.GetFirmwareVersionText(buffer, length), 39);
    // The assignment yields length itself, so the call can set the input size and still write the
    // result back to it.
    EXPECT_EQ(device.GetFirmwareVersionText(nullptr, length = 8), 39);
    // The text has five characters and needs six bytes, so 5 fails with length set to 6 and
    // exactly 6 succeeds.
    EXPECT_EQ(device.GetFirmwareVersionText(buffer, length = 5), 38);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(device.GetFirmwareVersionText(buffer, length = 6), 0);
    EXPECT_STREQ(buffer, "4.70E");
    EXPECT_EQ(device.GetProduct(buffer, length = 10, id), 38);
    EXPECT_EQ(length, 11u);
    // The id is filled in even when the text did not fit.
    EXPECT_EQ(id, 0x0101);
    EXPECT_EQ(device.GetProduct(buffer, length = 32, id), 0);
    EXPECT_STREQ(buffer, "Stashdrive");
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(device.GetVendor(buffer, length = 32, id), 0);
    EXPECT_STREQ(buffer, "Tervalnk");
    EXPECT_EQ(id, 0x3A5D);
    EXPECT_EQ(device.GetVendor(nullptr, length = 32, id), 39);
    EXPECT_EQ(device.GetDriveRoots(buffer, length = 32), 0);
    EXPECT_STREQ(buffer, "E:\\");
    // The root and its terminator would fill four bytes, yet five are required: the list of roots
    // needs one byte more than a plain string.
    EXPECT_EQ(device.GetDriveRoots(buffer, length = 4), 38);
    EXPECT_EQ(length, 5u);
    bool signalled = false;
    EXPECT_EQ(device.WaitReady(signalled, 0), 0);
    EXPECT_TRUE(signalled);
}

// A different serial means another device, so UpdateFrom replaces the record instead of merging
// it: F alone remains, not E and F, and the firmware becomes 2.65.
TEST(DeviceObject, AnotherSerialReplacesTheRecordAndRebuildsTheApis) {
    CountingBuilder builder;
    CDeviceImpl device(Device("SERIAL0000000012", kDriveE, "4.70"));
    CAPIBase* before = device.GetApi("Counting API");
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(device.UpdateFrom(Device("SERIAL0000000013", kDriveF, "2.65")));
    CDeviceDescriptor replaced = device.Descriptor();
    EXPECT_STREQ(replaced.GetSerial(), "SERIAL0000000013");
    EXPECT_EQ(replaced.GetDriveLetters(), kDriveF);
    EXPECT_EQ(replaced.GetFirmwareVersion(), CFirmwareVersion("2.65"));
    // One build for each serial the object has had.
    EXPECT_EQ(builder.builds, 2);
    // The old pointer is not compared, since a rebuilt object could lie at the same address.
    EXPECT_NE(device.GetApi("Counting API"), nullptr);
    bool signalled = false;
    // The device has to be ready again once the rebuild is over, or callers waiting on it would
    // hang.
    EXPECT_EQ(device.WaitReady(signalled, 0), 0);
    EXPECT_TRUE(signalled);
}

TEST(DeviceObject, CachedCapacityOpensNothingAndKeepsSixtyFourBits) {
    CDeviceDescriptor descriptor = Device("SERIAL0000000011", kDriveE);
    // With no device path nothing can be opened, so a capacity that is still returned must come
    // from the record.
    descriptor.SetPath("", DeviceKind::kDevice, -1);
    CDeviceImpl unknown(descriptor);
    std::uint64_t bytes = 5;
    // Not cached and nothing to open.
    EXPECT_EQ(unknown.GetCapacity(bytes), 3);
    // 5 << 30 is 5368709120, above the 32-bit limit of 4294967296; cut to 32 bits it would read
    // 1073741824.
    descriptor.SetCapacityBytes(5ll << 30);
    CDeviceImpl cached(descriptor);
    EXPECT_EQ(cached.GetCapacity(bytes), 0);
    EXPECT_EQ(bytes, 5ull << 30);
}

// A reconnection whose command is always sent, and whose counts the test sets.
class CountedReconnect : public CTransparentReconnect {
public:
    CountedReconnect(CDeviceImpl* device, int removals, int arrivals)
        : CTransparentReconnect(device, 0, false, false, nullptr) {
        // Runs after the base constructor, so these counts replace whatever it has set.
        Expect(removals, arrivals);
    }

protected:
    bool execImpl() override { return true; }
};

// With flag bit 1 a reconnection waits for two removals and two arrivals; an arrival before
// the removals are complete is not counted.
TEST(Reconnection, TheRemovalsAndArrivalsItWaitsFor) {
    struct Case {
        int removals;
        int arrivals;
        const char* events; // '-' a removal, '+' an arrival
        bool back;
    };
    // For 2/2 with "-+-+", the first arrival comes after one removal and is dropped; the second
    // counts, which makes one of two, so the device is not back. "--++" completes both counts.
    const Case cases[] = {
        {1, 1, "-+", true},   {2, 2, "-+", false}, {2, 2, "-+-+", false},
        {2, 2, "--+", false}, {2, 2, "--++", true}, {1, 2, "-++", true},
    };
    FastClock clock(50); // the pop-up dismissals of each end
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.removals) + "/" + std::to_string(c.arrivals) + " " + c.events);
        // The request accumulates its counts, so each case needs a new one.
        CDeviceImpl device(Device("RECONNECT0000001", kDriveE | kDriveF));
        CountedReconnect request(&device, c.removals, c.arrivals);
        // The events are delivered before exec() on the same thread; exec() must keep the counts
        // it already has and not start from zero.
        for (const char* event = c.events; *event; ++event) {
            bool removal = *event == '-';
            request.status(removal ? CTransparentReconnect::kRemoved : CTransparentReconnect::kArrived,
                           Device("RECONNECT0000001", kDriveE));
        }
        EXPECT_EQ(request.exec() == CTransparentReconnect::kBack, c.back);
    }
}

// The request writes back where the device is, never its stale copy of the rest: a device
// the registry marked gone meanwhile stays gone.
TEST(Reconnection, ARemovalWritesBackOnlyWhereTheDeviceIs) {
    CDeviceImpl device(Device("RECONNECT0000002", kDriveE | kDriveF));
    CountedReconnect request(&device, 2, 2);
    // Set after the request was built, so the copy the request holds still says connected.
    device.SetStatus(CDeviceDescriptor::kStatusDisconnected);
    request.status(CTransparentReconnect::kRemoved, Device("RECONNECT0000002", kDriveE));
    EXPECT_EQ(device.GetStatus(), CDeviceDescriptor::kStatusDisconnected);
    // The removal names E alone: 0x30 without 0x10 leaves 0x20, which is F.
    EXPECT_EQ(device.Descriptor().GetDriveLetters(), kDriveF);
}

class DoneCallback : public COperationCallback {
public:
    void progress(int) override {}
    void opDone() override {}
    void opError(int, const char*) override {}
    void reconnectionDone() override {
        // Stored before the event is set, so a thread that has returned from the wait reads a
        // finished value.
        thread = ::GetCurrentThreadId();
        done.Set();
    }
    void reconnectionError(int, const char*) override {}
    CEvent done{true, false, nullptr};
    DWORD thread = 0;
};

// A device already in the kind the command would bring it to needs nothing: the callback
// hears it is done on a thread of its own, and when no thread starts the call says it failed.
TEST(Reconnection, NothingToDoIsToldOnAThreadOfItsOwn) {
    CDeviceImpl device(Device("RECONNECT0000003", kDriveE, "4.70", DeviceKind::kCdrom));
    DoneCallback told;
    EXPECT_TRUE(TransparentDetachAttach(&device, &told));
    // The wait also keeps the local callback alive until the other thread has called it.
    ASSERT_TRUE(told.done.WaitFor(600000));
    EXPECT_NE(told.thread, ::GetCurrentThreadId());

    // A fresh callback, since the first one has already been signalled.
    DoneCallback untold;
    FailThreadStartsForTests(1);
    EXPECT_FALSE(TransparentDetachAttach(&device, &untold));
    // The setting outlasts the call, so it is put back to let later tests start threads.
    FailThreadStartsForTests(0);
}

} // namespace
