/*
 * Enumerates a window's descendants and returns a line for each text that does not fit its control
 * or does not stand out from its ground. TextOverflows passes a Search through the callback
 * parameter; CheckControl gets the font, format and room from DrawingOf, measures the text with
 * DrawText and compares the sizes. For labels it also reads pixels back from the screen, so the
 * window must be on display and uncovered at that moment. One control can yield two lines, one for
 * contrast and one for size.
 */
#include "tests/screens/TextFit.h"

#include "src/toolkit/SkinButton.h"
#include "src/toolkit/TextLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// How a control draws its text: the font, the DrawText format and the room it has.
struct Drawing {
    // Null when the control reports no font; CheckControl then measures with the stock GUI font.
    HFONT font = nullptr;
    // True when DrawingOf created the font, which CheckControl must then delete. A font got
    // through WM_GETFONT is only borrowed and must not be deleted.
    bool ownFont = false;
    UINT format = DT_SINGLELINE;
    RECT room{};
};

std::string ClassOf(HWND control) {
    char name[64] = {};
    ::GetClassNameA(control, name, sizeof name);
    return name;
}

// False means that the text is not checked, as for group boxes and for classes other than Static
// and Button.
bool DrawingOf(HWND control, const std::string& text, Drawing& drawing) {
    ::GetClientRect(control, &drawing.room);
    // If this is null, both casts below give null too, and the window class alone decides.
    CWnd* object = CWnd::FromHandlePermanent(control);
    if (auto* label = dynamic_cast<CTextLabel*>(object)) {
        drawing.font = ::CreateFontIndirectA(&label->FontDescription());
        drawing.ownFont = true;
        drawing.format = CTextLabel::TextFormat(label->GetStyle(), text.c_str());
        return true;
    }
    drawing.font = reinterpret_cast<HFONT>(::SendMessageA(control, WM_GETFONT, 0, 0));
    if (ClassOf(control) == "Static") {
        drawing.format = CTextLabel::TextFormat(static_cast<DWORD>(::GetWindowLongA(control, GWL_STYLE)),
                                                text.c_str());
        return true;
    }
    if (ClassOf(control) != "Button")
        return false;
    LONG style = ::GetWindowLongA(control, GWL_STYLE);
    LONG type = style & BS_TYPEMASK;
    if (type == BS_GROUPBOX)
        return false;
    bool box = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
               type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
    // A box drawn by the system loses room to its mark: with a mark 15 pixels wide, the text
    // starts 19 pixels in. A CSkinButton keeps the whole width.
    if (box && !dynamic_cast<CSkinButton*>(object))
        drawing.room.left += ::GetSystemMetrics(SM_CXMENUCHECK) + 4;
    drawing.format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
    return true;
}

struct Search {
    std::vector<std::string>* overflows;
};

// Relative luminance as WCAG defines it, from 0 for black to 1 for white; each channel is made
// linear before it is weighted.
double Luminance(COLORREF colour) {
    auto channel = [](BYTE value) {
        double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(GetRValue(colour)) + 0.7152 * channel(GetGValue(colour)) +
           0.0722 * channel(GetBValue(colour));
}

double Contrast(COLORREF a, COLORREF b) {
    double la = Luminance(a);
    double lb = Luminance(b);
    // The order of the arguments does not matter. Black and white give (1 + 0.05) / (0 + 0.05) =
    // 21, the highest value; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a control's text with what lies behind it, from what the screen shows:
// the commonest colour is the ground, the colour farthest from it the text.
double TextContrast(HWND control) {
    RECT rect{};
    ::GetWindowRect(control, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Without pixels the map below would stay empty and have no commonest colour; 21 lets such a
    // control pass.
    if (width <= 0 || height <= 0)
        return 21;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    std::map<COLORREF, int> counts;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            ++counts[::GetPixel(memory, x, y)];
    }
    ::SelectObject(memory, previous);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    COLORREF ground = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
    // An area of a single colour keeps this 1, so a text that cannot be seen at all is reported.
    double best = 1;
    for (const auto& [colour, count] : counts)
        best = std::max(best, Contrast(colour, ground));
    return best;
}

// Returns TRUE on every path, because FALSE would end the enumeration and leave the later controls
// unchecked.
BOOL CALLBACK CheckControl(HWND control, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!::IsWindowVisible(control))
        return TRUE;
    // Holds 1023 characters and the terminator; the 1400-byte lines below have room for that text
    // and the numbers.
    char buffer[1024] = {};
    ::GetWindowTextA(control, buffer, sizeof buffer);
    std::string text = buffer;
    // Padding spaces of a caption take no room a person sees.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    Drawing drawing;
    if (text.empty() || !DrawingOf(control, text, drawing))
        return TRUE;
    HDC dc = ::GetDC(control);
    HGDIOBJ previous = ::SelectObject(dc, drawing.font ? drawing.font : ::GetStockObject(DEFAULT_GUI_FONT));
    // The width of the room is kept because DT_CALCRECT with DT_WORDBREAK wraps at it and extends
    // the bottom. Two lines of 16 pixels in a room 20 high give 32 and fail on height; a single
    // line grows to the right instead.
    RECT needed = drawing.room;
    needed.bottom = needed.top;
    ::DrawTextA(dc, text.c_str(), -1, &needed, (drawing.format & ~DT_VCENTER) | DT_CALCRECT);
    ::SelectObject(dc, previous);
    ::ReleaseDC(control, dc);
    if (drawing.ownFont)
        ::DeleteObject(drawing.font);
    int roomWidth = drawing.room.right - drawing.room.left;
    int roomHeight = drawing.room.bottom - drawing.room.top;
    int width = needed.right - needed.left;
    int height = needed.bottom - needed.top;
    // Labels and check boxes drawn on the dialog's picture must stand out from it.
    constexpr double kLeastContrast = 4.5;
    bool onPicture = dynamic_cast<CTextLabel*>(CWnd::FromHandlePermanent(control)) != nullptr ||
                     ClassOf(control) == "Static";
    // Buttons are not measured for contrast; their 21 stays above the limit.
    double contrast = onPicture ? TextContrast(control) : 21;
    if (contrast < kLeastContrast) {
        char line[1400];
        std::snprintf(line, sizeof line, "control %d \"%s\": contrast %.1f:1",
                      ::GetDlgCtrlID(control), text.c_str(), contrast);
        search->overflows->push_back(line);
    }
    if (width > roomWidth || height > roomHeight) {
        char line[1400];
        std::snprintf(line, sizeof line, "control %d \"%s\": needs %dx%d, has %dx%d",
                      ::GetDlgCtrlID(control), text.c_str(), width, height, roomWidth,
                      roomHeight);
        search->overflows->push_back(line);
    }
    return TRUE;
}

} // namespace

std::vector<std::string> TextOverflows(HWND window) {
    std::vector<std::string> overflows;
    // The pointer to the local vector stays valid, since EnumChildWindows returns only after the
    // last callback.
    Search search{&overflows};
    ::EnumChildWindows(window, CheckControl, reinterpret_cast<LPARAM>(&search));
    return overflows;
}
