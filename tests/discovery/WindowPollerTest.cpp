// The Windows poller's window: the messages it is sent and what it queues for them.
#include "platform/Device.h"
#include "source/access/OSPlatform.h"
#include "source/devices/DevicePollWinHID.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <dbt.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit 0 stands for A, so 'F' gives 1 << 5 = 32 and 'G' gives 64. Only capitals fit: 'a' would
// shift by 32, past the width of the type.
constexpr std::uint32_t Letter(char letter) {
    return 1u << (letter - 'A');
}

// A poller whose window lives on the test's thread, with nothing queued by its start.
class WindowOnThisThread {
public:
    WindowOnThisThread() {
        m_poller.start();
        // Whatever the start queued is dropped, so that QueuedCount later counts only what the
        // test's own messages caused.
        m_poller.ClearEvents();
    }
    ~WindowOnThisThread() {
        m_poller.ClearEvents();
        m_poller.stop();
    }
    CDevicePollWinHID& Poller() { return m_poller; }

    // SendMessageA to a window of the calling thread runs its window procedure directly. The
    // handling is therefore over on return, no message loop is needed, and the structure can live
    // on the stack.
    void SendVolume(WPARAM event, std::uint32_t mask) {
        DEV_BROADCAST_VOLUME volume = {};
        volume.dbcv_size = sizeof volume;
        volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
        volume.dbcv_unitmask = mask;
        ::SendMessageA(m_poller.Window(), WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
    }
    void SendResume() { ::SendMessageA(m_poller.Window(), WM_POWERBROADCAST, 7, 0); }

private:
    CDevicePollWinHID m_poller;
};

// The removable and CD-ROM drives from C: on, as the seam shows them now.
std::size_t RemovableDrives() {
    char roots[128] = {};
    DWORD length = platform::GetLogicalDriveStringsA(sizeof roots, roots);
    std::size_t count = 0;
    // The roots stand one after the other, each with its own terminator, and an empty string ends
    // the list. Stepping by the length plus one reaches the next root; a length of 0, a failed
    // call, skips the loop.
    for (const char* root = roots; length > 0 && *root; root += std::strlen(root) + 1) {
        UINT type = platform::GetDriveTypeA(root);
        // Clearing bit 0x20 makes the letter a capital ('e', 0x65, becomes 'E', 0x45), so A: and
        // B: are left out in either case.
        if ((root[0] & ~0x20) >= 'C' && (type == DRIVE_REMOVABLE || type == DRIVE_CDROM))
            ++count;
    }
    return count;
}

TEST(WindowPoller, DeviceChangeMessages) {
    struct Case {
        const char* name;
        WPARAM event;
        std::uint32_t mask;
        std::size_t queued;
        std::vector<std::string> lines; // in this order
        std::vector<std::string> absent;
    };
    // F and G together give 32 + 64 = 96, and G is logged before F. 0x4000000 is bit 26, one past
    // Z, and its presence keeps even the valid F from being queued.
    const Case cases[] = {
        {"two letters arrive, the higher first", DBT_DEVICEARRIVAL, Letter('F') | Letter('G'), 2,
         {"Volume arrival - 96", "deviceArrivel - 64 arrived", "deviceArrivel - 32 arrived"},
         {}},
        {"a mask above Z is ignored whole", DBT_DEVICEARRIVAL, 0x4000000u | Letter('F'), 0,
         {},
         {"Volume arrival", "arrived"}},
        {"a letter that lost its drive leaves", DBT_DEVICEREMOVECOMPLETE, Letter('Y'), 1,
         {"Volume removal - 16777216", "deviceRemoval - 16777216 removed"},
         {}},
        {"a letter that still has a drive stays", DBT_DEVICEREMOVECOMPLETE, Letter('C'), 0,
         {"Volume removal - 4"},
         {"removed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOnThisThread window;
        ASSERT_NE(window.Poller().Window(), nullptr);
        // Created after the poller has started, so the texts looked for come from the message sent
        // next.
        testsupport::LogCapture log;
        window.SendVolume(c.event, c.mask);
        EXPECT_EQ(window.Poller().QueuedCount(), c.queued);
        std::string text = log.Text();
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            // Each search begins behind the previous match, which checks the order as well as the
            // presence. A missing line leaves the position alone, so the lines after it are still
            // checked.
            std::size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << line;
            if (found != std::string::npos)
                at = found + line.size();
        }
        for (const std::string& line : c.absent)
            EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
}

// After a resume every removable and CD-ROM drive is queued again.
TEST(WindowPoller, AResumeScansTheDrivesAgain) {
    WindowOnThisThread window;
    std::size_t drives = RemovableDrives();
    testsupport::LogCapture log;
    window.SendResume();
    // On a machine without such drives the expected count is 0, and only this line shows that the
    // resume was handled.
    EXPECT_TRUE(log.Contains("System is back from suspend - handle connected devices"));
    EXPECT_EQ(window.Poller().QueuedCount(), drives);
}

// HID interfaces are announced on the NT family only.
TEST(WindowPoller, HidNotificationsOnTheNTFamilyOnly) {
    WindowOnThisThread window;
    // Compares the two answers instead of expecting true, so the test holds on either Windows
    // family.
    EXPECT_EQ(window.Poller().ReceivesHidNotifications(), COSPlatform::Instance()->IsNTFamily());
}

} // namespace
