// The general settings page: its sizes from the device, what Apply stores and makes, the
// language that changes only at Apply, and the description under the pointer.
#include "src/services/LanguageStrings.h"
#include "src/dialogs/QVSettingsDesktop.h"
#include "src/dialogs/QVSettingsDevice.h"
#include "src/services/SettingsStore.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"
#include "tests/dialogs/FakeQVOp.h"
#include "tests/dialogs/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <objbase.h>

namespace {

using dialogtest::Entry;
using dialogtest::EntryIn;
using settingstest::FileExists;

constexpr LANGID kEnglishUS = 0x409;
constexpr LANGID kGerman = 0x407;
constexpr std::uint64_t kMiB = 1048576;

class SettingsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CoInitialize(nullptr);
        fakeop::Reset();
        InitLanguages(76);
        // The current language is shared by the whole process and one test applies German, so it
        // is set here and put back in TearDown.
        SetCurrentLanguage(kEnglishUS);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dialogtest::UseFreshSettings(name);
        folders_ = settingstest::UseScratchShellFolders(name);
    }
    void TearDown() override {
        SetCurrentLanguage(kEnglishUS);
        ::CoUninitialize();
    }

    // Opens the page in a host, as the settings dialog does.
    std::unique_ptr<CQVSettingsDesktop> OpenPage() {
        // The page is a child of host_. The fixture's member outlives the page, which the test
        // holds in a local variable.
        auto page = std::make_unique<CQVSettingsDesktop>(&host_);
        EXPECT_TRUE(page->Create(CQVSettingsDesktop::kTemplateId, &host_));
        return page;
    }

    void SelectLanguage(CQVSettingsDesktop& page, LANGID language) {
        HWND combo = ::GetDlgItem(page, CQVSettingsDesktop::kLanguageComboId);
        int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
        // The entry is found by the language id in its item data, so the test does not depend on
        // the order of the list. CB_SETCURSEL sends no CBN_SELCHANGE, which is why the
        // notification is sent by hand afterwards.
        for (int i = 0; i < count; ++i) {
            if (::SendMessageA(combo, CB_GETITEMDATA, i, 0) == language)
                ::SendMessageA(combo, CB_SETCURSEL, i, 0);
        }
        ::SendMessageA(page, WM_COMMAND,
                       MAKEWPARAM(CQVSettingsDesktop::kLanguageComboId, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo));
    }

    settingstest::PageHost host_;
    settingstest::ShellFolders folders_;
};

TEST_F(SettingsDesktopTest, ShowsTheDeviceSizesInTheUnitOfItsCapacity) {
    // The capacity picks the unit for both sizes: with 8 MiB in total, the secure 2 MiB reads
    // "2048 KB". There is no larger unit than MB, so 6 GiB reads "6144.00 MB".
    const struct {
        std::uint64_t total, secure;
        bool readable;
        const char *totalText, *secureText;
    } cases[] = {
        {64 * kMiB, 32 * kMiB, true, "64.00 MB", "32.00 MB"},
        {8 * kMiB, 2 * kMiB, true, "8192 KB", "2048 KB"},
        {6ull * 1024 * kMiB, 5ull * 1024 * kMiB, true, "6144.00 MB", "5120.00 MB"},
        {64 * kMiB, 32 * kMiB, false, "64.00 MB", "0.00 MB"},  // the area sizes unread
        {0, 0, true, "0 KB", "0 KB"},
    };
    for (const auto& c : cases) {
        fakeop::State().diskSize = c.total;
        fakeop::State().secureSize = c.secure;
        fakeop::State().sizesReadable = c.readable;
        // The page reads the sizes while it is created, so the fake must be set up first.
        auto page = OpenPage();
        EXPECT_EQ(ItemText(*page, CQVSettingsDesktop::kTotalSizeId), c.totalText);
        EXPECT_EQ(ItemText(*page, CQVSettingsDesktop::kSecureSizeId), c.secureText);
        // The expected fill divides by the capacity, so an empty device is checked separately and
        // must give 0.
        if (c.total != 0) {
            RECT bar{};
            ::GetWindowRect(::GetDlgItem(*page, CQVSettingsDesktop::kSizeBarId), &bar);
            int height = bar.bottom - bar.top;
            std::uint64_t secure = c.readable ? c.secure : 0;
            // The fill is in pixels of the bar's real height, and a wholly secure device fills
            // 100/112 of it. With 32 of 64 MiB and a height of 112 the result is 50. Multiplying
            // first keeps the integer division from dropping the fraction too early.
            EXPECT_EQ(page->BarFill(), static_cast<int>(secure * 100 * height / (c.total * 112)));
        } else {
            EXPECT_EQ(page->BarFill(), 0);
        }
    }
    // Each page is destroyed at the end of its round, and by then it must have given back its
    // references to the device.
    EXPECT_EQ(fakeop::State().references.load(), 0);
}

