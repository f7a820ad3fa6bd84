/*
 * Finds the registry entry of a vendor's USB driver and reads the version of the driver file it
 * names. The constructor does the search: it walks the subkeys of the class key, loads each one's
 * text values, and keeps in m_best the entry of the wanted vendor with the highest product number.
 * DriverFileVersion later joins that entry's driver name to the system directory. It does not
 * search again, so changes to the registry after construction go unnoticed.
 */
#include "source/access/UsbDriverInfo.h"

#include "source/access/RegistryHelpers.h"
#include "source/access/VersionReader.h"

#include <cstdio>
#include <cstring>

namespace {

// One pattern both writes and reads the numbers, in hexadecimal: VID_0A1B&PID_0010 is read as
// 0xA1B and 0x10.
const char kIdPattern[] = "USB\\VID_%X&PID_%X";

// The vendor and product numbers of a MatchingDeviceId text; how many were read.
int ParseIds(const char* text, unsigned& vendor, unsigned& product) {
    // Zeroed first, so a number missing from the text counts as 0 in the comparisons.
    vendor = 0;
    product = 0;
    return std::sscanf(text, kIdPattern, &vendor, &product);
}

} // namespace

CUsbDriverEntry::CUsbDriverEntry() {
    // A fresh entry carries product 0, so the first matching candidate always replaces it and
    // m_best needs no separate empty flag.
    std::snprintf(matchingDeviceId, sizeof(matchingDeviceId), kIdPattern, 0u, 0u);
}

CUsbDriverInfo::CUsbDriverInfo(int vendorId)
    : CUsbDriverInfo(vendorId, HKEY_LOCAL_MACHINE, kClassRoot) {}

CUsbDriverInfo::CUsbDriverInfo(int vendorId, HKEY hive, std::string classRoot)
    : m_vendorId(vendorId), m_hive(hive), m_classRoot(std::move(classRoot)) {
    FindBestEntry();
}

void CUsbDriverInfo::FindBestEntry() {
    HKEY classKey;
    if (RegOpenKeyExA(m_hive, m_classRoot.c_str(), 0, KEY_ALL_ACCESS, &classKey) != ERROR_SUCCESS)
        return;
    char subkey[257];
    for (DWORD index = 0;; ++index) {
        // Set anew on each pass, because the call replaces it with the length of the name it
        // returned; a short name would otherwise shrink the room for the next.
        DWORD length = sizeof(subkey);
        if (RegEnumKeyExA(classKey, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        CUsbDriverEntry candidate;
        // The vendor is tested before the product, so another vendor's higher product number
        // cannot win.
        if (ReadEntry(subkey, candidate) && MatchesVendor(candidate) &&
            IsNotOlder(candidate, m_best))
            m_best = candidate;
    }
    RegCloseKey(classKey);
}

bool CUsbDriverInfo::ReadEntry(const char* subkey, CUsbDriverEntry& entry) {
    struct Field {
        const char* name;
        char* text;
    };
    const Field fields[] = {
        {"MatchingDeviceId", entry.matchingDeviceId},
        {"DevLoader", entry.devLoader},
        {"DriverDate", entry.driverDate},
        {"DriverDesc", entry.driverDesc},
        {"EnumName", entry.enumName},
        {"InfPath", entry.infPath},
        {"InfSection", entry.infSection},
        {"NTMPDriver", entry.ntmpDriver},
        {"ProviderName", entry.providerName},
    };
    // The name is appended directly, so a class root given to the constructor must end with a
    // backslash.
    std::string path = m_classRoot + subkey;
    HKEY key;
    if (RegOpenKeyExA(m_hive, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    bool complete = true;
    for (const Field& field : fields) {
        if (!ReadRegistryText(key, "", field.name, field.text, CUsbDriverEntry::kTextSize,
                              KEY_ALL_ACCESS)) {
            // One unreadable value rejects the whole entry. The caller then drops its partly
            // filled candidate, and m_best stays as it was.
            complete = false;
            break;
        }
    }
    RegCloseKey(key);
    return complete;
}

bool CUsbDriverInfo::MatchesVendor(const CUsbDriverEntry& entry) const {
    unsigned vendor, product;
    // One number read is enough: an identifier with a vendor but no product still matches, and
    // ranks as product 0.
    return ParseIds(entry.matchingDeviceId, vendor, product) >= 1 &&
           vendor == static_cast<unsigned>(m_vendorId);
}

bool CUsbDriverInfo::IsNotOlder(const CUsbDriverEntry& candidate, const CUsbDriverEntry& best) {
    unsigned candidateVendor, candidateProduct, bestVendor, bestProduct;
    ParseIds(candidate.matchingDeviceId, candidateVendor, candidateProduct);
    ParseIds(best.matchingDeviceId, bestVendor, bestProduct);
    // Age is judged by product number alone, not by the driver date: 0x20 beats 0x10. On a tie the
    // entry enumerated later wins.
    return candidateProduct >= bestProduct;
}

std::string CUsbDriverInfo::DriverFileVersion() const {
    char directory[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryA(directory, MAX_PATH);
    // A result above MAX_PATH is the size that would have been needed, which means the directory
    // was not written.
    if (length == 0 || length > MAX_PATH)
        return "";
    std::string path = std::string(directory) + "\\" + m_best.ntmpDriver;
    return CFileVersionReader().GetProductVersionText(path.c_str());
}
