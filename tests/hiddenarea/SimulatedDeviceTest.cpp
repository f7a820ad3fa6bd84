/*
 * Runs the hidden area against a simulated device plugged into a simulated machine, so page
 * commands pass through the real access path. Pages are loaded into the device or read from it
 * directly, while the Area under test is built from the device's descriptor. The tests compare the
 * Area's answers with the device's transcript, its raw pages and a text dump of them. The last one
 * also cuts the power during a write and plugs the device in again.
 */
#include "simulator/HiddenFixtures.h"
#include "simulator/Registry.h"
#include "source/access/OSPlatform.h"
#include "tests/hiddenarea/AreaFixture.h"
#include "tests/session/SessionFixture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace hatest {
namespace {

using sessiontest::PluggedDevice;

// A device of 31 pages, plugged, with the registry entries Windows 98 resolves its path by.
class HiddenDevice : public PluggedDevice {
public:
    // The base class is constructed first, so the registry is synchronised after the device has
    // been plugged.
    explicit HiddenDevice(const char* prefix)
        : PluggedDevice(sessiontest::SessionDevice(sessiontest::NewSerial(prefix), "3.00", 0)) {
        simulator::SyncRegistry(simulator::Machine(sessiontest::MachineFolder()));
    }
};

// Joins the pages into the flat form LoadHiddenPages takes: page p starts at byte p * 512. Pages()
// does the reverse.
std::vector<uint8_t> Image(const simulator::HiddenPages& pages) {
    std::vector<uint8_t> image;
    for (const simulator::HiddenPage& page : pages)
        image.insert(image.end(), page.begin(), page.end());
    return image;
}

// Fetches the pages from the device without going through an Area, so the checks do not rest on
// the code they test. A failed read is reported by EXPECT, because ASSERT cannot be used in a
// function that returns a value.
simulator::HiddenPages Pages(PluggedDevice& device) {
    std::vector<uint8_t> image;
    EXPECT_TRUE(device.Device().ReadHiddenPages(image));
    simulator::HiddenPages pages(image.size() / 512);
    for (size_t p = 0; p < pages.size(); ++p)
        std::copy_n(image.begin() + p * 512, 512, pages[p].begin());
    return pages;
}

TEST(HiddenAreaOnTheDevice, Version1FixtureIsConvertedThroughTheSeam) {
    HiddenDevice device("HIDDEN");
    ASSERT_TRUE(device.Ready());
    simulator::HiddenPages pages;
    ASSERT_TRUE(simulator::HiddenFixture("v1", 31, device.Serial(), pages));
    // The old pages must be in the device before the Area is used, or it would not meet the
    // version 1 layout.
    ASSERT_TRUE(device.Device().LoadHiddenPages(Image(pages)));
    Area area(device.Descriptor());
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "my old hint");
    EXPECT_EQ(area.text("app", "later"), "later value");
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "changed"), 0);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "changed");
    // The page commands went by the path of the system played.
    const bool win9x = COSPlatform::Instance()->GetType() <= COSPlatform::kWindowsMe;
    const std::string path = std::string(win9x ? " W98:" : " SPT-");
    const std::string transcript = device.Device().Transcript();
    EXPECT_NE(transcript.find(path), std::string::npos) << transcript;
    // Looking for the other path's mark as well shows that the commands did not mix the two.
    EXPECT_EQ(transcript.find(win9x ? " SPT-" : " W98:"), std::string::npos) << transcript;
    const std::string dump = simulator::DumpHiddenPages(Pages(device));
    EXPECT_NE(dump.find("header version 2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("changed"), std::string::npos) << dump;
}

TEST(HiddenAreaOnTheDevice, ProtectedRecordComesBackDecipheredByTheDevice) {
    HiddenDevice device("HIDPRO");
    ASSERT_TRUE(device.Ready());
    Area area(device.Descriptor());
    ASSERT_EQ(area.setText(kHintSection, kHintEntry, "beside the record"), 0);
    CHAProtectedRecord record;
    // The bytes run 1, 8, 15 and so on without a repeat in 60, so a displaced or swapped byte
    // changes the comparison.
    for (int i = 0; i < 60; ++i)
        record.data[i] = static_cast<unsigned char>(i * 7 + 1);
    record.value = 0xBEEF;
    record.byte = 0x5A;
    ASSERT_EQ(area.setProtected(0xABCD1234u, record), 0);
    const auto back = area.protectedRecord(0xABCD1234u);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::memcmp(back->data, record.data, 60), 0);
    EXPECT_EQ(back->value, 0xBEEF);
    EXPECT_EQ(back->byte, 0x5A);
    EXPECT_EQ(area.protectedRecord(0x1111u), std::nullopt);
    EXPECT_EQ(area.text(kHintSection, kHintEntry), "beside the record");
    // The page the index names does not hold the record in the clear.
    const simulator::HiddenPages pages = Pages(device);
    // The first index entry starts at byte 12 with the page number, low byte first.
    const unsigned page = pages[0][12] | pages[0][13] << 8;
    ASSERT_EQ(pages[0][10], 1);
    // These two checks stop the test before a missing entry or a page number past the end is used
    // as a subscript.
    ASSERT_LT(page, pages.size());
    EXPECT_NE(std::memcmp(pages[page].data() + 4, record.data, 16), 0);
    // The dump names the record's page and walks the chain past it to the area's end.
    const std::string dump = simulator::DumpHiddenPages(pages);
    // The dump writes the key in lower-case hexadecimal without a prefix and the page in decimal.
    EXPECT_NE(dump.find("protected record key abcd1234 in page " + std::to_string(page)),
              std::string::npos) << dump;
    EXPECT_EQ(dump.find("chain ends"), std::string::npos) << dump;
    EXPECT_NE(dump.find("beside the record"), std::string::npos) << dump;
}

