#pragma once
// Screenshots of the program's own dialog classes, each shown as the program shows it.
#include <windows.h>

#include <functional>
#include <string>

using SaveScreen = std::function<void(HWND window, const std::string& name)>;

// Shows the language selection, login, login-successful, logout and wrong-password
// dialogs one after another, saving each through save. Settings go to an INI file in
// scratchFolder.
void ShowDialogClasses(const SaveScreen& save, const std::string& scratchFolder);
