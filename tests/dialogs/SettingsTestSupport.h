#pragma once
// What the settings dialog tests share: a host window for a lone page, shell folders in a
// scratch place, and COM for the shortcuts.
#include "framework/CDialog.h"

#include <windows.h>

#include <memory>
#include <string>

namespace settingstest {

// A modeless settings template that stands in for the settings dialog as a page's parent.
class PageHost : public CDialog {
public:
    PageHost();
    ~PageHost() override;
};

// Points the user's "Desktop" and "AppData" folders at fresh scratch folders (the latter
// with its quick-launch folder and the program's run copy, an empty file, which becomes the
// run path) and gives their paths.
struct ShellFolders {
    std::string desktop;
    std::string quickLaunch;
};
ShellFolders UseScratchShellFolders(const std::string& tag);
bool FileExists(const std::string& path);
// The centre of a control of a dialog, in the dialog's client coordinates.
POINT CentreOf(HWND dialog, int id);

} // namespace settingstest

class DialogDriver;

namespace settingstest {

// The visible message box of this thread that shows string textId; nullptr when none does.
HWND FindBox(UINT textId);
// Adds a driver step: waits for the message box of textId and clicks its button (IDOK or
// IDCANCEL).
void AnswerBox(DialogDriver& driver, UINT textId, int button);
// Moves a slider as a drag would: the position, then the scroll message with the code.
void MoveSlider(HWND dialog, int sliderId, int position, int code);

} // namespace settingstest

namespace settingstest {
// The control's own visible style, whether or not its dialog is on screen.
bool Shown(HWND dialog, int id);
} // namespace settingstest

namespace settingstest {
// The visible window of this thread with the title that holds control itemId.
HWND FindDialog(const std::string& title, int itemId);
// The child window of a dialog (a page) that holds control itemId.
HWND PageWith(HWND dialog, int itemId);
// A control's rectangle in its dialog's client coordinates.
RECT ItemRect(HWND dialog, int id);
} // namespace settingstest
