#pragma once
// The device's side of the HID report exchange. Every report is 63 bytes, byte 0 the report
// id (0). A command starts with a header report; bytes 1-23 carry the header:
//   1-2 code; 3-6 transfer length L; 7-10 report count (not used); 11-14 "VODO";
//   15 direction (1: data from the device); 16 channel; 17-23 the 7 parameter bytes.
// Data to the device follows in ceil(L/62) reports (bytes 1-62). The device then answers with
// ceil(L/62) data reports for data from the device (zeros when the command failed) and one
// status report: bytes 3-4 the code, 7-8 the status (0 good, 1 failed). The commands that
// leave the bus (0x48, 0x306) send nothing at all.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/Device.h"

namespace simulator {

inline constexpr size_t kHidReportSize = 63;
using HidReport = std::array<uint8_t, kHidReportSize>;

// The HID interface path of a device: \\?\hid#vid_%04x&pid_%04x#<serial>#{HID class GUID}.
std::string HidInterfacePath(const DeviceConfig& config);

class HidExchange {
public:
    // One output report from the host; the input reports the device sends in answer.
    // gone is set when the device was not on the bus for the handle's arrival.
    std::vector<HidReport> Write(Device& device, uint64_t generation, const uint8_t* report,
                                 bool& gone);

private:
    std::vector<HidReport> Run(Device& device, uint64_t generation, bool& gone);

    bool collecting_ = false; // a header with data to the device has arrived
    Bytes header_;            // bytes 1-23 of the header report
    uint32_t length_ = 0;
    Bytes data_;
};

} // namespace simulator
