// The access paths of each Windows family through the seam, under Wine's version of the
// family (one process per version): HID reports and the HID identity (2000, XP), ASPI and the
// SCSI enumeration keys (Me), the maker's driver request and its registry (98), the CD-ROM
// "serial" file and the re-attachment pop-ups (all).
#include "tests/support/MessagePump.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Hid.h"
#include "simulator/Aspi.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "simulator/Registry.h"
#include "tests/simulator/TestMachine.h"
#include "tests/support/SimulatedVolume.h"

using simulated_volume::SerialFileText;
using simulated_volume::VendorCdb;
using simulator::Bytes;

namespace {

// All five serials are 16 characters long, and expected values below rest on that: the HID serial
// string needs (16 + 1) * 2 = 34 bytes, and a Windows 98 hardware key ends at 75 + 16 = 91
// characters.
const char kHid[] = "PATHSHID00000001";   // shows its HID interface; plugged at start
const char kBoth[] = "PATHSBOTH0000002";  // CD+DISK; plugged at start
const char kCd[] = "PATHSCDROM000003";    // the CD-ROM presentation
const char kLeave[] = "PATHSLEAVE000004"; // leaves and returns, for the pop-ups
const char kGone[] = "PATHSGONE0000005";  // plugged and unplugged (registry, removal)

// Both globals are filled by PathsMachine::SetUp before the first test runs. TheMachine reads the
// folder, and ONLY_ON compares the family.
std::string g_folder;
simulator::Family g_family;

// Gives a fresh object over the same folder on each call. What one object plugs, another sees, so
// tests may mix temporaries with a named Machine; the folder is what ties them together.
simulator::Machine TheMachine() {
    return simulator::Machine(g_folder);
}

// Builds one machine for the whole process: five configured devices, of which two are plugged at
// once. Tests share it, so a test that plugs a device or changes the configuration has to put
// things back for the tests after it.
class PathsMachine : public ::testing::Environment {
public:
    void SetUp() override {
        g_folder = testing_machine::FreshFolder("paths");
        std::string error;
        ASSERT_TRUE(simulator::Machine::Create(g_folder, 0, error)) << error;
        simulator::Machine machine(g_folder);
        for (const char* serial : {kHid, kBoth, kCd, kLeave, kGone}) {
            simulator::DeviceConfig config = testing_machine::Config(serial);
            // This and the next comparisons are between pointers, not texts. They work because the
            // loop takes its elements from the same arrays; a copy of a serial in a std::string or
            // another buffer would not match.
            config.hid = serial == kHid || serial == kLeave;
            if (serial == kBoth)
                config.presentation = "cd+disk";
            if (serial == kCd)
                config.presentation = "cd";
            ASSERT_TRUE(machine.AddDevice(config, error)) << error;
        }
        // kCd, kLeave and kGone stay off the bus here, so that the tests which need them can watch
        // the arrival themselves.
        for (const char* serial : {kHid, kBoth}) {
            ASSERT_TRUE(machine.Plug(serial, error)) << error;
        }
        g_family = machine.Config().WindowsFamily();
        ::SetEnvironmentVariableA("TESSARY_SIMULATOR", g_folder.c_str());
        // A speed of 20 shortens simulated delays: 1000 ms pass in about 50 ms. The environment
        // variable naming the folder is set before this, as the seam is bound by the call that
        // follows.
        platform::SetClockSpeed(20);
        platform::GetLogicalDrives(); // binds the seam
    }
    void TearDown() override {
        std::string error;
        // Goes through the devices whether plugged or not and ignores the results, so one that is
        // already off the bus does not stop the rest from being unplugged.
        for (const char* serial : {kHid, kBoth, kCd, kLeave, kGone})
            simulator::Machine(g_folder).Unplug(serial, error);
        // Must run after the unplugging and before the folder is removed, since it brings the
        // registry in line with the bus state of the machine in that folder.
        simulator::SyncRegistry(simulator::Machine(g_folder)); // leaves no entries behind
        testing_machine::RemoveFolder(g_folder);
    }
};

// Registered during static initialization, ahead of the test run. GoogleTest takes ownership of
// the environment and deletes it, so the pointer is kept merely to give the call a place at
// namespace scope.
const auto* g_environment = ::testing::AddGlobalTestEnvironment(new PathsMachine);

// Gives null both for a serial the bus does not know and for one that is known but detached. The
// pointer points into the given bus state, so the caller has to keep that state alive while using
// it.
const simulator::BusEntry* Entry(const simulator::BusState& bus, const char* serial) {
    const simulator::BusEntry* e = bus.Find(serial);
    return e && e->attached ? e : nullptr;
}

// Returns the drive letters as one string, empty when the device is off the bus. A CD+DISK device
// has two: index 0 is the CD-ROM and index 1 the disk. Callers that index into it need the device
// attached.
std::string Letters(const char* serial) {
    simulator::BusState bus = TheMachine().Bus();
    const simulator::BusEntry* e = Entry(bus, serial);
    return e ? e->letters : "";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string TranscriptOf(const char* serial) {
    return simulator::Device(TheMachine(), serial).Transcript();
}

// Unplugs the device when the test ends, also after a failed assertion, so that the next
// test finds it off the bus (a pending return is cancelled).
class UnplugAtEnd {
public:
    explicit UnplugAtEnd(const char* serial) : serial_(serial) {}
    ~UnplugAtEnd() {
        std::string error;
        TheMachine().Unplug(serial_, error);
    }
    // A copy would unplug the device a second time, at the end of its own life, so copying is
    // ruled out. The guard keeps just the pointer to the serial, which must outlive it; the
    // constants above do.
    UnplugAtEnd(const UnplugAtEnd&) = delete;
    UnplugAtEnd& operator=(const UnplugAtEnd&) = delete;

private:
    const char* serial_;
};

// A macro and not a function because GTEST_SKIP returns from the function it stands in. It must be
// the first statement of the test body, before anything that another family lacks.
#define ONLY_ON(family)                                                                            \
    if (g_family != simulator::Family::family) {                                                   \
        GTEST_SKIP() << "another Windows family's path";                                           \
    }

// ---- HID (Windows 2000 and XP) ----

std::vector<std::string> HidPaths() {
    GUID guid;
    platform::HidD_GetHidGuid(&guid);
    HDEVINFO set = platform::SetupDiGetClassDevsA(&guid, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<std::string> paths;
    if (set == INVALID_HANDLE_VALUE)
        return paths;
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    for (DWORD i = 0; platform::SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
        DWORD needed = 0;
        // The first call passes no buffer and has to fail; its use is to learn the size in needed.
        // The second call then gets a buffer of just that size.
        EXPECT_FALSE(
            platform::SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        std::vector<char> storage(needed);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
        // cbSize is the size of the fixed structure, not of the allocated buffer. The length of
        // the buffer goes in as a separate argument, and SetupAPI rejects the record when the two
        // are mixed up.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (platform::SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr,
                                                       nullptr))
            paths.push_back(detail->DevicePath);
    }
    // Checks that the loop ended because the list ran out and not on another error. It has to
    // stand before the set is destroyed, because that call may change the last error.
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
    platform::SetupDiDestroyDeviceInfoList(set);
    return paths;
}

std::string HidPathOf(const char* serial) {
    for (const std::string& p : HidPaths()) {
        // The serial is matched together with the # on both sides, so a serial that is only part
        // of another one does not match. No match gives an empty string.
        if (Has(p, std::string("#") + serial + "#"))
            return p;
    }
    return "";
}

HANDLE OpenHid(const std::string& path) {
    return platform::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
}

using Report = std::array<uint8_t, 63>;

// A reader as the library has one: ReadFileEx on its own handle, completion routines run in
// this thread's alertable waits.
struct Reader {
    // This must stay the first member: the tests write Reader reader{reading}, which fills members
    // in order and leaves the others at their defaults. The Reader does not close the handle.
    HANDLE handle;
    std::vector<Report> got;
    DWORD lastError = 0;
    // The pending read writes into buffer and overlapped, so a Reader must neither move nor go
    // away while outstanding is true.
    Report buffer{};
    OVERLAPPED overlapped{};
    bool outstanding = false;

    // Runs inside an alertable wait of the thread that issued the read. It keeps a report only
    // when it came without error and with the full 63 bytes; otherwise just lastError tells what
    // happened.
    static void CALLBACK Done(DWORD error, DWORD bytes, LPOVERLAPPED overlapped) {
        Reader* self = reinterpret_cast<Reader*>(overlapped->hEvent);
        self->outstanding = false;
        self->lastError = error;
        if (error == 0 && bytes == 63)
            self->got.push_back(self->buffer);
    }
    bool Issue() {
        overlapped = {};
        // ReadFileEx leaves hEvent to the caller, which makes it free to carry the Reader's
        // address to the static routine.
        overlapped.hEvent = reinterpret_cast<HANDLE>(this); // the routine finds its reader
        outstanding = platform::ReadFileEx(handle, buffer.data(), 63, &overlapped, Done);
        return outstanding;
    }
    // Reads n reports, one outstanding read at a time.
    bool Read(size_t n) {
        size_t want = got.size() + n;
        while (got.size() < want) {
            // A read still pending from an earlier Issue is waited for instead of being doubled.
            // After an error no new read is issued, and since nothing clears lastError, later
            // calls for more reports fail at once.
            if (!outstanding && (lastError || !Issue()))
                return false;
            if (!PumpUntil([&] { return !outstanding; }))
                return false;
        }
        return true;
    }
};

// Builds a command header: code at bytes 1-2, length at 3-6 and report count at 7-10,
// little-endian, then the mark, the direction at 15 and up to 7 parameter bytes from 17. Byte 0
// stays 0 as the report number. For code 0x40 and length 20 bytes 1-11 are 40 00 14 00 00 00 01 00
// 00 00 56, which is what the transcript shows.
Report HeaderReport(uint16_t code, uint32_t length, bool in, const Bytes& params = {}) {
    Report r{};
    r[1] = uint8_t(code);
    r[2] = uint8_t(code >> 8);
    simulator::PutLe32(&r[3], length);
    // A report carries 62 payload bytes after byte 0. Length 512 gives 512 / 62 + 1 = 9, length 20
    // gives 1, and length 0 gives 1 as well, although no data report is sent then.
    simulator::PutLe32(&r[7], length / 62 + 1);
    std::memcpy(&r[11], "VODO", 4);
    r[15] = in ? 1 : 0;
    std::memcpy(&r[17], params.data(), std::min<size_t>(params.size(), 7));
    return r;
}

bool Write(HANDLE h, const Report& r) {
    DWORD written = 0;
    return platform::WriteFile(h, r.data(), 63, &written, nullptr) && written == 63;
}

// The 0xFFFF defaults stand for a status report that never arrived, so comparing status with 0
// also fails when nothing was received.
struct HidResult {
    Bytes data;
    bool statusSeen = false;
    uint16_t code = 0xFFFF, status = 0xFFFF;
};

// One command as the HID exchange sends it: header, data chunks out, or data reports in, then
// the status report.
HidResult Exchange(HANDLE writer, Reader& reader, uint16_t code, bool in, Bytes data,
                   uint32_t length, const Bytes& params = {}) {
    HidResult result;
    EXPECT_TRUE(Write(writer, HeaderReport(code, length, in, params)));
    // Rounds up to whole reports: 512 gives 573 / 62 = 9 and 20 gives 1. Length 0 gives 0, so a
    // command without data goes straight from header to status.
    size_t chunks = (length + 61) / 62;
    if (!in) {
        // The last report is filled up with zeros, 512 bytes becoming 9 * 62 = 558. data is a
        // parameter by value, so the caller's bytes keep their size and can be compared with what
        // is read back.
        data.resize(chunks * 62, 0);
        for (size_t i = 0; i < chunks; ++i) {
            Report r{};
            std::memcpy(&r[1], &data[i * 62], 62);
            EXPECT_TRUE(Write(writer, r));
        }
    } else {
        EXPECT_TRUE(reader.Read(chunks));
        for (size_t i = 0; i < chunks; ++i) {
            // got keeps the reports of earlier commands too, so the data reports of this one are
            // counted from its end. Byte 0 of each is left out.
            const Report& r = reader.got[reader.got.size() - chunks + i];
            result.data.insert(result.data.end(), r.begin() + 1, r.end());
        }
        // Cuts off the padding of the last report, for example from 558 bytes back to 512.
        result.data.resize(length);
    }
    if (reader.Read(1)) {
        const Report& s = reader.got.back();
        result.statusSeen = true;
        // In a status report the command code is at bytes 3-4 and the status at 7-8, both
        // little-endian. The code lets a test see which command the status answers.
        result.code = simulator::Le16(&s[3]);
        result.status = simulator::Le16(&s[7]);
    }
    return result;
}

TEST(Hid, InterfaceIdentityAnswersAsConfigured) {
    ONLY_ON(NT);
    std::string path = HidPathOf(kHid);
    // The path is made of the vendor and product id, the serial and the HID class GUID, parted by
    // #. HidPathOf depends on the serial standing between two such marks.
    ASSERT_EQ(path, std::string("\\\\?\\hid#vid_3a5d&pid_0101#") + kHid +
                        "#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    EXPECT_EQ(HidPathOf(kBoth), ""); // a device without a HID interface
    HANDLE h = OpenHid(path);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes = {};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(platform::HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x3A5D);
    EXPECT_EQ(attributes.ProductID, 0x0101);

    struct StringCase {
        BOOLEAN (*get)(HANDLE, PVOID, ULONG);
        ULONG size;
        std::string expected;
    };
    // Sizes are in bytes and include the terminating zero: 34 holds 16 wide characters plus the
    // zero, and 18 holds the 8 of the maker's name plus the zero.
    const StringCase strings[] = {{platform::HidD_GetProductString, 34, "Stashdrive"},
                                  {platform::HidD_GetSerialNumberString, 34, kHid},
                                  {platform::HidD_GetManufacturerString, 18, "Tervalnk"}};
    for (const StringCase& c : strings) {
        WCHAR wide[64] = {};
        ASSERT_TRUE(c.get(h, wide, c.size)) << c.expected;
        char narrow[64] = {};
        ::WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
        EXPECT_EQ(narrow, c.expected);
        // Here the buffer has room for the characters but not for the zero, such as 16 bytes for
        // the 8 characters of the maker's name. The call must fail and not hand out an
        // unterminated string.
        EXPECT_FALSE(c.get(h, wide, ULONG(c.expected.size() * 2))) << "no room for the zero";
    }

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(platform::HidD_GetPreparsedData(h, &preparsed));
    HIDP_CAPS caps = {};
    ASSERT_EQ(platform::HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    EXPECT_EQ(caps.InputReportByteLength, 63);
    EXPECT_EQ(caps.OutputReportByteLength, 63);
    EXPECT_EQ(caps.NumberInputDataIndices, 3);
    EXPECT_EQ(caps.NumberOutputDataIndices, 1);
    HIDP_VALUE_CAPS values[3] = {};
    USHORT count = 3;
    // Zero for usage page, collection and usage means no filter, so all input values come back.
    // count goes in as the capacity of the array and comes out as the number of values.
    ASSERT_EQ(platform::HidP_GetSpecificValueCaps(HidP_Input, 0, 0, 0, values, &count, preparsed),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(values[0].UsagePage, 0xFF00);
    EXPECT_EQ(values[1].UsagePage, 0xFF01);
    EXPECT_EQ(values[2].UsagePage, 0xFF02);
    count = 2;
    // With room for 2 out of 3 the call reports a buffer that is too small, yet still puts the
    // full number into count, so a caller can size its array from it.
    EXPECT_EQ(platform::HidP_GetSpecificValueCaps(HidP_Input, 0, 0, 0, values, &count, preparsed),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(platform::HidD_FreePreparsedData(preparsed));

    DWORD n = 0;
    uint8_t spt[80] = {};
    // The HID handle takes reports but refuses this control request, with a defined error code
    // that callers can tell apart from a lost device.
    EXPECT_FALSE(platform::DeviceIoControl(h, 0x4D014, spt, 80, spt, 80, &n, nullptr));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    platform::CloseHandle(h);
}

TEST(Hid, ReportExchangeCarriesCommandsBothWays) {
    ONLY_ON(NT);
    std::string path = HidPathOf(kHid);
    // Two handles to one device: commands are written through the first, and the reports are
    // queued for the second, where Reader picks them up.
    HANDLE writer = OpenHid(path), reading = OpenHid(path);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    Reader reader{reading};

    HidResult status = Exchange(writer, reader, 0x40, true, {}, 20); // one data report
    ASSERT_TRUE(status.statusSeen);
    EXPECT_EQ(status.code, 0x40);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(simulator::Le32(&status.data[4]), 65536u);

    HidResult version = Exchange(writer, reader, 0x07, true, {}, 4);
    EXPECT_EQ(std::string(version.data.begin(), version.data.end()), "4.70");

    // The parameters hold sector 32 in little-endian order. It is a FAT boot sector, which has the
    // file system name at offset 54 and ends in 0x55 0xAA, so a report lost or out of place would
    // shift these bytes.
    HidResult sector = Exchange(writer, reader, 0x305, true, {}, 512, {32, 0, 0, 0}); // 9 reports
    EXPECT_EQ(sector.status, 0);
    EXPECT_EQ(std::string(sector.data.begin() + 54, sector.data.begin() + 59), "FAT16");
    EXPECT_EQ(sector.data[510], 0x55);

    Bytes page(512);
    // The pattern repeats only after 256 bytes, while a report carries 62, so swapped or missing
    // reports change the page. An equal page on reading back proves the order in both directions.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(i * 7);
    HidResult written = Exchange(writer, reader, 0x130, false, page, 512, {3, 0}); // data out
    EXPECT_EQ(written.status, 0);
    HidResult back = Exchange(writer, reader, 0x131, true, {}, 512, {3, 0});
    EXPECT_EQ(back.data, page);

    HidResult none = Exchange(writer, reader, 0x43, false, {}, 0); // no data
    EXPECT_EQ(none.code, 0x43);
    EXPECT_EQ(none.status, 0);

    // The parameters make 0x7FFF, for which the command fails with status 1. The nine data reports
    // come all the same, and a reader has to take them before the status or it would mistake data
    // for the status report.
    HidResult failed = Exchange(writer, reader, 0x131, true, {}, 512, {0xFF, 0x7F});
    ASSERT_TRUE(failed.statusSeen);
    EXPECT_EQ(failed.code, 0x131);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.data, Bytes(512, 0)); // data reports of zeros

    Report stray{};
    stray[1] = 0x40;
    // The report lacks the mark at bytes 11-14 that a header has. The full exchange after it shows
    // that the stray report leaves no half-begun command behind.
    EXPECT_TRUE(Write(writer, stray)); // not a header: ignored
    EXPECT_EQ(Exchange(writer, reader, 0x40, true, {}, 20).status, 0);

    // Through ReadFile with an OVERLAPPED event as well.
    ASSERT_TRUE(Write(writer, HeaderReport(0x43, 0, false)));
    OVERLAPPED ov = {};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Report r{};
    DWORD got = 0;
    // The command above was sent without Reader having a read outstanding, so its status report is
    // waiting in the queue. The read therefore completes inside the call and the event is already
    // set, which the wait of 0 ms checks.
    EXPECT_TRUE(platform::ReadFile(reading, r.data(), 63, &got, &ov));
    EXPECT_EQ(platform::WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(simulator::Le16(&r[3]), 0x43);
    EXPECT_FALSE(platform::ReadFile(reading, r.data(), 63, &got, &ov)); // nothing queued yet
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_IO_PENDING));
    ASSERT_TRUE(Write(writer, HeaderReport(0x43, 0, false)));
    // The read issued two steps earlier is completed by this command's status report. r and ov
    // must stay in place until then; InternalHigh receives the number of bytes.
    EXPECT_EQ(platform::WaitForSingleObject(ov.hEvent, 600000), WAIT_OBJECT_0);
    EXPECT_EQ(ov.InternalHigh, 63u);
    // A flush drops the reports not read yet.
    ASSERT_TRUE(Write(writer, HeaderReport(0x43, 0, false)));
    EXPECT_TRUE(platform::HidD_FlushQueue(reading));
    // Had the flush left the report in the queue, this read would succeed at once. It stays
    // pending instead, and is cancelled before the event is closed and r and ov go out of scope.
    EXPECT_FALSE(platform::ReadFile(reading, r.data(), 63, &got, &ov));
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_IO_PENDING));
    EXPECT_TRUE(platform::CancelIo(reading));
    ::CloseHandle(ov.hEvent);

    std::string t = TranscriptOf(kHid);
    EXPECT_TRUE(Has(t, "HID:hid v=0x0040 cdb=4000140000000100000056"));
    EXPECT_TRUE(Has(t, "HID:hid v=0x0130 cdb=") && Has(t, "out512 d="));
    EXPECT_TRUE(Has(t, "HID:hid v=0x0131") && Has(t, "-> HID 1"));
    EXPECT_TRUE(Has(t, "HID:hid v=0x0043") && Has(t, "none0 d=- -> HID 0"));
    platform::CloseHandle(writer);
    platform::CloseHandle(reading);
}

TEST(Hid, ReportFaultsShapeTheStatusAndDataReports) {
    ONLY_ON(NT);
    std::string path = HidPathOf(kHid);
    HANDLE writer = OpenHid(path), reading = OpenHid(path);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    Reader reader{reading};
    // Faults are added to the device directly, while commands go through the HID handles, so the
    // test sees how a fault looks from the application's side.
    simulator::Device device(TheMachine(), kHid);
    std::string error;
    struct StatusCase {
        const char* rule;
        uint16_t code, status;
    };
    // The first rule changes only the status, the second only the code that the status report
    // repeats. A caller has to check both: in the second case the status is 0 although the code is
    // not the one sent.
    const StatusCase cases[] = {{"kind=hidreport v=0x40 status=3", 0x40, 3},
                                {"kind=hidreport v=0x40 code=0x41", 0x41, 0}};
    for (const StatusCase& c : cases) {
        simulator::FaultRule rule;
        ASSERT_TRUE(simulator::FaultRule::FromLine(c.rule, rule, error)) << error;
        // A rule serves one command, as the transcript's "once" shows. That is why the second case
        // is not touched by the first, and why the undisturbed read further down succeeds.
        ASSERT_TRUE(device.AddFault(rule));
        HidResult r = Exchange(writer, reader, 0x40, true, {}, 20);
        EXPECT_EQ(r.code, c.code) << c.rule;
        EXPECT_EQ(r.status, c.status) << c.rule;
        EXPECT_EQ(simulator::Le32(&r.data[4]), 65536u) << c.rule; // the data still comes
    }
    EXPECT_TRUE(Has(TranscriptOf(kHid), "FAULT hidreport v=0x0040 once"));
    EXPECT_TRUE(Has(TranscriptOf(kHid), "-> HID 3"));

    // Read before the fault is set, to have the true sector for comparison.
    HidResult whole = Exchange(writer, reader, 0x305, true, {}, 512, {32, 0, 0, 0});
    simulator::FaultRule drop;
    ASSERT_TRUE(simulator::FaultRule::FromLine("kind=hidreport v=0x305 drop=2", drop, error));
    ASSERT_TRUE(device.AddFault(drop));
    // Sent by hand and not through Exchange, which would wait for nine data reports and take the
    // status for the ninth.
    ASSERT_TRUE(Write(writer, HeaderReport(0x305, 512, true, {32, 0, 0, 0})));
    ASSERT_TRUE(reader.Read(9)); // eight data reports and the status
    const Report* first = &reader.got[reader.got.size() - 9];
    // drop counts from 0: with drop=2 the third data report is missing, so the one now at index 2
    // carries the bytes from 3 * 62 = 186 on. The status then stands at index 8 instead of 9.
    EXPECT_TRUE(std::equal(first[2].begin() + 1, first[2].end(), whole.data.begin() + 3 * 62));
    EXPECT_EQ(simulator::Le16(&first[8][3]), 0x305);
    platform::CloseHandle(writer);
    platform::CloseHandle(reading);
}

struct InterfaceNotice {
    WPARAM event;
    std::string path;
};
std::vector<InterfaceNotice> g_interfaceNotices;

// Records arrivals and removals of device interfaces. The event is checked before l is used as a
// pointer, because other device-change events may come without a structure. The name is copied, as
// the structure is valid only while the message is handled.
LRESULT CALLBACK InterfaceWindow(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DEVICECHANGE && (w == DBT_DEVICEARRIVAL || w == DBT_DEVICEREMOVECOMPLETE)) {
        auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(l);
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
            auto* i = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(l);
            g_interfaceNotices.push_back({w, i->dbcc_name});
        }
        return TRUE;
    }
    return ::DefWindowProcA(window, message, w, l);
}

