#include "simulator/DeviceConfig.h"

#include <cstdio>
#include <cstdlib>

namespace simulator {
namespace {

// The fallback covers a missing key only: a value that is not a number reads as 0. Base 0 accepts
// decimal, 0x hex and, after a leading 0, octal, so "010" reads as 8.
uint32_t Number(const Settings& s, const char* key, uint32_t fallback) {
    auto it = s.find(key);
    return it == s.end() ? fallback : uint32_t(std::strtoul(it->second.c_str(), nullptr, 0));
}

// For the values that need 64 bits; Number would keep only the low 32.
int64_t Number64(const Settings& s, const char* key) {
    auto it = s.find(key);
    return it == s.end() ? 0 : std::strtoll(it->second.c_str(), nullptr, 0);
}

// A key that is present with an empty value gives the empty text, not the fallback.
std::string Text(const Settings& s, const char* key, const std::string& fallback) {
    auto it = s.find(key);
    return it == s.end() ? fallback : it->second;
}

// The largest device: 4 GiB (an export writes the whole sparse area).
constexpr uint32_t kMaxSectors = 4096u * 2048;

bool OneOf(const std::string& value, std::initializer_list<const char*> choices) {
    for (const char* choice : choices) {
        if (value == choice)
            return true;
    }
    return false;
}

} // namespace

std::string DeviceConfig::FirmwareText() const {
    std::string text = firmware.substr(0, 4);
    // Pads a three-character version so that the letter's place stays at index 4: "4.3" gives "4.3
    // ", and "4.70E" stays as it is.
    text.resize(4, ' ');
    if (firmware.size() >= 5)
        text += firmware[4];
    return text;
}

// Tested from the oldest version up, so the first bound that holds decides. The count also fixes
// the size of the hidden-area image: 31 pages of 512 bytes make 15872 bytes.
uint32_t DeviceConfig::PageCount() const {
    Firmware v = Version();
    return v.Below("3.0") ? 15 : v.Below("4.3") ? 31 : 250;
}

// Writes the values as it goes, so after false the array may be partly filled and must not be
// used.
bool DeviceConfig::HidIdentity(uint16_t values[5]) const {
    const char* p = hidIdentity.c_str();
    for (int i = 0; i < 5; ++i) {
        char* end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        // Fails on an empty item, a value over 16 bits or a wrong separator. The first four
        // numbers must end at a comma and the fifth at the end of the text, so a sixth number or
        // trailing text fails too.
        if (end == p || v > 0xFFFF || (i < 4 ? *end != ',' : *end != 0))
            return false;
        values[i] = uint16_t(v);
        p = end + 1;
    }
    return true;
}

// Pads to at least four upper-case digits, so 0x101 becomes "0x0101". Number reads the prefix back
// through base 0.
static std::string HexId(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", unsigned(v));
    return text;
}

Settings DeviceConfig::ToSettings() const {
    return {{"vendor", vendor},
            {"product", product},
            {"serial", serial},
            {"firmware", firmware},
            {"maker-short", makerShort},
            {"maker-long", makerLong},
            {"family", family},
            {"total-sectors", std::to_string(totalSectors)},
            {"unit-sectors", std::to_string(unitSectors)},
            {"attempt-limit", std::to_string(attemptLimit)},
            {"session-mode", std::to_string(sessionMode)},
            {"flag4", std::to_string(flag4)},
            {"flag5", std::to_string(flag5)},
            {"presentation", presentation},
            {"letters", letters},
            {"strict", strict ? "1" : "0"},
            {"strict-pages", strictPages ? "1" : "0"},
            {"identifier-version", identifierVersion ? "1" : "0"},
            {"geometry", geometry},
            {"inquiry-type", std::to_string(inquiryType)},
            {"not-ready-ms", std::to_string(notReadyMs)},
            {"layout-not-ready-ms", std::to_string(layoutNotReadyMs)},
            {"switch-not-ready-ms", std::to_string(switchNotReadyMs)},
            {"attention-polls", std::to_string(attentionPolls)},
            {"hid", hid ? "1" : "0"},
            {"vid", HexId(vid)},
            {"pid", HexId(pid)},
            {"hid-version", HexId(hidVersion)},
            {"hid-product", hidProduct},
            {"hid-serial", hidSerial},
            {"hid-manufacturer", hidManufacturer},
            {"hid-identity", hidIdentity},
            {"modulus", modulus},
            {"private-exponent-3", privateExponent3},
            {"private-exponent-65537", privateExponent65537}};
}

DeviceConfig DeviceConfig::FromSettings(const Settings& s) {
    DeviceConfig c;
    c.vendor = Text(s, "vendor", c.vendor);
    c.product = Text(s, "product", c.product);
    c.serial = Text(s, "serial", c.serial);
    c.firmware = Text(s, "firmware", c.firmware);
    c.makerShort = Text(s, "maker-short", c.makerShort);
    c.makerLong = Text(s, "maker-long", c.makerLong);
    c.family = Text(s, "family", c.family);
    c.totalSectors = Number(s, "total-sectors", c.totalSectors);
    c.unitSectors = Number(s, "unit-sectors", c.unitSectors);
    c.attemptLimit = Number(s, "attempt-limit", c.attemptLimit);
    c.sessionMode = Number(s, "session-mode", c.sessionMode);
    c.flag4 = Number(s, "flag4", c.flag4);
    c.flag5 = Number(s, "flag5", c.flag5);
    c.presentation = Text(s, "presentation", c.presentation);
    c.letters = Text(s, "letters", c.letters);
    c.strict = Number(s, "strict", c.strict) != 0;
    c.strictPages = Number(s, "strict-pages", c.strictPages) != 0;
    c.identifierVersion = Number(s, "identifier-version", c.identifierVersion) != 0;
    c.geometry = Text(s, "geometry", c.geometry);
    c.inquiryType = int(std::strtol(Text(s, "inquiry-type", "-1").c_str(), nullptr, 10));
    c.notReadyMs = Number(s, "not-ready-ms", c.notReadyMs);
    c.layoutNotReadyMs = Number(s, "layout-not-ready-ms", c.layoutNotReadyMs);
    c.switchNotReadyMs = Number(s, "switch-not-ready-ms", c.switchNotReadyMs);
    c.attentionPolls = Number(s, "attention-polls", c.attentionPolls);
    c.hid = Number(s, "hid", c.hid) != 0;
    c.vid = Number(s, "vid", c.vid);
    c.pid = Number(s, "pid", c.pid);
    c.hidVersion = Number(s, "hid-version", c.hidVersion);
    c.hidProduct = Text(s, "hid-product", c.hidProduct);
    c.hidSerial = Text(s, "hid-serial", c.hidSerial);
    c.hidManufacturer = Text(s, "hid-manufacturer", c.hidManufacturer);
    c.hidIdentity = Text(s, "hid-identity", c.hidIdentity);
    c.modulus = Text(s, "modulus", c.modulus);
    c.privateExponent3 = Text(s, "private-exponent-3", c.privateExponent3);
    c.privateExponent65537 = Text(s, "private-exponent-65537", c.privateExponent65537);
    return c;
}

std::string DeviceConfig::Problem() const {
    auto printable = [](const std::string& t) {
        for (char ch : t) {
            if (ch < 0x20 || ch > 0x7E)
                return false;
        }
        return true;
    };
    if (serial.size() != 16 || !printable(serial))
        return "the serial must be 16 characters";
    // Also not '=' and '#' (they would end a key or start a comment in the machine's text
    // files) nor a trailing '.' (Windows drops it from the folder's name).
    for (char ch : serial) {
        if (ch == '\\' || ch == '/' || ch == ':' || ch == '*' || ch == '?' || ch == '"' ||
            ch == '<' || ch == '>' || ch == '|' || ch == ' ' || ch == '=' || ch == '#')
            return "the serial may hold letters, digits and simple punctuation only (not "
                   "\\ / : * ? \" < > | = # or a space)";
    }
    if (serial.back() == '.')
        return "the serial may not end with '.'";
    if (vendor.empty() || vendor.size() > 8 || !printable(vendor))
        return "the vendor must be 1 to 8 characters";
    if (product.empty() || product.size() > 16 || !printable(product))
        return "the product must be 1 to 16 characters";
    if (firmware.size() < 3 || firmware.size() > 5 || !printable(firmware) || Version().number <= 0)
        return "the firmware version must look like 4.70 or 4.70E";
    if (makerShort.size() != 5 || makerLong.size() != 9 || family.size() != 9)
        return "maker ids must be 5 and 9 characters, the family id 9";
    if (unitSectors != 256 && unitSectors != 512)
        return "the allocation unit must be 256 or 512 sectors";
    if (totalSectors < 2048 || totalSectors % 2048 != 0 || totalSectors > kMaxSectors)
        return "the capacity must be a multiple of 1 MiB from 1 MiB to 4 GiB (total-sectors "
               "2048 to " + std::to_string(kMaxSectors) + ")";
    if (!OneOf(geometry, {"normal", "zeros", "odd", "fewheads"}))
        return "geometry must be normal, zeros, odd or fewheads";
    if (inquiryType < -1 || inquiryType > 31)
        return "inquiry-type must be -1 (by the volume) or a peripheral type from 0 to 31";
    for (const std::string* key : {&modulus, &privateExponent3, &privateExponent65537}) {
        if (key->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return "modulus and the private exponents must be hexadecimal digits (or empty)";
    }
    if (sessionMode > 2)
        return "the session mode must be 0, 1 or 2";
    if (presentation != "auto" && presentation != "cd" && presentation != "disk" &&
        presentation != "cd+disk")
        return "the presentation must be auto, cd, disk or cd+disk";
    for (char ch : letters) {
        if (ch < 'D' || ch > 'Y')
            return "drive letters must lie between D and Y";
    }
    uint16_t identity[5];
    if (!HidIdentity(identity))
        return "hid-identity must be five numbers separated by commas";
    if (vid > 0xFFFF || pid > 0xFFFF || hidVersion > 0xFFFF)
        return "vid, pid and hid-version must fit 16 bits";
    if (hidProduct.size() > 16 || hidManufacturer.size() > 8 || hidSerial.size() > 126)
        return "the HID product holds up to 16 characters, the manufacturer up to 8";
    size_t needed = presentation == "cd+disk" ? 2 : 1;
    if (!letters.empty() && letters.size() != needed && letters.size() != 2)
        return "give one letter per volume";
    return "";
}

// Works on a copy and assigns it last, so a refusal at any step leaves the object as it was. On
// success the error text is empty.
bool DeviceConfig::Change(const Settings& changes, std::string& error) {
    Settings settings = ToSettings();
    for (const auto& [key, value] : changes) {
        // The serial is barred because the device's folder follows from it.
        if (!settings.count(key) || key == "serial") {
            error = "no setting '" + key + "' can be changed";
            return false;
        }
        settings[key] = value;
    }
    DeviceConfig changed = FromSettings(settings);
    // Catches what the lenient parsing let through: "12x" reads as 12 and is written as "12",
    // which differs. A value must thus be spelled as ToSettings writes it; "0x40000" for
    // total-sectors is refused although it equals 262144.
    if (changed.ToSettings() != settings) {
        error = "a setting has a value of the wrong kind";
        return false;
    }
    error = changed.Problem();
    if (!error.empty())
        return false;
    *this = changed;
    return true;
}

Settings DeviceState::ToSettings() const {
    return {{"secure-units", std::to_string(secureUnits)},
            {"salt", salt},
            {"digest", digest},
            {"wrong-attempts", std::to_string(wrongAttempts)},
            {"config-locked", configLocked ? "1" : "0"},
            {"secure-visible", secureVisible ? "1" : "0"},
            {"sense", std::to_string(senseKey) + "/" + std::to_string(senseCode) + "/" +
                          std::to_string(senseQualifier)},
            {"generation", std::to_string(generation)},
            {"not-ready-until", std::to_string(notReadyUntil)},
            {"attention-left", std::to_string(attentionLeft)},
            {"session-phase", std::to_string(sessionPhase)},
            {"session-pid", std::to_string(sessionPid)},
            {"public-format-due", publicFormatDue ? "1" : "0"}};
}

DeviceState DeviceState::FromSettings(const Settings& s) {
    DeviceState d;
    d.secureUnits = Number(s, "secure-units", 0);
    d.salt = Text(s, "salt", "");
    d.digest = Text(s, "digest", "");
    d.wrongAttempts = Number(s, "wrong-attempts", 0);
    d.configLocked = Number(s, "config-locked", 0) != 0;
    d.secureVisible = Number(s, "secure-visible", 0) != 0;
    unsigned k = 0, a = 0, q = 0;
    std::sscanf(Text(s, "sense", "0/0/0").c_str(), "%u/%u/%u", &k, &a, &q);
    d.senseKey = uint8_t(k), d.senseCode = uint8_t(a), d.senseQualifier = uint8_t(q);
    d.generation = uint64_t(Number64(s, "generation"));
    d.notReadyUntil = Number64(s, "not-ready-until");
    d.attentionLeft = Number(s, "attention-left", 0);
    d.sessionPhase = Number(s, "session-phase", 0);
    d.sessionPid = Number(s, "session-pid", 0);
    d.publicFormatDue = Number(s, "public-format-due", 0) != 0;
    return d;
}

} // namespace simulator
