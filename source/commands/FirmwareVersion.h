#pragma once

#include <string>
#include <string_view>

// A device firmware version such as "4.70E": a number and an optional letter. The device
// reports four characters for the number; a fifth character, when present, is the letter.
class CFirmwareVersion {
public:
    CFirmwareVersion() = default;
    constexpr explicit CFirmwareVersion(double number) : m_number(number) {}
    CFirmwareVersion(const char* text);
    explicit CFirmwareVersion(std::string_view text);

    double Number() const { return m_number; }
    // 0 when the version has no letter.
    char Letter() const { return m_letter; }
    // "4.70E", "2.50", "3.00", "10.5".
    std::string ToString() const;

    // By number first, then by letter; no letter orders below every letter.
    friend bool operator==(const CFirmwareVersion& a, const CFirmwareVersion& b);
    friend bool operator<(const CFirmwareVersion& a, const CFirmwareVersion& b);
    friend bool operator>(const CFirmwareVersion& a, const CFirmwareVersion& b);
    friend bool operator<=(const CFirmwareVersion& a, const CFirmwareVersion& b);
    friend bool operator>=(const CFirmwareVersion& a, const CFirmwareVersion& b);

private:
    double m_number = 0;
    char m_letter = 0;
};