// Looks through all notices since the last clear, so it cannot tell a second arrival from the
// first.
bool InterfaceNoticed(WPARAM event, const std::string& path) {
    for (const InterfaceNotice& n : g_interfaceNotices) {
        if (n.event == event && n.path == path)
            return true;
    }
    return false;
}

TEST(Hid, DetachAttachSendsNoStatusAndTheInterfaceLeavesAndReturns) {
    ONLY_ON(NT);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = InterfaceWindow;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = "PathsInterfaceWindow";
    ::RegisterClassA(&wc);
    HWND window = ::CreateWindowExA(0, wc.lpszClassName, "", WS_BORDER, 0, 0, 0, 0, nullptr,
                                    nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    // The size of the structure with an empty name: 12 bytes of header fields, 16 of GUID and one
    // name character make 29, rounded up to 32 for alignment.
    filter.dbcc_size = 32;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    platform::HidD_GetHidGuid(&filter.dbcc_classguid);
    HDEVNOTIFY registration =
        platform::RegisterDeviceNotificationA(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(registration, nullptr);
    // Cleared before the plug, so that the notices awaited below belong to this test.
    g_interfaceNotices.clear();

    std::string error;
    ASSERT_TRUE(TheMachine().Plug(kLeave, error)) << error;
    UnplugAtEnd unplug(kLeave);
    std::string path = HidPathOf(kLeave);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(PumpUntil([&] { return InterfaceNoticed(DBT_DEVICEARRIVAL, path); }));
    HANDLE writer = OpenHid(path), reading = OpenHid(path);
    ASSERT_NE(reading, INVALID_HANDLE_VALUE);
    Reader reader{reading};
    // This read is left pending on purpose: it has to end with an error when the device leaves,
    // and not hang.
    ASSERT_TRUE(reader.Issue()); // waits for a report that never comes
    Bytes words(12, 0);
    // The two words travel in little-endian order, 1000 as e8030000 and 40000 as 409c0000, which
    // the transcript check at the end looks for.
    simulator::PutLe32(&words[0], 1000);
    simulator::PutLe32(&words[4], 40000);
    ASSERT_TRUE(Write(writer, HeaderReport(0x48, 12, false)));
    Report data{};
    std::memcpy(&data[1], words.data(), 12);
    // The leave falls due within a millisecond: the write that completes 0x48 is still
    // answered as the device ran the command.
    unsigned speed = platform::ClockSpeed();
    platform::SetClockSpeed(1000);
    bool written = Write(writer, data);
    platform::SetClockSpeed(speed);
    // The result is checked only after the speed is back, since a failed assertion leaves the test
    // at once and would otherwise keep the clock at 1000 for the tests that follow.
    ASSERT_TRUE(written);
    ASSERT_TRUE(PumpUntil([&] { return InterfaceNoticed(DBT_DEVICEREMOVECOMPLETE, path); }));
    ASSERT_TRUE(PumpUntil([&] { return !reader.outstanding; }));
    EXPECT_TRUE(reader.got.empty()); // no status report after 0x48
    EXPECT_EQ(reader.lastError, DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // A handle opened before the removal stays dead. A caller has to open the path again once the
    // interface has returned.
    EXPECT_FALSE(Write(writer, HeaderReport(0x40, 20, true))); // the old handle
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_DEVICE_NOT_CONNECTED));
    // Looks at the newest notice only. The arrival from the first plug is still in the list, so
    // InterfaceNoticed would be true before the device is back. The list cannot be empty here, as
    // the removal was seen above.
    ASSERT_TRUE(PumpUntil([&] {
        return g_interfaceNotices.back().event == DBT_DEVICEARRIVAL &&
               g_interfaceNotices.back().path == path;
    }));
    EXPECT_TRUE(Has(TranscriptOf(kLeave), "HID:hid v=0x0048") &&
                Has(TranscriptOf(kLeave), "out12 d=e8030000409c0000") &&
                Has(TranscriptOf(kLeave), "-> NO-STATUS"));
    platform::CloseHandle(writer);
    platform::CloseHandle(reading);
    EXPECT_TRUE(platform::UnregisterDeviceNotification(registration));
    ::DestroyWindow(window);
}

TEST(Hid, NoInterfaceOutsideTheNtFamily) {
    if (g_family == simulator::Family::NT) {
        GTEST_SKIP() << "Windows 2000 and XP show the interface";
    }
    // HidPaths returns an empty list both when no device set can be had and when the set has no
    // entries; either is fine here.
    EXPECT_TRUE(HidPaths().empty());
}

// ---- ASPI and the SCSI enumeration keys (Windows Me) ----

using SupportInfo = DWORD(__cdecl*)();
using SendCommand = DWORD(__cdecl*)(void*);

// Owns the loaded layer and frees it in the destructor. It is passed by reference because a copy
// would free the module twice.
struct Aspi {
    HMODULE module = nullptr;
    SupportInfo info = nullptr;
    SendCommand send = nullptr;

    bool Load() {
        module = platform::LoadLibraryA("wnaspi32.dll");
        if (!module)
            return false;
        info = reinterpret_cast<SupportInfo>(
            reinterpret_cast<void*>(platform::GetProcAddress(module, "GetASPI32SupportInfo")));
        send = reinterpret_cast<SendCommand>(
            reinterpret_cast<void*>(platform::GetProcAddress(module, "SendASPI32Command")));
        // Reports failure when either entry point is absent. The module stays loaded then and is
        // freed by the destructor.
        return info && send;
    }
    ~Aspi() {
        if (module)
            platform::FreeLibrary(module);
    }
};

// The request block as raw bytes: a header and fields up to 48, the command at 48-63 and the sense
// data from 64. The status is at byte 1, and the sense key is byte 2 of the sense data, so byte
// 66.
struct Srb {
    uint8_t bytes[80] = {};
    uint8_t Status() const { return bytes[1]; }
    uint8_t TargetStatus() const { return bytes[23]; }
    uint8_t SenseKey() const { return bytes[64 + 2]; }
};

// One command as the Windows Me executor sends it: the SRB with an event to post, waited on
// while the status is pending.
Srb AspiExec(const Aspi& aspi, uint8_t adapter, const Bytes& cdb, bool in, void* data,
             uint32_t length) {
    Srb srb;
    HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    srb.bytes[0] = 2;
    srb.bytes[2] = adapter;
    // A read gives 0x48 and a write 0x50. The 0x40 bit belongs to the event handle stored at
    // offset 24, which is set when the request completes.
    srb.bytes[3] = uint8_t((in ? 0x08 : 0x10) | 0x40);
    simulator::PutLe32(srb.bytes + 12, length);
    // The block has 32 bits for the buffer address and for the event handle, so this code is meant
    // for a 32-bit process.
    simulator::PutLe32(srb.bytes + 16, uint32_t(uintptr_t(data)));
    srb.bytes[20] = 14;
    srb.bytes[21] = uint8_t(cdb.size());
    simulator::PutLe32(srb.bytes + 24, uint32_t(uintptr_t(event)));
    std::memcpy(srb.bytes + 48, cdb.data(), cdb.size());
    // The layer may write to srb and to the data buffer until the event is set, so both must stay
    // alive through the wait. Any other return value means the request is already finished.
    if (aspi.send(srb.bytes) == 0) { // pending: completion posts the event
        EXPECT_EQ(platform::WaitForSingleObject(event, 600000), WAIT_OBJECT_0);
    }
    ::CloseHandle(event);
    return srb;
}

// The adapter number of a device's volume (1, 2, ...), as the loaded layer numbers them.
uint8_t AdapterOf(const char* serial, bool cdrom) {
    std::vector<simulator::AspiAdapter> adapters = simulator::AspiAdapters(TheMachine());
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].serial == serial && adapters[i].cdrom == cdrom)
            return uint8_t(i + 1);
    }
    // Adapter 0 belongs to no volume, which frees the number to mean "not found" here.
    return 0;
}

