#pragma once
// One command as the device receives it over any access path, and the device's answer.
#include <cstdint>
#include <string>

#include "simulator/Bytes.h"

namespace simulator {

enum class Direction { None, In, Out };

struct Request {
    std::string path;           // SPT-D, SPT-B, ASPI, W98, HID: how it arrived (transcript)
    std::string target;         // drive letter, host adapter or "hid"
    uint8_t peripheralType = 0; // INQUIRY byte 0 on this LUN: 5 CD-ROM, 0 disk
    Bytes cdb;                  // as received (14 bytes on NT)
    Bytes received;             // the command as the path carried it (HID: header bytes
                                // 1-23), when it is not the CDB itself; for the transcript
    Direction direction = Direction::None;
    uint32_t length = 0; // the host's transfer length
    Bytes dataOut;       // the host's data for a transfer to the device
};

enum class Outcome { Good, Check, Gone, Hung, NoStatus };

enum class Leave { Stay, DetachAttach, SwapToDisk };

struct Reply {
    Outcome outcome = Outcome::Good;
    uint8_t senseKey = 0, senseCode = 0, senseQualifier = 0;
    Bytes dataIn; // what the device transfers to the host, at most the host's length
    Leave leave = Leave::Stay;
    std::string fault; // name of the injected fault that shaped the answer
    int hidStatus = -1, hidCode = -1, dropReport = -1; // HID report faults (-1: none)

    void Fail(uint8_t key, uint8_t code, uint8_t qualifier = 0) {
        outcome = Outcome::Check;
        senseKey = key, senseCode = code, senseQualifier = qualifier;
        dataIn.clear();
        leave = Leave::Stay;
    }
};

// The 18 bytes of fixed-format sense data.
inline Bytes SenseBytes(uint8_t key, uint8_t code, uint8_t qualifier) {
    Bytes sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = code;
    sense[13] = qualifier;
    return sense;
}

} // namespace simulator
