#pragma once
// Millisecond tick and sleep used for the pump's pacing and time stamps. The system clock
// is the steady clock; tests give their own.

#include <cstdint>

class CaptureClock {
public:
    virtual ~CaptureClock() = default;
    // Milliseconds of a steady clock, wrapping at 2^32.
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;

    static CaptureClock& System();
};
