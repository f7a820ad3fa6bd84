#pragma once
#include "source/base/Singleton.h"

#include <mutex>
#include <string>

// Closes the windows the system shows while a device leaves and re-enters the bus: the
// "System Settings Change" prompt (answered "&No"), the unsafe-removal warning and the
// "Found New Hardware Wizard".
class CSystemPopupSuppressor : public CSingleton<CSystemPopupSuppressor, 1> {
public:
    static constexpr const char* kSettingsTitle = "System Settings Change";
    static constexpr const char* kUnsafeTitle = "Unsafe Removal of Device";
    static constexpr const char* kWizardTitle = "Found New Hardware Wizard";
    // How often one title is closed before the suppressor gives up on it.
    static constexpr int kMaxCloses = 50;

    // Looks the unsafe-removal title up once per process (any thread).
    void LoadTitle();
    const std::string& Title();
    // Whether a window was found and told to close.
    bool ClosePopups();

    // Posts SC_CLOSE to the top-level window of the title until none is left, at most
    // kMaxCloses times; an empty title matches no window. Whether one was found.
    static bool CloseWindowsTitled(const char* title, bool answerNo);

private:
    static std::string TitleFromSystem();

    std::once_flag m_loaded;
    std::string m_title;
};