TEST(Aspi, CommandsRunThroughTheRequestBlock) {
    ONLY_ON(Me);
    Aspi aspi;
    ASSERT_TRUE(aspi.Load());
    std::vector<simulator::AspiAdapter> adapters = simulator::AspiAdapters(TheMachine());
    // The low byte is the number of adapters, one more than there are volumes, because adapter 0
    // counts too. With three volumes the value is 0x0104.
    EXPECT_EQ(aspi.info(), DWORD(0x0100 | (1 + adapters.size())));
    uint8_t cd = AdapterOf(kBoth, true), disk = AdapterOf(kBoth, false);
    ASSERT_NE(cd, 0);
    ASSERT_NE(disk, 0);

    struct InquiryCase {
        uint8_t adapter, type;
    };
    // The first INQUIRY byte is the device type, 5 for a CD-ROM and 0 for a disk. It shows that
    // the two volumes of one device are reached through separate adapters.
    for (InquiryCase c : {InquiryCase{cd, 5}, InquiryCase{disk, 0}}) {
        Bytes inquiry(96, 0);
        Srb r = AspiExec(aspi, c.adapter, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96);
        EXPECT_EQ(r.Status(), 1);
        EXPECT_EQ(inquiry[0], c.type);
        EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 16), "Tervalnk");
    }
    Bytes status(20, 0);
    EXPECT_EQ(AspiExec(aspi, disk, VendorCdb(0x40), true, status.data(), 20).Status(), 1);
    EXPECT_EQ(simulator::Le32(&status[4]), 65536u);
    Bytes sector(512, 0);
    // READ(10) has the block address in bytes 2-5 and the block count in bytes 7-8, high byte
    // first, so this reads one block from sector 32. It is the sector the HID test reads with
    // low-byte-first parameters.
    Bytes read10 = {0x28, 0, 0, 0, 0, 32, 0, 0, 1, 0};
    EXPECT_EQ(AspiExec(aspi, disk, read10, true, sector.data(), 512).Status(), 1);
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");

    Bytes bad = VendorCdb(0x40);
    // Spoiling one byte of the vendor command makes the device refuse it. The refusal shows at
    // three levels: request status 4, target status 2 (check condition) and sense key 5 (illegal
    // request).
    bad[10] = 'X';
    Srb failed = AspiExec(aspi, disk, bad, true, status.data(), 20);
    EXPECT_EQ(failed.Status(), 4);
    EXPECT_EQ(failed.TargetStatus(), 2);
    EXPECT_EQ(failed.SenseKey(), 5);

    struct Refused {
        uint8_t adapter, status;
    };
    // The two refusals differ: adapter 0 exists but has no device behind it, while 200 is not an
    // adapter number at all.
    for (Refused c : {Refused{0, 0x82}, Refused{200, 0x81}}) {
        EXPECT_EQ(
            AspiExec(aspi, c.adapter, {0x12, 0, 0, 0, 96, 0}, true, sector.data(), 96).Status(),
            c.status);
    }
    std::string t = TranscriptOf(kBoth);
    EXPECT_TRUE(Has(t, "ASPI:" + std::to_string(cd) + " INQUIRY cdb=120000006000 in96"));
    EXPECT_TRUE(Has(t, "ASPI:" + std::to_string(disk) + " v=0x0040") && Has(t, "CHECK 5/24/00"));
}

