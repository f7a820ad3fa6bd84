#pragma once

#include <windows.h>

#include <string>

// A text of ANSI characters, the program's one string type for window texts and
// resource strings.
class CString {
public:
    CString() = default;
    CString(const char* text) : text_(text ? text : "") {}
    CString(const char* text, int length) : text_(text, static_cast<size_t>(length)) {}
    CString(const std::string& text) : text_(text) {}
    CString(char ch, int count) : text_(static_cast<size_t>(count), ch) {}

    int GetLength() const { return static_cast<int>(text_.size()); }
    bool IsEmpty() const { return text_.empty(); }
    void Empty() { text_.clear(); }
    char GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }
    operator const char*() const { return text_.c_str(); }
    const std::string& str() const { return text_; }

    CString& operator=(const char* text);
    CString& operator+=(const CString& other);
    CString& operator+=(char ch);
    friend CString operator+(const CString& a, const CString& b);
    friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
    friend bool operator==(const CString& a, const char* b) { return a.text_ == (b ? b : ""); }

    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    CString Left(int count) const;
    CString Mid(int first, int count = -1) const;
    CString Right(int count) const;

    // Loads string id from the module's resources (the thread's language); false when missing.
    bool LoadString(UINT id);
    void Format(const char* format, ...);

    // A writable buffer of at least minLength characters; ReleaseBuffer ends it at its NUL.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

private:
    std::string text_;
};