TEST_F(SettingsDesktopTest, ApplyStoresTheBoxesAndMakesOrRemovesTheShortcuts) {
    SettingsStore settings;
    // The page takes the state of its boxes from the store when it opens, so these values must be
    // written before OpenPage.
    settings.WriteInt(kSettingDesktopShortcut, 1);
    settings.WriteInt(kSettingNoLoginMessage, 1);
    std::string desktopLink = folders_.desktop + "\\Tessary.lnk";
    std::string quickLaunchLink = folders_.quickLaunch + "\\Tessary.lnk";
    // An empty file is enough to stand for an existing shortcut. Its handle is opened without
    // sharing and must be closed, or Apply could not delete the file.
    HANDLE existing = ::CreateFileA(desktopLink.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    0, nullptr);
    ::CloseHandle(existing);

    auto page = OpenPage();
    auto checked = [&](int id) {
        return ::SendMessageA(::GetDlgItem(*page, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    EXPECT_TRUE(checked(CQVSettingsDesktop::kDesktopCheckId));
    EXPECT_TRUE(checked(CQVSettingsDesktop::kNoLoginConfirmationCheckId));
    EXPECT_FALSE(checked(CQVSettingsDesktop::kQuickLaunchCheckId));
    EXPECT_FALSE(checked(CQVSettingsDesktop::kNoLogoutConfirmationCheckId));

    // BM_SETCHECK does not notify the parent, so Apply has to read the boxes themselves to see
    // these changes.
    auto set = [&](int id, bool on) {
        ::SendMessageA(::GetDlgItem(*page, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    };
    set(CQVSettingsDesktop::kDesktopCheckId, false);
    set(CQVSettingsDesktop::kQuickLaunchCheckId, true);
    set(CQVSettingsDesktop::kNoLogoutConfirmationCheckId, true);
    page->Apply();

    EXPECT_EQ(settings.ReadInt(kSettingDesktopShortcut), 0);
    EXPECT_EQ(settings.ReadInt(kSettingQuickLaunchShortcut), 1);
    EXPECT_EQ(settings.ReadInt(kSettingNoLogoutConfirmation), 1);
    // A box that was not touched keeps its stored value through Apply.
    EXPECT_EQ(settings.ReadInt(kSettingNoLoginMessage), 1);
    EXPECT_FALSE(FileExists(desktopLink));
    EXPECT_TRUE(FileExists(quickLaunchLink));

    set(CQVSettingsDesktop::kQuickLaunchCheckId, false);
    set(CQVSettingsDesktop::kDesktopCheckId, true);
    // A second Apply on the same page must reverse both shortcuts, so the page cannot rely on the
    // state it had when it opened.
    page->Apply();
    EXPECT_TRUE(FileExists(desktopLink));
    EXPECT_FALSE(FileExists(quickLaunchLink));
}

TEST_F(SettingsDesktopTest, TheLanguageChangesOnlyTheSampleUntilApply) {
    auto page = OpenPage();
    EXPECT_EQ(ItemText(*page, CQVSettingsDesktop::kSampleId), EntryIn(33, kEnglishUS));
    SelectLanguage(*page, kGerman);
    EXPECT_EQ(ItemText(*page, CQVSettingsDesktop::kSampleId), EntryIn(33, kGerman));
    // The selection changes neither the current language nor the stored one. The 0 in the store
    // means that no language has been saved yet.
    EXPECT_EQ(GetCurrentLanguage(), kEnglishUS);
    EXPECT_EQ(SettingsStore().ReadInt(kSettingLanguage), 0);

    page->Apply();
    EXPECT_EQ(GetCurrentLanguage(), kGerman);
    EXPECT_EQ(SettingsStore().ReadInt(kSettingLanguage), kGerman);
}

TEST_F(SettingsDesktopTest, ThePointerShowsTheDescriptionOfTheControlUnderIt) {
    auto page = OpenPage();
    // Control 1089 has no description and comes last, right after one that has, so the case also
    // proves that the old text is cleared.
    const struct {
        int control;
        UINT text;
    } cases[] = {{1059, 68}, {1060, 69}, {1084, 70}, {1022, 72}, {1065, 71}, {1089, 0}};
    for (const auto& c : cases) {
        // WM_MOUSEMOVE carries client coordinates of the page. The message is sent directly, so
        // the real pointer does not matter.
        POINT point = settingstest::CentreOf(*page, c.control);
        ::SendMessageA(*page, WM_MOUSEMOVE, 0, MAKELPARAM(point.x, point.y));
        EXPECT_EQ(ItemText(*page, CQVSettingsDesktop::kDescriptionId),
                  c.text ? Entry(c.text) : std::string())
            << c.control;
    }
}

} // namespace

namespace {

// The subtitles keep their face but take the default character set, so that the texts of
// the Chinese and Japanese tables show their characters.
TEST(SettingsPages, SubtitlesFindTheCharactersOfEveryLanguage) {
    fakeop::Reset();
    settingstest::PageHost host;
    CQVSettingsDesktop general(&host);
    CQVSettingsDevice device(&host);
    ASSERT_TRUE(general.Create(CQVSettingsDesktop::kTemplateId, &host));
    ASSERT_TRUE(device.Create(CQVSettingsDevice::kTemplateId, &host));
    for (auto [page, id] : {std::pair<HWND, int>{general, 1094}, {device, 1093}}) {
        // FromHandlePermanent returns only an object already attached to the control, so a
        // subtitle that the page has not bound gives null. The assertion below has to stop the
        // test before the pointer is used.
        auto* subtitle = static_cast<CTextLabel*>(CWnd::FromHandlePermanent(::GetDlgItem(page, id)));
        ASSERT_NE(subtitle, nullptr);
        EXPECT_STREQ(subtitle->FontDescription().lfFaceName, "Arial");
        EXPECT_EQ(subtitle->FontDescription().lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(subtitle->FontDescription().lfWeight, FW_BOLD);
    }
}

} // namespace