// Reads a text value, up to 255 characters, and tells whether it was there. When the key cannot be
// opened, value keeps what it held before, so callers have to go by the result and not by the
// text.
bool KeyValue(HKEY root, const std::string& path, const char* name, std::string& value) {
    HKEY key;
    if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char text[256] = {};
    DWORD size = sizeof text - 1;
    LONG r = ::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    ::RegCloseKey(key);
    value = text;
    return r == ERROR_SUCCESS;
}

// Works from the device's stored configuration and not from the bus, so the path can also be built
// for a device or presentation that has no key at the moment.
std::string MeKeyPath(const char* serial, bool cdrom) {
    simulator::DeviceConfig config;
    simulator::Device(TheMachine(), serial).ReadConfig(config);
    return "Enum\\SCSI\\TERVALNK&STASHDRIVE\\" + simulator::MeScsiKey(config, cdrom) + "0";
}

TEST(Aspi, EnumerationKeysFollowTheBus) {
    ONLY_ON(Me);
    std::string error;
    ASSERT_TRUE(TheMachine().Plug(kGone, error)) << error;
    std::string letter = Letters(kGone);
    std::string path = MeKeyPath(kGone, false);
    EXPECT_EQ(path, std::string("Enum\\SCSI\\TERVALNK&STASHDRIVE\\USBSTOR&DISK&VEN_TERVALNK&"
                                "PROD_STASHDRIVE&REV_4.70&") +
                        kGone + "&0");
    std::string value;
    // The keys follow the bus with a delay, so the test pumps messages until the value appears
    // instead of reading it once.
    ASSERT_TRUE(PumpUntil(
        [&] { return KeyValue(HKEY_LOCAL_MACHINE, path, "CurrentDriveLetterAssignment", value); }));
    EXPECT_EQ(value, letter);
    EXPECT_FALSE(KeyValue(HKEY_LOCAL_MACHINE, MeKeyPath(kGone, true),
                          "CurrentDriveLetterAssignment", value));
    std::string both;
    ASSERT_TRUE(
        KeyValue(HKEY_LOCAL_MACHINE, MeKeyPath(kBoth, true), "CurrentDriveLetterAssignment", both));
    EXPECT_EQ(both, Letters(kBoth).substr(0, 1));

    Aspi aspi; // loaded while the device is on the bus: it has an adapter
    ASSERT_TRUE(aspi.Load());
    // The number has to be looked up before the unplug, because AdapterOf searches the current
    // volumes and would give 0 afterwards.
    uint8_t adapter = AdapterOf(kGone, false);
    ASSERT_TRUE(TheMachine().Unplug(kGone, error)) << error;
    ASSERT_TRUE(PumpUntil([&] {
        return !KeyValue(HKEY_LOCAL_MACHINE, path, "CurrentDriveLetterAssignment", value);
    }));
    Bytes inquiry(96, 0);
    // The layer loaded earlier keeps the adapter, so the command ends with 0x82, as for an adapter
    // without a device, and not with 0x81 for an unknown number.
    EXPECT_EQ(AspiExec(aspi, adapter, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96).Status(),
              0x82); // gone
}

