/*
 * Supplies the one steady clock that System() returns: a function-local object whose millisecond
 * count is cut to its low 32 bits, so the tick wraps about every 49.7 days.
 */
#include "capture/CaptureClock.h"

#include <chrono>
#include <thread>

namespace {

class SteadyCaptureClock : public CaptureClock {
public:
    uint32_t NowMs() override {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

CaptureClock& CaptureClock::System() {
    static SteadyCaptureClock clock;
    return clock;
}
