// The dialog templates in the program's resources: each one's controls and close box.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct ParsedTemplate {
    DWORD style = 0;
    std::vector<int> ids;
};

// Skips a name-or-ordinal field of an extended template.
const WORD* SkipNameOrOrdinal(const WORD* p) {
    // 0xFFFF announces an ordinal in the one word that follows, two words in all. Anything else is
    // a UTF-16 string with its terminator, so an absent name, a single zero word, moves p on by
    // one.
    if (*p == 0xFFFF) return p + 2;
    while (*p) ++p;
    return p + 1;
}

// Rounds up the offset from the start of the template, not the address: offset 26 becomes 28, and
// 28 stays 28.
const WORD* AlignToDword(const WORD* p, const BYTE* base) {
    size_t offset = reinterpret_cast<const BYTE*>(p) - base;
    return reinterpret_cast<const WORD*>(base + ((offset + 3) & ~size_t(3)));
}

// Walks the template field by field, since its strings make every later position variable. Control
// ids are appended to out, so the caller has to pass a fresh one. False means the resource is
// missing, is not an extended template or runs past its size.
bool Parse(int id, ParsedTemplate& out) {
    HRSRC found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
    if (!found) return false;
    const BYTE* base = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, found)));
    const DWORD size = ::SizeofResource(nullptr, found);
    const WORD* w = reinterpret_cast<const WORD*>(base);
    if (size < 26 || w[0] != 1 || w[1] != 0xFFFF) return false; // extended templates only
    // The fixed header is 26 bytes long, with the style at byte 12 and the number of controls in
    // word 8, at byte 16.
    std::memcpy(&out.style, base + 12, 4);
    WORD count = w[8];
    const WORD* p = reinterpret_cast<const WORD*>(base + 26);
    p = SkipNameOrOrdinal(p); // menu
    p = SkipNameOrOrdinal(p); // class
    p = SkipNameOrOrdinal(p); // caption
    // Only with this style do font fields follow: three words for size, weight, and italic with
    // character set, then the typeface name.
    if (out.style & DS_SETFONT) p = SkipNameOrOrdinal(p + 3);
    for (WORD i = 0; i < count; ++i) {
        p = AlignToDword(p, base);
        const BYTE* item = reinterpret_cast<const BYTE*>(p);
        // A control's fixed part takes 24 bytes, its id being the last four. The check comes
        // before the read so that a wrong count cannot lead past the resource.
        if (item + 24 > base + size) return false;
        DWORD controlId;
        std::memcpy(&controlId, item + 20, 4);
        out.ids.push_back(static_cast<int>(controlId));
        // Skips the control's window class and its text, either of which may be an ordinal.
        p = SkipNameOrOrdinal(SkipNameOrOrdinal(reinterpret_cast<const WORD*>(item + 24)));
        WORD extra = *p;
        // The count covers only the creation data in bytes, so the count word itself is skipped as
        // well.
        p = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p + 1) + extra);
    }
    return reinterpret_cast<const BYTE*>(p) <= base + size;
}

// The controls have to be listed in ascending order, because the test sorts the parsed ids before
// comparing. An id used twice in a dialog would have to appear twice.
struct Expected {
    int id;
    bool closeBox;
    std::vector<int> controls;
};

const Expected kTemplates[] = {
    {137, false, {}},
    {138, true, {1, 2, 1002, 1003, 1004, 1091}},
    {142, false, {1004}},
    {147, false, {1012, 1072}},
    {153, false, {1014, 1015, 1016, 1022, 1041, 1042, 1045, 1053, 1054, 1059, 1060, 1065, 1068,
                  1069, 1084, 1089, 1094, 1095, 1097}},
    {156, true, {1, 2, 1066, 1076, 1077}},
    {164, false, {1004, 1018, 1019, 1022, 1041, 1042, 1043, 1053, 1054, 1055, 1056, 1064, 1073,
                  1074, 1075, 1083, 1090, 1093}},
    {165, false, {1, 2, 1044, 1045, 1080}},
    {167, true, {1, 1076, 1077, 1078}},
    {170, false, {1, 2, 1086}},
    {171, false, {1, 1076, 1077, 1095, 1096, 1097}},
    {261, true, {1, 2, 1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111}},
};

TEST(DialogTemplates, ControlsAndCloseBox) {
    for (const Expected& expected : kTemplates) {
        SCOPED_TRACE(expected.id);
        ParsedTemplate parsed;
        ASSERT_TRUE(Parse(expected.id, parsed));
        std::sort(parsed.ids.begin(), parsed.ids.end());
        EXPECT_EQ(parsed.ids, expected.controls);
        // WS_SYSMENU is the style that gives a captioned window its close box.
        EXPECT_EQ((parsed.style & WS_SYSMENU) != 0, expected.closeBox);
    }
}

// Pages and the hint panel live inside another dialog; the others are top-level windows.
// The settings pages cover the settings dialog and leave its buttons above them visible.
TEST(DialogTemplates, PagesAreChildren) {
    for (const Expected& expected : kTemplates) {
        SCOPED_TRACE(expected.id);
        ParsedTemplate parsed;
        ASSERT_TRUE(Parse(expected.id, parsed));
        bool settingsPage = expected.id == 153 || expected.id == 164;
        // Template 142 is a child window too, but unlike the two pages it must not have
        // WS_CLIPSIBLINGS.
        EXPECT_EQ((parsed.style & WS_CHILD) != 0, settingsPage || expected.id == 142);
        EXPECT_EQ((parsed.style & WS_CLIPSIBLINGS) != 0, settingsPage);
    }
}

} // namespace