TEST(Aspi, LayerCanReportNoAdaptersOrBeMissing) {
    ONLY_ON(Me);
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    config.aspi = "no-adapters";
    ASSERT_TRUE(machine.WriteConfig(config));
    {
        // The inner scope frees the layer before the configuration changes, so that the next load
        // is not served by the module still in memory.
        Aspi aspi;
        ASSERT_TRUE(aspi.Load());
        EXPECT_EQ(aspi.info(), 0xE800u);
    }
    config.aspi = "missing";
    ASSERT_TRUE(machine.WriteConfig(config));
    EXPECT_EQ(platform::LoadLibraryA("wnaspi32.dll"), nullptr);
    config.aspi = "present";
    config.aspiAtOnce = true; // the request completes inside the call
    ASSERT_TRUE(machine.WriteConfig(config));
    Aspi aspi;
    ASSERT_TRUE(aspi.Load());
    Bytes inquiry(96, 0);
    Srb srb;
    srb.bytes[0] = 2;
    srb.bytes[2] = AdapterOf(kBoth, false);
    // Without the 0x40 bit there is no event to post, so the request is complete when the call
    // returns. The result 1 is the final status, where a pending request would give 0.
    srb.bytes[3] = 0x08;
    simulator::PutLe32(srb.bytes + 12, 96);
    simulator::PutLe32(srb.bytes + 16, uint32_t(uintptr_t(inquiry.data())));
    srb.bytes[21] = 6;
    srb.bytes[48] = 0x12;
    srb.bytes[52] = 96;
    EXPECT_EQ(aspi.send(srb.bytes), 1u);
    EXPECT_EQ(srb.Status(), 1);
    EXPECT_EQ(inquiry[8], 'T');
    config.aspiAtOnce = false;
    ASSERT_TRUE(machine.WriteConfig(config));
}

