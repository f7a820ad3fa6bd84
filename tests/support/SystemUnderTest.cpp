/*
 * Carries two test settings from environment variables, one into the registry and one back to the
 * caller as a number. An unset variable leaves the registry alone in the first case and gives 0 in
 * the second.
 */
#include "tests/support/SystemUnderTest.h"

#include "source/access/OSPlatform.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace testsupport {

void SetWin2000ServicePack() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!::GetVersionExA(&version) || version.dwMajorVersion != 5 || version.dwMinorVersion != 0)
        return;
    char pack[8] = {};
    if (::GetEnvironmentVariableA("TESSARY_WIN2K_SERVICE_PACK", pack, sizeof pack) == 0)
        return;
    // A variable of "4" gives "Service Pack 4"; the stored length counts the closing null too, as
    // REG_SZ data needs.
    const std::string text = std::string("Service Pack ") + pack;
    HKEY key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, COSPlatform::kVersionKey, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    ::RegSetValueExA(key, "CSDVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(key);
}

int ExpectedSystemType() {
    char expected[8] = {};
    if (::GetEnvironmentVariableA("TESSARY_EXPECTED_SYSTEM_TYPE", expected, sizeof expected) == 0)
        return 0;
    // Text that is no number also gives 0, like an unset variable.
    return std::atoi(expected);
}

} // namespace testsupport
