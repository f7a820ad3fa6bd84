/*
 * Marks a device as known by the mere presence of a registry key: no value is read or written, and
 * key handles are closed as soon as the call succeeds. The path is built from the descriptor's
 * texts, and an empty path stops both opening and creating. Lookup and creation try the machine
 * hive first and the user's hive second.
 */
#include "source/access/DeviceKeys.h"

#include "source/access/DeviceDescriptor.h"
#include "source/access/RegistryHelpers.h"

namespace {

const char kMachineSoftware[] = "SOFTWARE\\";
const char kUserSoftware[] = "Software\\";

bool HasIdentity(const CDeviceDescriptor& descriptor) {
    return descriptor.GetVendor()[0] != 0 && descriptor.GetSerial()[0] != 0;
}

} // namespace

std::string BuildDeviceKeyPath(const CDeviceDescriptor& descriptor, const std::string& root) {
    const char* product = descriptor.GetProduct();
    // The product may be empty, while vendor and serial must pass the name check. Each text
    // becomes part of a key path, so one unfit text rejects the whole path.
    bool productFit = product[0] == 0 || IsSafeKeyName(product, CDeviceDescriptor::kProductWidth);
    if (!IsSafeKeyName(descriptor.GetVendor(), CDeviceDescriptor::kVendorWidth) || !productFit ||
        !IsSafeKeyName(descriptor.GetSerial(), CDeviceDescriptor::kSerialWidth))
        return "";
    // With the root "SOFTWARE\", vendor V, product P, serial S and kind 2 the result is
    // SOFTWARE\V\P\S\2.
    return root + descriptor.GetVendor() + "\\" + product + "\\" + descriptor.GetSerial() + "\\" +
           std::to_string(descriptor.GetKind());
}

bool OpenDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root) {
    std::string path = BuildDeviceKeyPath(descriptor, root);
    if (path.empty())
        return false;
    HKEY key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, MAXIMUM_ALLOWED, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool CreateDeviceKey(const CDeviceDescriptor& descriptor, HKEY hive, const std::string& root) {
    std::string path = BuildDeviceKeyPath(descriptor, root);
    if (path.empty())
        return false;
    HKEY key;
    char noClass[] = "";
    // This call also creates missing parent keys and succeeds on a key that already exists, so
    // repeating it does no harm.
    if (RegCreateKeyExA(hive, path.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool DeviceKeyExists(const CDeviceDescriptor& descriptor) {
    if (!HasIdentity(descriptor))
        return false;
    return OpenDeviceKey(descriptor, HKEY_LOCAL_MACHINE, kMachineSoftware) ||
           OpenDeviceKey(descriptor, HKEY_CURRENT_USER, kUserSoftware);
}

bool EnsureDeviceKey(const CDeviceDescriptor& descriptor) {
    if (!HasIdentity(descriptor))
        return false;
    // The user's hive is the fallback for accounts that may not write under the machine hive.
    return DeviceKeyExists(descriptor) ||
           CreateDeviceKey(descriptor, HKEY_LOCAL_MACHINE, kMachineSoftware) ||
           CreateDeviceKey(descriptor, HKEY_CURRENT_USER, kUserSoftware);
}
