#include "source/access/RegistryHelpers.h"

#include "source/access/DeviceDescriptor.h"

#include <cstring>

namespace {

const char kMachineSoftware[] = "SOFTWARE\\";
const char kUserSoftware[] = "Software\\";

bool HasIdentity(const CDeviceDescriptor& descriptor) {
    return descriptor.GetVendor()[0] != 0 && descriptor.GetSerial()[0] != 0;
}

} // namespace

bool ReadRegistryText(HKEY hive, const std::string& path, const char* name, char* out, DWORD size,
                      REGSAM access) {
    if (out == nullptr || size == 0)
        return false;
    std::memset(out, 0, size);
    HKEY key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    DWORD length = size - 1;
    LONG result =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &length);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

void TrimRight(char* text) {
    if (text == nullptr)
        return;
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
}

bool IsSafeKeyName(const char* text, std::size_t maxLength) {
    if (text == nullptr)
        return false;
    std::size_t length = strnlen(text, maxLength + 1);
    if (length == 0 || length > maxLength)
        return false;
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E || c == '\\')
            return false;
    }
    return true;
}

std::string BuildDeviceKeyPath(const CDeviceDescriptor& descriptor, const std::string& root) {
    const char* product = descriptor.GetProduct();
    bool productFit = product[0] == 0 || IsSafeKeyName(product, CDeviceDescriptor::kProductWidth);
    if (!IsSafeKeyName(descriptor.GetVendor(), CDeviceDescriptor::kVendorWidth) || !productFit ||
        !IsSafeKeyName(descriptor.GetSerial(), CDeviceDescriptor::kSerialWidth))
        return "";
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
    return DeviceKeyExists(descriptor) ||
           CreateDeviceKey(descriptor, HKEY_LOCAL_MACHINE, kMachineSoftware) ||
           CreateDeviceKey(descriptor, HKEY_CURRENT_USER, kUserSoftware);
}
