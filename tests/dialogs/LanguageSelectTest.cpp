// The language selection dialog: which languages it offers and preselects, the sample as the
// selection changes, what OK stores, and that nothing but OK ends it.
#include "src/services/LanguageStrings.h"
#include "src/services/SettingsStore.h"
#include "src/dialogs/TYLanguageSelect.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/dialogs/DialogTestSupport.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace {

using dialogtest::Entry;
using dialogtest::EntryIn;

constexpr LANGID kEnglishUS = 0x409;
constexpr LANGID kGerman = 0x407;
constexpr LANGID kFrench = 0x40C;

// A snapshot taken while the dialog is open, since its controls are gone once DoModal returns.
struct ComboState {
    LANGID selected = 0;
    std::string sample;
    bool hasEnglish = false;
    // Starts true because the loop can only clear it; an empty list leaves it true, so the test
    // also checks the count.
    bool namesMatchData = true;
    int count = 0;
};

ComboState ReadCombo(HWND dialog) {
    ComboState state;
    HWND combo = ::GetDlgItem(dialog, CTYLanguageSelect::kComboId);
    state.count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < state.count; ++i) {
        // The item data carries the language; the list text is just its name.
        auto language = static_cast<LANGID>(::SendMessageA(combo, CB_GETITEMDATA, i, 0));
        char name[256] = {};
        ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
        state.hasEnglish |= language == kEnglishUS;
        // Each entry must show text 76 from the table of its own language, whatever language is
        // current.
        state.namesMatchData &= EntryIn(76, language) == name;
    }
    int selected = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 without a selection; selected then stays 0, which matches no expected
    // language.
    if (selected >= 0)
        state.selected = static_cast<LANGID>(::SendMessageA(combo, CB_GETITEMDATA, selected, 0));
    state.sample = ItemText(dialog, CTYLanguageSelect::kSampleId);
    return state;
}

// CB_SETCURSEL does not notify the parent, so the selection change is sent by hand, as a choice by
// mouse or key would cause it. It is sent even when the language is not in the list.
void Select(HWND dialog, LANGID language) {
    HWND combo = ::GetDlgItem(dialog, CTYLanguageSelect::kComboId);
    int count = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (::SendMessageA(combo, CB_GETITEMDATA, i, 0) == language)
            ::SendMessageA(combo, CB_SETCURSEL, i, 0);
    }
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(CTYLanguageSelect::kComboId, CBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(combo));
}

class LanguageSelectTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitLanguages(76);
        SetCurrentLanguage(kEnglishUS);
        // The folder is named after the test, so a language stored by one test is not preselected
        // in another.
        dialogtest::UseFreshSettings(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The current language outlasts the dialog, and later tests look up their window titles in it.
    void TearDown() override { SetCurrentLanguage(kEnglishUS); }
};

// Each row stores a language and reads the dialog before pressing OK. In the second row 0x10000 |
// 0x40C is 0x1040C, whose low 16 bits are 0x40C, French; the last two rows have no table and fall
// back to English.
TEST_F(LanguageSelectTest, PreselectsTheStoredLanguageOrEnglish) {
    const struct {
        long stored;
        LANGID expected;
    } cases[] = {{kGerman, kGerman},
                 {0x10000 | kFrench, kFrench},  // read as a 16-bit LANGID
                 {0x419, kEnglishUS},           // Russian: no table
                 {0x7FFF, kEnglishUS}};
    for (const auto& c : cases) {
        SettingsStore().WriteInt(kSettingLanguage, c.stored);
        // The row before left its own language current; each row starts from English.
        SetCurrentLanguage(kEnglishUS);
        ComboState seen;
        CTYLanguageSelect dialog(nullptr);
        DialogDriver driver;
        driver.OnWindow(Entry(43), [&](HWND window) {
            seen = ReadCombo(window);
            ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK) << c.stored;
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(seen.selected, c.expected) << c.stored;
        EXPECT_EQ(seen.sample, EntryIn(33, c.expected)) << c.stored;
        EXPECT_TRUE(seen.hasEnglish);
        EXPECT_TRUE(seen.namesMatchData);
        EXPECT_GE(seen.count, 1);
        // OK alone, without a change of selection, must make the preselected language the current
        // one.
        EXPECT_EQ(GetCurrentLanguage(), c.expected);
    }
    // If the two samples were equal, the sample checks above could not tell German from English.
    EXPECT_NE(EntryIn(33, kGerman), EntryIn(33, kEnglishUS));
}

// The second round clears the box that the first one ticked, so a stored 1 must be overwritten
// with 0. The number serves both as the box's state and as the expected setting.
TEST_F(LanguageSelectTest, SelectionChangesTheLanguageAtOnceAndOkStoresItWithTheCheckBox) {
    for (int check : {1, 0}) {
        ComboState afterSelect;
        LANGID currentAfterSelect = 0;
        CTYLanguageSelect dialog(nullptr);
        DialogDriver driver;
        driver.OnWindow(Entry(43), [&](HWND window) {
            Select(window, kFrench);
            // Select sends its notification, so the handler has finished and the sample can be
            // read at once.
            afterSelect = ReadCombo(window);
            // Read before OK is pressed, to show that the choice alone changes the language.
            currentAfterSelect = GetCurrentLanguage();
            ::SendMessageA(::GetDlgItem(window, CTYLanguageSelect::kCheckId), BM_SETCHECK,
                           check ? BST_CHECKED : BST_UNCHECKED, 0);
            ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
        EXPECT_EQ(afterSelect.sample, EntryIn(33, kFrench));
        EXPECT_EQ(currentAfterSelect, kFrench);
        // A new store object, so the values are read through the settings and not taken from the
        // dialog.
        SettingsStore settings;
        EXPECT_EQ(settings.ReadInt(kSettingNoLanguageDialog), check);
        EXPECT_EQ(settings.ReadInt(kSettingLanguage), kFrench);
        // The next round looks up the dialog's title in the current language again.
        SetCurrentLanguage(kEnglishUS);
    }
}

// Tries Escape, the close box, WM_CLOSE and IDCANCEL in turn, then needs a later step to find the
// dialog still there and press OK.
TEST_F(LanguageSelectTest, OnlyOkEndsTheDialog) {
    bool stillOpen = false;
    CTYLanguageSelect dialog(nullptr);
    DialogDriver driver;
    driver.OnWindow(Entry(43), [](HWND window) {
              // Escape goes to the focused control so that it passes through the dialog's own key
              // handling.
              HWND focus = ::GetFocus();
              ::PostMessageA(focus ? focus : window, WM_KEYDOWN, VK_ESCAPE, 0);
              ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
              ::SendMessageA(window, WM_CLOSE, 0, 0);
              ::SendMessageA(window, WM_COMMAND, IDCANCEL, 0);
          })
        .Then([] { return true; })
        .OnWindow(Entry(43), [&](HWND window) {
            // Had an earlier message closed the dialog, DoModal would have returned before this
            // step and the flag would still be false.
            stillOpen = true;
            ClickItem(window, IDOK);
        });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_FALSE(driver.Failed()) << driver.FailedStep();
    EXPECT_TRUE(stillOpen);
}

} // namespace