TEST(HiddenAreaOnTheDevice, PowerCutInAPageWriteKeepsTheOldHint) {
    for (const char* rule : {"kind=powercut v=0x130 count=0", "kind=powercut v=0x130 count=0 lands=1"}) {
        SCOPED_TRACE(rule);
        HiddenDevice device("HIDCUT");
        ASSERT_TRUE(device.Ready());
        simulator::HiddenPages pages;
        ASSERT_TRUE(simulator::HiddenFixture("v2-hint", 31, device.Serial(), pages));
        ASSERT_TRUE(device.Device().LoadHiddenPages(Image(pages)));
        // The fault is added once the fixture is in place, so it strikes a page write (0x130) made
        // by the Area. The new hint has 30 characters against the fixture's 12, so it cannot
        // simply overwrite the old value where it lies.
        device.AddFault(rule);
        Area area(device.Descriptor());
        EXPECT_NE(area.setText(kHintSection, kHintEntry, "a much longer hint than before"), 0);
        // Gone until plugged again.
        EXPECT_EQ(area.text(kHintSection, kHintEntry), std::nullopt);
        std::string error;
        // This opens the same machine folder the device was plugged into, which lets the device
        // return under its serial.
        simulator::Machine machine(sessiontest::MachineFolder());
        ASSERT_TRUE(machine.Plug(device.Serial(), error)) << error;
        // While the system announces the removal and the return, the volume is out of reach.
        std::optional<std::string> hint;
        // The condition stores each attempt in hint, so the value that ends the wait is the one
        // checked below. If the wait runs out, hint is empty and equals neither text.
        PumpUntil([&] { return (hint = area.text(kHintSection, kHintEntry)).has_value(); },
                  30000);
        // Either complete hint is accepted, since the cut may fall before or after the change
        // takes effect; a mixture or a lost hint fails.
        EXPECT_TRUE(hint == "fixture hint" || hint == "a much longer hint than before")
            << hint.value_or("(none)");
    }
}

} // namespace
} // namespace hatest
