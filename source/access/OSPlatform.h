#pragma once
#include "source/base/CriticalSection.h"
#include "source/base/Singleton.h"

#include <windows.h>

#include <memory>
#include <string>

class CSCSIExec;
class CDevicePathResolver;
class CDriveStringProvider;

// The running system, detected once, and the objects that depend on it.
class COSPlatform : public CSingleton<COSPlatform, 1> {
public:
    static constexpr int kUnsupported = 0;
    static constexpr int kWindows98 = 2;
    static constexpr int kWindows98SE = 3;
    static constexpr int kWindowsMe = 4;
    static constexpr int kWindowsNT4 = 5;
    static constexpr int kWindows2000 = 6; // before Service Pack 3
    static constexpr int kWindows2000SP3 = 7;
    static constexpr int kWindowsXP = 8;

    static constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

    // Detects the running system.
    COSPlatform();
    // A platform for the given system type.
    explicit COSPlatform(int type);
    ~COSPlatform();
    COSPlatform(const COSPlatform&) = delete;
    COSPlatform& operator=(const COSPlatform&) = delete;

    int GetType() const { return m_type; }

    // None (null) where the system provides none; each created once and owned here.
    CSCSIExec* GetSCSIExecutor();
    CDriveStringProvider* GetDriveStringProvider();
    CDevicePathResolver* GetPathResolver(int kind);

    bool IsReconnectCapable() const;
    bool IsNTFamily() const;

    static int DetectOSType();
    // The system type of a version record; Windows 2000 asks the service-pack reader.
    static int TypeOfVersion(const OSVERSIONINFOA& version, int (*win2000Type)());
    // Windows 2000: 6 before Service Pack 3, 7 from it on, 0 for a text without a number.
    static int ReadWin2000ServicePackType();
    static int ReadWin2000ServicePackType(HKEY hive, const std::string& key);

private:
    static constexpr int kKinds = 7;

    bool HasDeviceAccess() const;

    int m_type;
    CCriticalSection m_lock;
    std::unique_ptr<CSCSIExec> m_executor;
    std::unique_ptr<CDriveStringProvider> m_driveStrings;
    std::unique_ptr<CDevicePathResolver> m_resolvers[kKinds];
};
