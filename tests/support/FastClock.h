#pragma once
#include "platform/Clock.h"

// The program clock runs faster while it exists, and at its former speed again afterwards.
class FastClock {
public:
    explicit FastClock(unsigned factor) : m_previous(platform::ClockSpeed()) {
        platform::SetClockSpeed(factor);
    }
    ~FastClock() { platform::SetClockSpeed(m_previous); }
    FastClock(const FastClock&) = delete;
    FastClock& operator=(const FastClock&) = delete;

private:
    unsigned m_previous;
};
