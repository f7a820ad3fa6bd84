/*
 * Reads registry text into fixed buffers, cuts trailing spaces from a text and tests whether a
 * text can serve as one key name; the three functions share no state.
 */
#include "source/access/RegistryHelpers.h"

#include <cstring>

bool ReadRegistryText(HKEY hive, const std::string& path, const char* name, char* out, DWORD size,
                      REGSAM access) {
    if (out == nullptr || size == 0)
        return false;
    std::memset(out, 0, size);
    HKEY key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return false;
    // The last byte is held back from the query, so the zero set above survives as terminator:
    // with size 256, at most 255 bytes are accepted.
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
    // Looking at maxLength + 1 characters is enough to tell a text that is too long from one that
    // just fits, even when no terminator follows.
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
