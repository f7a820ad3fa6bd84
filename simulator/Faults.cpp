#include "simulator/Faults.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "simulator/Files.h"

namespace simulator {
namespace {

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 0);
    return *end == 0 && value >= low && value <= high;
}

std::string HexByte(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", v & 0xFF);
    return text;
}

} // namespace

std::string FaultRule::Name() const {
    std::string name = kind;
    char text[32];
    if (vendorCode >= 0) {
        std::snprintf(text, sizeof text, " v=0x%04x", vendorCode);
        name += text;
    } else if (opcode >= 0) {
        std::snprintf(text, sizeof text, " op=0x%02x", opcode);
        name += text;
    }
    return name + " " + when;
}

std::string FaultRule::ToLine() const {
    std::string line = "kind=" + kind;
    if (opcode >= 0)
        line += " op=" + std::to_string(opcode);
    if (vendorCode >= 0)
        line += " v=" + std::to_string(vendorCode);
    line += " when=" + when;
    line +=
        " sense=" + HexByte(senseKey) + "/" + HexByte(senseCode) + "/" + HexByte(senseQualifier);
    if (ms)
        line += " ms=" + std::to_string(ms);
    line += " seen=" + std::to_string(seen);
    if (spent)
        line += " spent=1";
    return line;
}

bool FaultRule::FromLine(const std::string& line, FaultRule& rule, std::string& error) {
    rule = FaultRule();
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq),
                    value = eq == std::string::npos ? "" : word.substr(eq + 1);
        long long n = 0;
        if (key == "kind" && (value == "fail" || value == "hang" || value == "gone" ||
                              value == "noreturn" || value == "notready")) {
            rule.kind = value;
        } else if (key == "op" && ParseNumber(value, 0, 255, n)) {
            rule.opcode = int(n);
        } else if (key == "v" && ParseNumber(value, 0, 0xFFFF, n)) {
            rule.opcode = 0xFF;
            rule.vendorCode = int(n);
        } else if (key == "when" && (value == "once" || value == "always")) {
            rule.when = value;
        } else if (key == "when" && value.rfind("nth:", 0) == 0 &&
                   ParseNumber(value.substr(4), 1, 1000000, n)) {
            rule.when = value;
        } else if (key == "sense") {
            unsigned k = 0, a = 0, q = 0;
            char tail = 0;
            if (std::sscanf(value.c_str(), "%x/%x/%x%c", &k, &a, &q, &tail) != 3 || k > 15 ||
                a > 255 || q > 255) {
                error = "bad sense '" + value + "' (want key/asc/ascq in hex, e.g. 3/11/00)";
                return false;
            }
            rule.senseKey = uint8_t(k), rule.senseCode = uint8_t(a),
            rule.senseQualifier = uint8_t(q);
        } else if (key == "ms" && ParseNumber(value, 0, 3600000, n)) {
            rule.ms = uint32_t(n);
        } else if (key == "seen" && ParseNumber(value, 0, 1LL << 32, n)) {
            rule.seen = uint32_t(n);
        } else if (key == "spent" && (value == "0" || value == "1")) {
            rule.spent = value == "1";
        } else {
            error = "bad fault word '" + word + "'";
            return false;
        }
    }
    return true;
}

bool FaultRule::Matches(const Request& request) const {
    if (opcode < 0)
        return true;
    if (request.cdb.empty() || request.cdb[0] != opcode)
        return false;
    if (vendorCode < 0)
        return true;
    return request.cdb.size() >= 3 && (request.cdb[1] | request.cdb[2] << 8) == vendorCode;
}

bool FaultRule::Fire() {
    if (spent)
        return false;
    ++seen;
    if (when == "always")
        return true;
    if (when == "once") {
        spent = true;
        return true;
    }
    uint32_t n = uint32_t(std::strtoul(when.c_str() + 4, nullptr, 10));
    if (seen == n) {
        spent = true;
        return true;
    }
    return false;
}

bool FaultList::Load(const std::string& path) {
    rules_.clear();
    std::string text;
    if (!ReadText(path, text))
        return true; // no faults
    std::istringstream lines(text);
    std::string line, error;
    while (std::getline(lines, line)) {
        FaultRule rule;
        if (!line.empty() && FaultRule::FromLine(line, rule, error))
            rules_.push_back(rule);
    }
    return true;
}

bool FaultList::Save(const std::string& path) const {
    std::string text;
    for (const FaultRule& rule : rules_)
        text += rule.ToLine() + "\n";
    return WriteText(path, text);
}

FaultRule* FaultList::Fire(const std::string& kind, const Request* request) {
    for (FaultRule& rule : rules_) {
        if (rule.kind != kind || rule.spent)
            continue;
        if (request && !rule.Matches(*request))
            continue;
        if (rule.Fire())
            return &rule;
    }
    return nullptr;
}

} // namespace simulator
