#pragma once
// Measures the texts of a window's controls against the controls: each label's and
// button's text, in the font it is drawn with and word-wrapped where the control wraps,
// must lie within the control's client area, and a label's text must stand out from what
// the screen shows behind it (a contrast of at least 4.5:1).
#include <windows.h>

#include <string>
#include <vector>

// One line per control of the window (its descendants, visible ones) whose text does not
// fit or does not stand out: its id, its text and the sizes or the contrast.
std::vector<std::string> TextOverflows(HWND window);
