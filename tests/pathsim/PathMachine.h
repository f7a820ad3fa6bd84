#pragma once
// The simulated machine of this test process: bound at start, removed at exit.
#include "platform/Clock.h"
#include "simulator/Device.h"
#include "simulator/Machine.h"
#include "tests/support/FastClock.h"

#include <functional>
#include <string>

namespace pathsim {

// The devices that take HID exchanges carry the process id in their serial: the library's
// HID mutex is named after the serial, and test processes in one prefix must not share it.
extern const char* const kHid;                          // with its HID interface
inline constexpr char kShape[] = "PATHSIMSHAPE0002";    // HID with other usage pages
inline constexpr char kCounts[] = "PATHSIMCOUNTS003";   // HID with other data index counts
inline constexpr char kOtherVid[] = "PATHSIMVID000004"; // HID under another vendor id
inline constexpr char kDisk[] = "PATHSIMDISK00005";     // a removable disk, letter U
inline constexpr char kBoth[] = "PATHSIMBOTH00006";     // CD-ROM and disk, letters S and T
extern const char* const kLater;                        // HID, letter V; plugged by the tests

simulator::Family Family();
simulator::Machine TheMachine();
std::string Transcript(const char* serial);
// The serial's drive letters while it is attached, else "".
std::string Letters(const char* serial);
// Adds a fault rule to the device; false when the rule does not parse.
bool AddFault(const char* serial, const char* rule);
// Waits, on the program clock, until the condition holds; false after the limit.
bool WaitUntil(const std::function<bool()>& done, unsigned long milliseconds = 600000);

} // namespace pathsim

#define ONLY_ON(family)                                                                            \
    if (pathsim::Family() != simulator::Family::family) {                                          \
        GTEST_SKIP() << "another Windows family's path";                                           \
    }
