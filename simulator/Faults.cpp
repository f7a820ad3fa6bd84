#include "simulator/Faults.h"

#include <cstdio>
#include <cstdlib>
#include <set>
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

bool IsKind(const std::string& kind) {
    if (kind == "badanswer") // the session's
        return true;
    for (const char* k : {"fail", "hang", "gone", "nostatus", "noreturn", "late", "notready",
                          "powercut", "sense", "hidreport"}) {
        if (kind == k)
            return true;
    }
    return false;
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
    if (page >= 0)
        line += " page=" + std::to_string(page);
    if (lbaFirst >= 0)
        line += " lba=" + std::to_string(lbaFirst) + "-" + std::to_string(lbaLast);
    if (!keys.empty()) {
        line += " keys=";
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i)
                line += ",";
            line += std::to_string(keys[i]);
        }
    }
    if (ms)
        line += " ms=" + std::to_string(ms);
    if (hidStatus >= 0)
        line += " status=" + std::to_string(hidStatus);
    if (hidCode >= 0)
        line += " code=" + std::to_string(hidCode);
    if (dropReport >= 0)
        line += " drop=" + std::to_string(dropReport);
    if (count)
        line += " count=" + std::to_string(count);
    if (lands)
        line += " lands=1";
    if (byte >= 0)
        line += " byte=" + std::to_string(byte);
    line += " seen=" + std::to_string(seen);
    if (spent)
        line += " spent=1";
    return line;
}

bool FaultRule::FromLine(const std::string& line, FaultRule& rule, std::string& error) {
    rule = FaultRule();
    std::istringstream words(line);
    std::string word;
    std::set<std::string> given;
    while (words >> word) {
        size_t eq = word.find('=');
        std::string key = word.substr(0, eq),
                    value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (!given.insert(key).second) {
            error = "the key '" + key + "' is given twice in '" + line + "'";
            return false;
        }
        long long n = 0;
        if (key == "kind" && IsKind(value)) {
            rule.kind = value;
        } else if (key == "op" && ParseNumber(value, 0, 255, n)) {
            rule.opcode = int(n);
        } else if (key == "v" && ParseNumber(value, 0, 0xFFFF, n)) {
            rule.opcode = 0xFF;
            rule.vendorCode = int(n);
        } else if (key == "when" && (value == "once" || value == "always")) {
            rule.when = value;
        } else if (key == "when" &&
                   (value.rfind("nth:", 0) == 0 || value.rfind("first:", 0) == 0) &&
                   ParseNumber(value.substr(value.find(':') + 1), 1, 1000000, n)) {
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
        } else if (key == "status" && ParseNumber(value, 0, 0xFFFF, n)) {
            rule.hidStatus = int(n);
        } else if (key == "code" && ParseNumber(value, 0, 0xFFFF, n)) {
            rule.hidCode = int(n);
        } else if (key == "drop" && ParseNumber(value, 0, 1000, n)) {
            rule.dropReport = int(n);
        } else if (key == "ms" && ParseNumber(value, 0, 3600000, n)) {
            rule.ms = uint32_t(n);
        } else if (key == "count" && ParseNumber(value, 0, 1LL << 31, n)) {
            rule.count = uint32_t(n);
        } else if (key == "lands" && ParseNumber(value, 0, 1, n)) {
            rule.lands = n != 0;
        } else if (key == "lba") {
            size_t dash = value.find('-');
            long long first = 0, last = 0;
            if (!ParseNumber(value.substr(0, dash), 0, 0xFFFFFFFFLL, first) ||
                !ParseNumber(dash == std::string::npos ? value.substr(0, dash)
                                                       : value.substr(dash + 1),
                             first, 0xFFFFFFFFLL, last)) {
                error = "bad sector range '" + value + "' (want lba=N or lba=N-M)";
                return false;
            }
            rule.lbaFirst = first;
            rule.lbaLast = last;
        } else if (key == "keys") {
            std::istringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                if (!ParseNumber(item, 0, 15, n)) {
                    error = "bad sense key list '" + value + "' (want keys=6,2,0)";
                    return false;
                }
                rule.keys.push_back(uint8_t(n));
            }
            if (rule.keys.empty()) {
                error = "an empty sense key list";
                return false;
            }
        } else if (key == "byte" && ParseNumber(value, 0, 63, n)) {
            rule.byte = int(n);
        } else if (key == "page" && ParseNumber(value, 0, 0xFFFF, n)) {
            rule.page = int(n);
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
    const Bytes& cdb = request.cdb;
    if (opcode >= 0 && (cdb.empty() || cdb[0] != opcode))
        return false;
    const int code = cdb.size() >= 3 && cdb[0] == 0xFF ? cdb[1] | cdb[2] << 8 : -1;
    if (vendorCode >= 0 && code != vendorCode)
        return false;
    if (lbaFirst >= 0) {
        int64_t first = 0, count = 1;
        if ((cdb.size() >= 10 && (cdb[0] == 0x28 || cdb[0] == 0x2A))) {
            first = Be32(&cdb[2]);
            count = Be16(&cdb[7]);
        } else if (code == 0x305 && cdb.size() >= 7) {
            first = Le32(&cdb[3]);
        } else {
            return false;
        }
        if (count == 0 || first > lbaLast || first + count - 1 < lbaFirst)
            return false;
    }
    if (page < 0)
        return true;
    if (cdb.size() < 5 || (code != 0x130 && code != 0x131 && code != 0x132))
        return false;
    int parameter = cdb[3] | cdb[4] << 8;
    return (code == 0x132 ? parameter - 1 : parameter) == page;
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
    uint32_t n = uint32_t(std::strtoul(when.c_str() + when.find(':') + 1, nullptr, 10));
    if (when.rfind("first:", 0) == 0) {
        spent = seen >= n;
        return seen <= n;
    }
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

FaultRule* FaultList::Find(const std::string& kind) {
    for (FaultRule& rule : rules_) {
        if (rule.kind == kind && !rule.spent)
            return &rule;
    }
    return nullptr;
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
