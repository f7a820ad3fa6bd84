/*
 * Turns the host's output reports into device commands and the replies into input reports. Write
 * is a small state machine: a header either runs its command at once or starts collecting data
 * until length_ bytes have arrived. Run then rebuilds the header as a command block, executes it
 * and packs the result. The state between reports lives in the object, so one exchange must see
 * its reports in order.
 */
#include "simulator/HidReports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace simulator {
namespace {

constexpr size_t kChunk = 62;

HidReport Empty() {
    HidReport report;
    report.fill(0);
    return report;
}

} // namespace

std::string HidInterfacePath(const DeviceConfig& config) {
    char text[96];
    std::snprintf(text, sizeof text, "\\\\?\\hid#vid_%04x&pid_%04x#", unsigned(config.vid),
                  unsigned(config.pid));
    return text + config.HidSerial() + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

std::vector<HidReport> HidExchange::Write(Device& device, uint64_t generation,
                                          const uint8_t* report, bool& gone) {
    gone = false;
    if (collecting_) {
        // The last report is cut to what is missing: with length_ 100 the first gives 62 bytes and
        // the second 38, its padding ignored.
        size_t n = std::min<size_t>(kChunk, length_ - data_.size());
        data_.insert(data_.end(), report + 1, report + 1 + n);
        if (data_.size() < length_)
            return {};
        collecting_ = false;
        return Run(device, generation, gone);
    }
    if (std::memcmp(report + 11, "VODO", 4) != 0)
        return {}; // not a header: ignored while idle
    header_.assign(report + 1, report + 24);
    length_ = Le32(report + 3);
    data_.clear();
    // With data from the device, or none at all, there is nothing to wait for, so the command runs
    // at once.
    if (report[15] != 1 && length_ > 0) {
        collecting_ = true;
        return {};
    }
    return Run(device, generation, gone);
}

std::vector<HidReport> HidExchange::Run(Device& device, uint64_t generation, bool& gone) {
    const uint8_t* h = header_.data();
    Request request;
    request.path = "HID";
    request.target = "hid";
    request.received = header_;
    request.cdb.assign(14, 0);
    request.cdb[0] = 0xFF;
    request.cdb[1] = h[0];
    request.cdb[2] = h[1];
    // h starts at report byte 1, so h + 16 is report byte 17: the 7 parameter bytes go to cdb[3]
    // to cdb[9], and the "VODO" mark follows in cdb[10] to cdb[13].
    std::memcpy(&request.cdb[3], h + 16, 7);
    std::memcpy(&request.cdb[10], h + 10, 4);
    request.length = length_;
    const bool in = h[14] == 1;
    request.direction = length_ == 0 ? Direction::None : in ? Direction::In : Direction::Out;
    request.dataOut = data_;
    Reply reply = device.Execute(request, generation);
    if (reply.outcome == Outcome::Gone) {
        gone = true;
        return {};
    }
    // The host gets no report at all, and gone stays false, which tells this silence from a stale
    // handle.
    if (reply.outcome == Outcome::Hung || reply.outcome == Outcome::NoStatus ||
        reply.leave != Leave::Stay)
        return {};
    std::vector<HidReport> answer;
    if (in) {
        // The number of reports follows the requested length, not the reply: length_ 100 gives
        // two, filled with zeros where dataIn ends early.
        for (size_t at = 0; at < length_; at += kChunk) {
            if (reply.dropReport >= 0 && at / kChunk == size_t(reply.dropReport))
                continue;
            HidReport data = Empty();
            if (at < reply.dataIn.size()) {
                size_t n = std::min(kChunk, reply.dataIn.size() - at);
                std::memcpy(&data[1], &reply.dataIn[at], n);
            }
            answer.push_back(data);
        }
    }
    HidReport status = Empty();
    uint16_t code = reply.hidCode >= 0 ? uint16_t(reply.hidCode) : Le16(h);
    uint16_t result = reply.hidStatus >= 0             ? uint16_t(reply.hidStatus)
                      : reply.outcome == Outcome::Good ? 0
                                                       : 1;
    status[3] = uint8_t(code);
    status[4] = uint8_t(code >> 8);
    status[7] = uint8_t(result);
    status[8] = uint8_t(result >> 8);
    answer.push_back(status);
    return answer;
}

} // namespace simulator
