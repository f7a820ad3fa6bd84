#pragma once
#include <windows.h>

#include <string>

// One class-driver entry of the USB class key.
struct CUsbDriverEntry {
    static constexpr int kTextSize = 255;

    CUsbDriverEntry();

    char matchingDeviceId[kTextSize];
    char infSection[kTextSize] = {};
    char infPath[kTextSize] = {};
    char enumName[kTextSize] = {};
    char driverDesc[kTextSize] = {};
    char driverDate[kTextSize] = {};
    char devLoader[kTextSize] = {};
    char ntmpDriver[kTextSize] = {};
    char providerName[kTextSize] = {};
};

// Windows 98: the class-driver entry of the maker's USB storage driver and the product
// version of its driver file.
class CUsbDriverInfo {
public:
    static constexpr const char* kClassRoot = "System\\CurrentControlSet\\Services\\Class\\USB\\";

    explicit CUsbDriverInfo(int vendorId);
    // The same over another class key (root ends with a backslash).
    CUsbDriverInfo(int vendorId, HKEY hive, std::string classRoot);

    void FindBestEntry();
    bool ReadEntry(const char* subkey, CUsbDriverEntry& entry);
    bool MatchesVendor(const CUsbDriverEntry& entry) const;
    static bool IsNotOlder(const CUsbDriverEntry& candidate, const CUsbDriverEntry& best);

    const CUsbDriverEntry& BestEntry() const { return m_best; }
    std::string DriverFileName() const { return m_best.ntmpDriver; }
    // The product version text of the driver file in the system directory; "" when unread.
    std::string DriverFileVersion() const;

private:
    int m_vendorId;
    HKEY m_hive;
    std::string m_classRoot;
    CUsbDriverEntry m_best;
};
