#pragma once

#include <chrono>
#include <cstdint>

namespace tavex::pathwick::model {

// The millisecond clock that times a projection executor's retry window.
class IProjectionExecutorClock {
public:
    virtual ~IProjectionExecutorClock() = default;
    // Milliseconds of a monotonic 64-bit clock; it never wraps while the process runs.
    virtual std::int64_t NowMilliseconds() const = 0;
};

class CSteadyProjectionExecutorClock : public IProjectionExecutorClock {
public:
    std::int64_t NowMilliseconds() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace tavex::pathwick::model
