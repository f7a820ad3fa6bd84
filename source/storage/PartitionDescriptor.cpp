#include "source/storage/PartitionDescriptor.h"

#include <windows.h>

#include <cstring>

namespace {

// Zeroes the whole field, then copies at most maxChars bytes of text (none for null). False
// when the text was longer.
template <int N> bool CopyField(char (&field)[N], const char* text, int maxChars) {
    std::memset(field, 0, N);
    if (text == nullptr)
        return true;
    std::strncpy(field, text, maxChars);
    return strnlen(text, maxChars + 1) <= std::size_t(maxChars);
}

} // namespace

CPartitionDescriptor::CPartitionDescriptor(const char* typeTag) : m_secureSize(0) {
    std::memset(m_password, 0, sizeof(m_password));
    std::memset(m_hint, 0, sizeof(m_hint));
    std::memset(m_secureLabel, 0, sizeof(m_secureLabel));
    std::memset(m_publicLabel, 0, sizeof(m_publicLabel));
    CopyField(m_typeTag, typeTag, kTypeTagChars);
}

CPartitionDescriptor::~CPartitionDescriptor() {
    SecureZeroMemory(m_password, sizeof(m_password));
}

void CPartitionDescriptor::setPassword(const char* text) {
    m_passwordOverlong = !CopyField(m_password, text, kPasswordBytes);
}

void CPartitionDescriptor::setHint(const char* text) {
    m_hintOverlong = !CopyField(m_hint, text, kHintChars);
}

void CPartitionDescriptor::setSecureLabel(const char* text) {
    CopyField(m_secureLabel, text, kLabelChars);
}

void CPartitionDescriptor::setPublicLabel(const char* text) {
    CopyField(m_publicLabel, text, kLabelChars);
}
