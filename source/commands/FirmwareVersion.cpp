#include "source/commands/FirmwareVersion.h"

#include <charconv>

namespace {

constexpr std::size_t kNumberChars = 4;
constexpr std::size_t kLetterIndex = 4;
constexpr std::size_t kMinPrintedChars = 4;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads [white space][sign]digits[.digits] from the start of the text and stops at the first
// character that cannot continue it. There is no exponent, no hexadecimal and no "inf":
// "4.7E" reads 4.7 and "1e2" reads 1. Without a digit the number is 0.
double ReadNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t start = i;
    std::size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0;
    double value = 0;
    // Only digits and one point lie in [start, i): the conversion cannot see an exponent.
    auto result =
        std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::fixed);
    if (result.ec != std::errc())
        return 0;
    return negative ? -value : value;
}

int CompareLetters(char a, char b) {
    return static_cast<int>(static_cast<unsigned char>(a)) -
           static_cast<int>(static_cast<unsigned char>(b));
}

} // namespace

CFirmwareVersion::CFirmwareVersion(const char* text)
    : CFirmwareVersion(text ? std::string_view(text) : std::string_view()) {}

CFirmwareVersion::CFirmwareVersion(std::string_view text)
    : m_number(ReadNumber(text.substr(0, kNumberChars))),
      m_letter(text.size() > kLetterIndex ? text[kLetterIndex] : 0) {}

std::string CFirmwareVersion::ToString() const {
    // General notation with six significant digits, as a stream prints by default.
    char buffer[32];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, m_number, std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += '.';
    if (text.size() < kMinPrintedChars)
        text.append(kMinPrintedChars - text.size(), '0');
    if (m_letter != 0)
        text += m_letter;
    return text;
}

bool operator==(const CFirmwareVersion& a, const CFirmwareVersion& b) {
    return a.m_number == b.m_number && a.m_letter == b.m_letter;
}

bool operator<(const CFirmwareVersion& a, const CFirmwareVersion& b) {
    if (a.m_number != b.m_number)
        return a.m_number < b.m_number;
    return CompareLetters(a.m_letter, b.m_letter) < 0;
}

bool operator>(const CFirmwareVersion& a, const CFirmwareVersion& b) {
    return b < a;
}

bool operator<=(const CFirmwareVersion& a, const CFirmwareVersion& b) {
    return a < b || a == b;
}

bool operator>=(const CFirmwareVersion& a, const CFirmwareVersion& b) {
    return a > b || a == b;
}
