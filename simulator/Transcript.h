#pragma once
// The device's command transcript: one line per command received, in the device's folder.
//   #<seq> t=<ms> pid=<pid> <path>:<target> <op> cdb=<hex> <in|out|none><len> d=<hex> -> <result>
// Passwords never appear: their bytes are written as "**".
#include <cstdint>
#include <string>

#include "simulator/Command.h"

namespace simulator {

std::string TranscriptLine(uint64_t sequence, uint32_t milliseconds, uint32_t pid,
                           const Request& request, const Reply& reply);

} // namespace simulator
