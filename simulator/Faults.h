#pragma once
// Faults a test or stashsim injects into one device. Each rule names what it matches
// (an opcode, a vendor code, or any command) and when it fires (once, the n-th time, always).
//
// Kinds:
//   fail      the command fails with the rule's sense (CHECK CONDITION)
//   hang      the device never answers; the host's request times out
//   gone      the device leaves the bus in the middle of the command
//   nostatus  the command takes effect but the device leaves before its status (0x48, 0x306)
//   noreturn  after leaving (0x48, 0x306) the device does not come back
//   late      after leaving the device comes back after the rule's ms instead of 1000
//   notready  the next arrival starts a not-ready window of the rule's ms
//   sense     REQUEST SENSE answers the rule's keys in turn (keys=6,2,0); with when=always
//             the script repeats, so a sense that never clears is keys=2 when=always
//   hidreport on HID only: the status report carries status= or code= instead of the real
//             ones, or the data report number drop= (from 0) never comes
//   powercut  after the rule's count of written sectors the power fails: the device leaves
//             in the middle of the WRITE(10) and the rest of it is lost. With v=0x130 the
//             count is of hidden-area page writes: the next one lands only with lands=1,
//             the device leaves and stays away until it is plugged again
//   badanswer the device's answer to the host challenge (0x104) signs the challenge with
//             byte "byte" raised by one (byte=63: only the byte the host does not compare)
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Command.h"

namespace simulator {

struct FaultRule {
    std::string kind = "fail";
    int opcode = -1;       // SCSI operation code; -1: any
    int vendorCode = -1;   // vendor command code (opcode 0xFF); -1: any
    int page = -1;         // hidden-area page of 0x130, 0x131, 0x132; -1: any
    int64_t lbaFirst = -1; // sectors of READ(10), WRITE(10), 0x305 (lba=a or lba=a-b)
    int64_t lbaLast = -1;
    std::string when = "once"; // once, always, nth:N (the N-th only) or first:N
    uint8_t senseKey = 3, senseCode = 0x11, senseQualifier = 0;
    uint32_t ms = 0;           // notready, late: milliseconds (device clock)
    uint32_t count = 0;        // powercut: sectors (v=0x130: pages) written before the cut
    bool lands = false;        // powercut v=0x130: the page write the power fails in lands
    int byte = -1;             // badanswer: the challenge byte changed (0 to 63)
    std::vector<uint8_t> keys; // sense: the script of sense keys
    int hidStatus = -1, hidCode = -1, dropReport = -1; // hidreport
    uint32_t seen = 0;                                 // matching commands seen so far
    bool spent = false;

    std::string Name() const;
    std::string ToLine() const;
    // Parses the line form ("kind=fail v=0x42 when=nth:2 sense=3/11/00"); false when bad.
    static bool FromLine(const std::string& line, FaultRule& rule, std::string& error);
    bool Matches(const Request& request) const;
    // Counts one matching event; true when the rule fires for it.
    bool Fire();
};

class FaultList {
public:
    bool Load(const std::string& path);
    bool Save(const std::string& path) const;
    // The first rule of the kind that fires for the request (counted), or null.
    FaultRule* Fire(const std::string& kind, const Request* request);
    // The first live rule of the kind, not counted.
    FaultRule* Find(const std::string& kind);
    std::vector<FaultRule>& Rules() { return rules_; }

private:
    std::vector<FaultRule> rules_;
};

} // namespace simulator
