#include "source/access/OSPlatform.h"

#include "source/access/DriveStringProvider.h"
#include "source/access/PathResolvers.h"
#include "source/access/SCSIExecWin98.h"
#include "source/access/SCSIExecWinMe.h"
#include "source/access/SCSIExecWinNT.h"

#include <cstdio>

COSPlatform::COSPlatform() : m_type(DetectOSType()) {}

COSPlatform::COSPlatform(int type) : m_type(type) {}

COSPlatform::~COSPlatform() = default;

int COSPlatform::DetectOSType() {
    OSVERSIONINFOEXA extended = {};
    // The size field tells the system which record it is given. Windows 98 and Me do not know the
    // extended one and refuse it, so the basic record is tried next. The cast works because both
    // records begin with the same fields.
    extended.dwOSVersionInfoSize = sizeof(extended);
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended)))
        return TypeOfVersion(*reinterpret_cast<OSVERSIONINFOA*>(&extended),
                             &ReadWin2000ServicePackType);
    OSVERSIONINFOA basic = {};
    basic.dwOSVersionInfoSize = sizeof(basic);
    if (GetVersionExA(&basic))
        return TypeOfVersion(basic, &ReadWin2000ServicePackType);
    return kUnsupported;
}

// The service-pack reader comes in as a function so that it runs only for version 5.0; other
// versions are decided from the record alone.
int COSPlatform::TypeOfVersion(const OSVERSIONINFOA& version, int (*win2000Type)()) {
    DWORD major = version.dwMajorVersion;
    DWORD minor = version.dwMinorVersion;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (major != 4)
            return kUnsupported;
        // The second character decides: " A " gives kWindows98SE, an empty text kWindows98.
        // Testing the first character keeps the check from looking behind the terminator of an
        // empty text.
        if (minor == 10)
            return version.szCSDVersion[0] != 0 && version.szCSDVersion[1] == 'A' ? kWindows98SE
                                                                                  : kWindows98;
        return minor == 90 ? kWindowsMe : kUnsupported;
    }
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (major <= 4)
            return kWindowsNT4;
        if (major == 5 && minor == 0)
            return win2000Type();
        if (major == 5 && minor == 1)
            return kWindowsXP;
    }
    // NT versions above 5.1 end here as well, so 5.2 or 6.0 counts as unsupported.
    return kUnsupported;
}

int COSPlatform::ReadWin2000ServicePackType() {
    return ReadWin2000ServicePackType(HKEY_LOCAL_MACHINE, kVersionKey);
}

int COSPlatform::ReadWin2000ServicePackType(HKEY hive, const std::string& keyPath) {
    HKEY key;
    if (RegOpenKeyExA(hive, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return kWindows2000;
    char text[256] = {};
    // One byte of the zeroed buffer is held back because a registry text may be stored without its
    // NUL; the text therefore stays terminated for sscanf.
    DWORD size = sizeof(text) - 1;
    LONG result =
        RegQueryValueExA(key, "CSDVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    // A value that cannot be read, as when no service pack is installed, counts as a system before
    // Service Pack 3.
    if (result != ERROR_SUCCESS)
        return kWindows2000;
    int pack = 0;
    if (std::sscanf(text, "Service Pack %d", &pack) != 1)
        return kUnsupported;
    // "Service Pack 2" gives kWindows2000, "Service Pack 4" gives kWindows2000SP3.
    return pack == 1 || pack == 2 ? kWindows2000 : kWindows2000SP3;
}

bool COSPlatform::HasDeviceAccess() const {
    switch (m_type) {
    case kWindows98:
    case kWindows98SE:
    case kWindowsMe:
    case kWindows2000:
    case kWindows2000SP3:
    case kWindowsXP:
        return true;
    default:
        return false;
    }
}

CSCSIExec* COSPlatform::GetSCSIExecutor() {
    CLockGuard guard(m_lock);
    if (!m_executor) {
        // Unsupported systems and Windows NT 4 match no branch, so the pointer stays empty and the
        // caller gets null.
        if (m_type == kWindows98 || m_type == kWindows98SE)
            m_executor = std::make_unique<CSCSIExecWin98>();
        else if (m_type == kWindowsMe)
            m_executor = std::make_unique<CSCSIExecWinMe>();
        else if (m_type >= kWindows2000 && m_type <= kWindowsXP)
            m_executor = std::make_unique<CSCSIExecWinNT>();
    }
    return m_executor.get();
}

CDriveStringProvider* COSPlatform::GetDriveStringProvider() {
    CLockGuard guard(m_lock);
    if (!m_driveStrings && HasDeviceAccess())
        m_driveStrings = std::make_unique<CDriveStringProvider>();
    return m_driveStrings.get();
}

CDevicePathResolver* COSPlatform::GetPathResolver(int kind) {
    // Valid kinds are 0 to 6; the test must come before the array is indexed.
    if (kind < 0 || kind >= kKinds)
        return nullptr;
    CLockGuard guard(m_lock);
    // A resolver keeps its kind for life, so each kind has its own slot.
    std::unique_ptr<CDevicePathResolver>& slot = m_resolvers[kind];
    if (!slot) {
        if (m_type == kWindows98 || m_type == kWindows98SE)
            slot = std::make_unique<CWin98PathResolver>(kind);
        else if (m_type == kWindowsMe)
            slot = std::make_unique<CNullPathResolver>(kind);
        else if (m_type >= kWindows2000 && m_type <= kWindowsXP)
            slot = std::make_unique<CNTPathResolver>(kind);
    }
    return slot.get();
}

bool COSPlatform::IsReconnectCapable() const {
    return m_type == kWindows98SE || m_type == kWindows2000SP3 || m_type == kWindowsXP;
}

bool COSPlatform::IsNTFamily() const {
    // Only types 1 to 4 are excluded, so kUnsupported (0) also answers true.
    return m_type < 1 || m_type > 4;
}
