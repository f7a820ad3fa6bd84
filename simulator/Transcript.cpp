#include "simulator/Transcript.h"

#include <cstdio>

namespace simulator {
namespace {

struct OpName {
    uint8_t opcode;
    const char* name;
};

const OpName kNames[] = {{0x12, "INQUIRY"},   {0xA3, "MAINT-IN"}, {0x03, "REQ-SENSE"},
                         {0x28, "READ10"},    {0x2A, "WRITE10"},  {0x25, "READ-CAP"},
                         {0x5A, "MODE-SENSE"}};

std::string OpText(const Bytes& cdb) {
    char text[24];
    if (cdb.empty())
        return "op=-";
    if (cdb[0] == 0xFF && cdb.size() >= 3) {
        std::snprintf(text, sizeof text, "v=0x%04x", cdb[1] | cdb[2] << 8);
        return text;
    }
    for (const OpName& n : kNames) {
        if (n.opcode == cdb[0])
            return n.name;
    }
    std::snprintf(text, sizeof text, "op=0x%02x", cdb[0]);
    return text;
}

int VendorCode(const Bytes& cdb) {
    return cdb.size() >= 3 && cdb[0] == 0xFF ? cdb[1] | cdb[2] << 8 : -1;
}

// At most 16 data bytes; sector data is not shown, password bytes become "**".
std::string DataText(const Request& r, const Reply& reply) {
    if (!r.cdb.empty() && (r.cdb[0] == 0x28 || r.cdb[0] == 0x2A))
        return "-";
    int code = VendorCode(r.cdb);
    if (code == 0x305)
        return "-";
    const Bytes& data = r.direction == Direction::Out ? r.dataOut : reply.dataIn;
    if (code == 0x42 && r.direction == Direction::Out) {
        bool zero = true;
        for (uint8_t b : data)
            zero = zero && b == 0;
        return zero ? "zero" : "block";
    }
    if ((code == 0x41 || code == 0x4B) && r.direction == Direction::Out) {
        return Hex(data.data(), std::min<size_t>(4, data.size())) + "**";
    }
    if (data.empty())
        return "-";
    size_t shown = std::min<size_t>(16, data.size());
    return Hex(data.data(), shown) + (data.size() > shown ? "..." : "");
}

std::string ResultText(const Request& r, const Reply& reply) {
    char text[32];
    if (r.path == "HID" && reply.outcome == Outcome::Good && reply.leave != Leave::Stay)
        return "NO-STATUS"; // the commands that leave the bus send no status report
    if (r.path == "HID" && (reply.outcome == Outcome::Good || reply.outcome == Outcome::Check))
        return "HID " + std::to_string(reply.hidStatus >= 0             ? reply.hidStatus
                                       : reply.outcome == Outcome::Good ? 0
                                                                        : 1);
    switch (reply.outcome) {
    case Outcome::Good:
        return "GOOD";
    case Outcome::Gone:
        return "GONE";
    case Outcome::Hung:
        return "HUNG";
    case Outcome::NoStatus:
        return "NO-STATUS";
    case Outcome::Check:
        std::snprintf(text, sizeof text, "CHECK %x/%02x/%02x", reply.senseKey, reply.senseCode,
                      reply.senseQualifier);
        return text;
    }
    return "?";
}

} // namespace

std::string TranscriptLine(uint64_t sequence, uint32_t milliseconds, uint32_t pid, const Request& r,
                           const Reply& reply) {
    const char* direction = r.direction == Direction::In    ? "in"
                            : r.direction == Direction::Out ? "out"
                                                            : "none";
    char head[96];
    std::snprintf(head, sizeof head, "#%llu t=%lu pid=%lu ", (unsigned long long)sequence,
                  (unsigned long)milliseconds, (unsigned long)pid);
    return head + r.path + ":" + r.target + " " + OpText(r.cdb) + " cdb=" +
           (r.received.empty() ? Hex(r.cdb.data(), r.cdb.size())
                               : Hex(r.received.data(), r.received.size())) +
           " " + direction + std::to_string(r.length) + " d=" + DataText(r, reply) + " -> " +
           ResultText(r, reply);
}

} // namespace simulator