// ---- The maker's driver request and its registry (Windows 98, 98 SE) ----

// The hardware key of the device's letter, found as the Windows 98 resolver finds it.
std::string HardwareKeyOfLetter(char letter) {
    HKEY enumKey;
    if (::RegOpenKeyExA(HKEY_DYN_DATA, "Config Manager\\Enum", 0, KEY_ALL_ACCESS, &enumKey))
        return "";
    std::string found;
    char name[256];
    for (DWORD i = 0; found.empty(); ++i) {
        // RegEnumKeyExA overwrites size with the length of the name it found, so it has to be set
        // again on each round.
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(enumKey, i, name, &size, nullptr, nullptr, nullptr, nullptr))
            break;
        std::string hk, assigned;
        if (KeyValue(enumKey, name, "HardWareKey", hk) && Has(hk, "SCSI\\") &&
            KeyValue(HKEY_LOCAL_MACHINE, "Enum\\" + hk, "CurrentDriveLetterAssignment", assigned) &&
            !assigned.empty() && assigned[0] == letter)
            found = hk;
    }
    ::RegCloseKey(enumKey);
    return found;
}

struct DriverCall {
    BOOL ok = FALSE;
    uint32_t status = 0xEEEEEEEE;
};

DriverCall DriverExec(HANDLE h, const Bytes& cdb, bool in, void* data, uint32_t length,
                      int lun = 255) {
    uint32_t request[9] = {};
    DriverCall call;
    call.status = 0;
    // 255 stands for "no logical unit given". The request is then of kind 0 and 8 words (32 bytes)
    // long; with a unit it is kind 2 and has a ninth word for it, 36 bytes.
    request[0] = lun == 255 ? 0 : 2;
    request[1] = uint32_t(uintptr_t(cdb.data()));
    request[2] = uint32_t(cdb.size());
    request[3] = uint32_t(uintptr_t(data));
    request[4] = length;
    request[5] = in ? 1 : 0;
    // The driver writes the status through this address, not into the request, so call has to stay
    // in place until DeviceIoControl returns. Like the other pointers here it is stored in 32
    // bits.
    request[6] = uint32_t(uintptr_t(&call.status));
    request[8] = uint32_t(lun);
    DWORD size = lun == 255 ? 32 : 36, returned = 0;
    call.ok =
        platform::DeviceIoControl(h, 0x220000, request, size, request, size, &returned, nullptr);
    return call;
}

