// The dialog tests run in English, with the common controls registered.
#include "src/services/LanguageStrings.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace {
class DialogEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        SetCurrentLanguage(0x409);
    }
};
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);
} // namespace
