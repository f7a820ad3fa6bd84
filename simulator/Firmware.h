#pragma once
// The device's firmware version as the device itself orders it: the number of the first
// four characters, then the optional fifth character.
#include <cstdlib>
#include <string>

namespace simulator {

struct Firmware {
    double number = 0;
    char letter = 0;

    Firmware() = default;
    explicit Firmware(const std::string& text) {
        std::string head = text.substr(0, 4);
        number = std::strtod(head.c_str(), nullptr);
        letter = text.size() >= 5 ? text[4] : 0;
    }
    friend bool operator<(const Firmware& a, const Firmware& b) {
        return a.number < b.number || (a.number == b.number && a.letter < b.letter);
    }
    friend bool operator>=(const Firmware& a, const Firmware& b) { return !(a < b); }
    bool AtLeast(const char* text) const { return *this >= Firmware(text); }
    bool Below(const char* text) const { return *this < Firmware(text); }
};

} // namespace simulator