// Finds the driver's device through the SymbolicName value of the USB key. Without that value it
// returns INVALID_HANDLE_VALUE, so a test can call it repeatedly until the entry is there.
HANDLE OpenDriver(const char* serial) {
    std::string symbolic;
    std::string id = "VID_3A5D&PID_0101";
    if (!KeyValue(HKEY_LOCAL_MACHINE, "Enum\\USB\\" + id + "\\" + serial, "SymbolicName", symbolic))
        return INVALID_HANDLE_VALUE;
    return platform::CreateFileA(("\\\\.\\" + symbolic).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
}

TEST(Win98, EnumerationKeysLeadToTheDriverDevice) {
    ONLY_ON(Win98);
    std::string letters = Letters(kBoth);
    ASSERT_EQ(letters.size(), 2u);
    std::string hk;
    ASSERT_TRUE(PumpUntil([&] { return !(hk = HardwareKeyOfLetter(letters[1])).empty(); }));
    // The positions are fixed: 57 characters, the 17 of the id, a backslash at 74 and the 16 of
    // the serial from 75, together 91. Code that cuts the serial out by position depends on this.
    ASSERT_EQ(hk.size(), 91u);
    EXPECT_EQ(hk.substr(0, 14), "SCSI\\DISK&VEN_");
    EXPECT_EQ(hk.substr(57, 17), "VID_3A5D&PID_0101");
    EXPECT_EQ(hk[74], '\\');
    EXPECT_EQ(hk.substr(75), kBoth);
    std::string cdKey = HardwareKeyOfLetter(letters[0]);
    // CDROM is one letter longer than DISK, yet the id still starts at 57.
    EXPECT_EQ(cdKey.substr(0, 15), "SCSI\\CDROM&VEN_");
    EXPECT_EQ(cdKey.substr(57), hk.substr(57)); // the same id and serial

    HANDLE h = OpenDriver(kBoth);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Bytes inquiry(96, 0);
    DriverCall call = DriverExec(h, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(call.status, 0u);
    EXPECT_EQ(inquiry[0], 5); // no logical unit: the first volume, the CD-ROM
    for (int lun : {0, 1}) {
        EXPECT_EQ(DriverExec(h, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96, lun).status, 0u);
        EXPECT_EQ(inquiry[0], lun == 0 ? 5 : 0) << lun;
    }
    // The device has two volumes, so unit 4 does not exist. The command ends with status 2 and
    // sense 5/25/00, as the transcript check below confirms.
    EXPECT_EQ(DriverExec(h, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96, 4).status, 2u);

    Bytes status(20, 0);
    EXPECT_EQ(DriverExec(h, VendorCdb(0x40), true, status.data(), 20).status, 0u);
    EXPECT_EQ(simulator::Le32(&status[4]), 65536u);
    Bytes sector(512, 0);
    EXPECT_EQ(DriverExec(h, {0x28, 0, 0, 0, 0, 32, 0, 0, 1, 0}, true, sector.data(), 512).status,
              0u);
    EXPECT_EQ(std::string(sector.begin() + 54, sector.begin() + 59), "FAT16");
    Bytes bad = VendorCdb(0x40);
    bad[13] = 'X';
    call = DriverExec(h, bad, true, status.data(), 20);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(call.status, 2u);

    // A request of kind 1, with length 6 in the fifth word and no buffers. The transcript shows it
    // as a command-less entry with none6.
    uint32_t ready[8] = {1, 0, 0, 0, 6, 0, 0, 0};
    DWORD returned = 0;
    EXPECT_TRUE(platform::DeviceIoControl(h, 0x220000, ready, 32, ready, 32, &returned, nullptr));

    // The driver's faults: a status word for every command, a ready request that fails.
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    // The two settings act at different levels: with driverStatus the call succeeds and reports 7
    // for the command, while driverReady makes the call itself fail. Both are put back below for
    // the other tests.
    config.driverStatus = 7;
    config.driverReady = false;
    ASSERT_TRUE(machine.WriteConfig(config));
    call = DriverExec(h, VendorCdb(0x40), true, status.data(), 20);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(call.status, 7u);
    EXPECT_FALSE(platform::DeviceIoControl(h, 0x220000, ready, 32, ready, 32, &returned, nullptr));
    config.driverStatus = 0;
    config.driverReady = true;
    ASSERT_TRUE(machine.WriteConfig(config));
    std::string t = TranscriptOf(kBoth);
    EXPECT_TRUE(Has(t, std::string("W98:") + letters[0] + " INQUIRY cdb=120000006000 in96"));
    EXPECT_TRUE(Has(t, std::string("W98:") + letters[1] + " INQUIRY"));
    EXPECT_TRUE(Has(t, "W98:lun4 INQUIRY") && Has(t, "CHECK 5/25/00"));
    EXPECT_TRUE(Has(t, std::string("W98-RDY:") + letters[0] + " op=- cdb= none6 d=- -> GOOD"));
    platform::CloseHandle(h);
}

// Returns an empty string when the file or its version resource is missing, so it can be polled
// while the file is being rewritten.
std::string ProductVersion(const std::string& file) {
    DWORD ignored = 0, size = ::GetFileVersionInfoSizeA(file.c_str(), &ignored);
    if (size == 0)
        return "";
    std::vector<char> block(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoA(file.c_str(), 0, size, block.data()) ||
        !::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length))
        return "";
    char text[64];
    // Each 32-bit word holds two numbers of 16 bits. Version 6.0.1873.1 is 0x00060000 and
    // 0x07510001, 0x0751 being 1873. fixed points into block, so the text is made before block
    // goes away.
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", fixed->dwProductVersionMS >> 16,
                  fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                  fixed->dwProductVersionLS & 0xFFFF);
    return text;
}

// Looks for the class entry by its MatchingDeviceId, since the name of the subkey is not known
// beforehand. The path returned is relative to HKEY_LOCAL_MACHINE; it is empty when there is no
// such entry.
std::string DriverClassKey(const std::string& matching) {
    const char root[] = "System\\CurrentControlSet\\Services\\Class\\USB";
    HKEY key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &key))
        return "";
    std::string found;
    char name[256];
    for (DWORD i = 0; found.empty(); ++i) {
        DWORD size = sizeof name;
        if (::RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr))
            break;
        std::string id;
        if (KeyValue(key, name, "MatchingDeviceId", id) && id == matching)
            found = std::string(root) + "\\" + name;
    }
    ::RegCloseKey(key);
    return found;
}

TEST(Win98, DriverClassEntryNamesAFileOfTheConfiguredVersion) {
    ONLY_ON(Win98);
    std::string entry;
    ASSERT_TRUE(
        PumpUntil([&] { return !(entry = DriverClassKey("USB\\VID_3A5D&PID_0101")).empty(); }));
    std::string value;
    for (const char* name : {"MatchingDeviceId", "DevLoader", "DriverDate", "DriverDesc",
                             "EnumName", "InfPath", "InfSection", "NTMPDriver", "ProviderName"})
        EXPECT_TRUE(KeyValue(HKEY_LOCAL_MACHINE, entry, name, value)) << name;
    ASSERT_TRUE(KeyValue(HKEY_LOCAL_MACHINE, entry, "NTMPDriver", value));
    char system[MAX_PATH];
    ::GetSystemDirectoryA(system, sizeof system);
    // The registry names only the file, which is looked for in the system directory.
    std::string file = std::string(system) + "\\" + value;
    EXPECT_EQ(ProductVersion(file), "6.0.1873.1");

    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    config.driverVersion = "6.0.1873.0";
    ASSERT_TRUE(machine.WriteConfig(config));
    std::string error;
    ASSERT_TRUE(machine.Plug(kGone, error)) << error; // the next change of the bus rewrites it
    EXPECT_TRUE(PumpUntil([&] { return ProductVersion(file) == "6.0.1873.0"; }));
    config.driverVersion = "6.0.1873.1";
    ASSERT_TRUE(machine.WriteConfig(config));
    // Unplugging kGone is again a change of the bus, which makes the restored version take effect.
    // The wait after it makes sure that later tests find the usual file.
    ASSERT_TRUE(machine.Unplug(kGone, error)) << error;
    EXPECT_TRUE(PumpUntil([&] { return ProductVersion(file) == "6.0.1873.1"; }));
}

TEST(Win98, KeysAndDriverGoWithTheDevice) {
    ONLY_ON(Win98);
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kGone, error)) << error;
    // The letter is kept now because Letters returns an empty string once the device is unplugged.
    char letter = Letters(kGone)[0];
    std::string hk;
    ASSERT_TRUE(PumpUntil([&] { return !(hk = HardwareKeyOfLetter(letter)).empty(); }));
    HANDLE h;
    // The handle is opened before the unplug and held across it, to see what happens to a caller
    // that still has the driver open.
    ASSERT_TRUE(PumpUntil([&] { return (h = OpenDriver(kGone)) != INVALID_HANDLE_VALUE; }));
    ASSERT_TRUE(machine.Unplug(kGone, error)) << error;
    std::string value;
    ASSERT_TRUE(PumpUntil([&] {
        return HardwareKeyOfLetter(letter).empty() &&
               !KeyValue(HKEY_LOCAL_MACHINE, std::string("Enum\\USB\\VID_3A5D&PID_0101\\") + kGone,
                         "SymbolicName", value);
    }));
    // Tests the remembered key directly. HardwareKeyOfLetter would also come back empty if just
    // its dynamic entry had gone and this key had stayed.
    EXPECT_FALSE(
        KeyValue(HKEY_LOCAL_MACHINE, "Enum\\" + hk, "CurrentDriveLetterAssignment", value));
    EXPECT_FALSE(KeyValue(HKEY_LOCAL_MACHINE, std::string("Enum\\USB\\VID_3A5D&PID_0101\\") + kGone,
                          "SymbolicName", value));
    Bytes inquiry(96, 0);
    // With the device gone the call itself fails, unlike a refused command, where ok is true and
    // the status is 2.
    EXPECT_FALSE(DriverExec(h, {0x12, 0, 0, 0, 96, 0}, true, inquiry.data(), 96).ok);
    uint32_t ready[8] = {1, 0, 0, 0, 6, 0, 0, 0};
    DWORD returned = 0;
    EXPECT_FALSE(platform::DeviceIoControl(h, 0x220000, ready, 32, ready, 32, &returned, nullptr));
    platform::CloseHandle(h);
    // The devices still attached keep their entries, though they share parent keys.
    EXPECT_TRUE(KeyValue(HKEY_LOCAL_MACHINE, std::string("Enum\\USB\\VID_3A5D&PID_0101\\") + kBoth,
                         "SymbolicName", value));
    EXPECT_FALSE(HardwareKeyOfLetter(Letters(kBoth)[0]).empty());
}

