/*
 * Implements a string over std::string with int positions, where -1 means not found or no limit.
 * The slicing methods clamp their arguments instead of throwing. GetBuffer and ReleaseBuffer form
 * a pair: C functions write into the storage between them, and the second call sets the length
 * again.
 */
#include "framework/CString.h"

#include "framework/CWinApp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

CString& CString::operator=(const char* text) {
    text_ = text ? text : "";
    return *this;
}

CString& CString::operator+=(const CString& other) {
    text_ += other.text_;
    return *this;
}

CString& CString::operator+=(char ch) {
    text_ += ch;
    return *this;
}

CString operator+(const CString& a, const CString& b) {
    return CString(a.text_ + b.text_);
}

static int FoundAt(size_t pos) {
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char ch, int start) const {
    // A negative start becomes a huge size_t, so the search finds nothing and gives -1.
    return FoundAt(text_.find(ch, static_cast<size_t>(start)));
}

int CString::Find(const char* sub, int start) const {
    return FoundAt(text_.find(sub, static_cast<size_t>(start)));
}

CString CString::Left(int count) const {
    return CString(text_.substr(0, static_cast<size_t>(count < 0 ? 0 : count)));
}

CString CString::Mid(int first, int count) const {
    if (first < 0)
        first = 0;
    // Without this test substr would throw for a first beyond the end. On "abcdef", Mid(2, 3)
    // gives "cde" and Mid(9) an empty string.
    if (first >= GetLength())
        return CString();
    return CString(text_.substr(static_cast<size_t>(first),
                                count < 0 ? std::string::npos : static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
    if (count >= GetLength())
        return *this;
    // On "abcdef", Right(2) becomes Mid(4), which is "ef"; a negative count gives an empty string.
    return Mid(GetLength() - (count < 0 ? 0 : count));
}

bool CString::LoadString(UINT id) {
    char buffer[1024];
    int length = ::LoadStringA(AfxGetResourceHandle(), id, buffer, sizeof buffer);
    if (length <= 0)
        return false;
    text_.assign(buffer, static_cast<size_t>(length));
    return true;
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and args stays fresh for
    // the real pass.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        text_.clear();
    } else {
        // One extra character makes room for the NUL that vsnprintf writes; the resize below drops
        // it. Arguments must not point into this string, whose old text is overwritten here.
        text_.assign(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(text_.data(), text_.size(), format, args);
        text_.resize(static_cast<size_t>(length));
    }
    va_end(args);
}

char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength())
        text_.resize(static_cast<size_t>(minLength));
    return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
    if (newLength < 0)
        newLength = static_cast<int>(std::strlen(text_.c_str()));
    text_.resize(static_cast<size_t>(newLength));
}