TEST(Win98, SymbolicNameCanLiveUnderTheMakersKeyOnly) {
    ONLY_ON(Win98);
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    // Set before the plug, because the entries are written when the bus changes.
    config.symbolicKey = "maker";
    ASSERT_TRUE(machine.WriteConfig(config));
    std::string error;
    ASSERT_TRUE(machine.Plug(kGone, error)) << error;
    std::string value;
    std::string maker = std::string("Software\\Tervalink\\VID_3A5D&PID_0101\\") + kGone;
    EXPECT_TRUE(
        PumpUntil([&] { return KeyValue(HKEY_LOCAL_MACHINE, maker, "SymbolicName", value); }));
    EXPECT_EQ(value, std::string("STASHDRV_") + kGone);
    // OpenDriver reads this key alone, so it would not find the device under this setting. That is
    // one reason to return to "enum" at the end.
    EXPECT_FALSE(KeyValue(HKEY_LOCAL_MACHINE, std::string("Enum\\USB\\VID_3A5D&PID_0101\\") + kGone,
                          "SymbolicName", value));
    ASSERT_TRUE(machine.Unplug(kGone, error)) << error;
    EXPECT_TRUE(
        PumpUntil([&] { return !KeyValue(HKEY_LOCAL_MACHINE, maker, "SymbolicName", value); }));
    config.symbolicKey = "enum";
    ASSERT_TRUE(machine.WriteConfig(config));
}

// ---- Every family ----

TEST(Every, CdromVolumeCarriesTheSerialFile) {
    simulator::Machine machine = TheMachine();
    std::string error;
    ASSERT_TRUE(machine.Plug(kCd, error)) << error;
    std::string root = Letters(kCd).substr(0, 1) + ":\\";
    EXPECT_EQ(platform::GetDriveTypeA(root.c_str()), UINT(DRIVE_CDROM));
    DWORD serial = 0;
    EXPECT_TRUE(platform::GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                                nullptr, 0));
    EXPECT_NE(serial, 0u);
    // The text is the 16-character serial, the 8-character maker's name and the product name
    // filled with spaces to 16, 40 characters in all. The trailing spaces are part of it.
    EXPECT_EQ(SerialFileText(root), std::string(kCd) + "TervalnkStashdrive      ");
    ASSERT_TRUE(machine.Unplug(kCd, error)) << error;

    // CD+DISK: the file is on the CD-ROM volume only, the disk is the removable volume.
    std::string both = Letters(kBoth);
    ASSERT_EQ(both.size(), 2u);
    struct VolumeCase {
        char letter;
        UINT type;
        // The expected result of access: 0 when the file can be read, -1 when it is not there.
        int serialFile;
    };
    for (VolumeCase c : {VolumeCase{both[0], UINT(DRIVE_CDROM), 0},
                         VolumeCase{both[1], UINT(DRIVE_REMOVABLE), -1}}) {
        std::string r = std::string(1, c.letter) + ":\\";
        EXPECT_EQ(platform::GetDriveTypeA(r.c_str()), c.type) << r;
        EXPECT_EQ(platform::access((r + "serial").c_str(), 4), c.serialFile) << r;
    }
}

struct PopupSearch {
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchPopup(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<PopupSearch*>(parameter);
    DWORD pid = 0;
    char text[64] = {};
    ::GetWindowThreadProcessId(window, &pid);
    ::GetWindowTextA(window, text, sizeof text);
    if (pid == ::GetCurrentProcessId() && std::strcmp(text, search->title) == 0) {
        // Returning FALSE ends the enumeration, so the first matching window is the one found.
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// This process's top-level window with the title (other test processes raise theirs).
HWND Popup(const char* title) {
    PopupSearch search = {title, nullptr};
    ::EnumWindows(MatchPopup, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Plays through the pop-ups of a device that leaves and returns. Each window is set up to answer
// to a different action, and the configuration is written before the plug.
TEST(Every, ReattachmentRaisesPopupsThatCloseAsDismissed) {
    simulator::Machine machine = TheMachine();
    simulator::MachineConfig config = machine.Config();
    config.popupUnsafe = "close";
    config.popupSettings = "no";
    config.popupWizard = "never";
    ASSERT_TRUE(machine.WriteConfig(config));
    std::string error;
    ASSERT_TRUE(machine.Plug(kLeave, error)) << error;
    UnplugAtEnd unplug(kLeave);
    simulator::BusState bus = machine.Bus();
    // Identifies the present attachment. Execute is given this number along with the request, so
    // the command is tied to this attachment of the device.
    uint64_t generation = bus.Find(kLeave)->generation;
    simulator::Request request;
    request.path = "TEST";
    request.cdb = VendorCdb(0x48);
    request.direction = simulator::Direction::Out;
    request.length = 12;
    request.dataOut.assign(12, 0);
    // Runs the command on the simulated device itself and not through a Windows access path, so
    // the test works in all families.
    ASSERT_EQ(simulator::Device(machine, kLeave).Execute(request, generation).outcome,
              simulator::Outcome::Good);

    ASSERT_TRUE(PumpUntil([&] { return Popup("Unsafe Removal of Device") != nullptr; }));
    ::PostMessageA(Popup("Unsafe Removal of Device"), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(PumpUntil([&] { return Popup("Unsafe Removal of Device") == nullptr; }));

    ASSERT_TRUE(PumpUntil([&] {
        return Popup("System Settings Change") != nullptr && Popup("Found New Hardware Wizard");
    }));
    HWND settings = Popup("System Settings Change");
    ::PostMessageA(settings, WM_SYSCOMMAND, SC_CLOSE, 0); // answered only with "&No"
    HWND wizard = Popup("Found New Hardware Wizard");
    ::PostMessageA(wizard, WM_SYSCOMMAND, SC_CLOSE, 0); // never closes
    // The ampersand marks the button's shortcut key and is part of the window text, so the search
    // has to include it.
    HWND no = ::FindWindowExA(settings, nullptr, nullptr, "&No");
    ASSERT_NE(no, nullptr);
    ::PostMessageA(no, WM_LBUTTONDBLCLK, 5, 5);
    ::PostMessageA(no, WM_LBUTTONUP, 5, 5);
    EXPECT_TRUE(PumpUntil([&] { return Popup("System Settings Change") == nullptr; }));
    // The close request leaves the wizard standing. The WM_APP message posted next is what ends
    // it, so that no window remains for later tests.
    EXPECT_TRUE(::IsWindow(wizard));
    ::PostMessageA(wizard, WM_APP, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return Popup("Found New Hardware Wizard") == nullptr; }));

    config.popupUnsafe = config.popupSettings = config.popupWizard = "off";
    ASSERT_TRUE(machine.WriteConfig(config));
}

} // namespace
