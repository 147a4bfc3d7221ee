#pragma once
// Thins out the capture library's per-cycle lines before they reach the debug log: at most one
// line of each kind per interval, the next one passed saying how many were held back. The log
// traces by default and its buffer is trimmed from the front, so a full stream of these lines
// would push a long projection's start-up and connection lines out of it.

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tavex::pathwick::model {

class CCaptureTraceThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{1000};

    // The line to log for this one (its kind, the text before its first digit, decides), or
    // nothing when another line of its kind was logged less than an interval ago.
    std::optional<std::string> Pass(const std::string& line, Clock::time_point now);
    // Forgets every kind seen, so the next line of each passes.
    void Reset();

private:
    struct Kind {
        Clock::time_point last;
        unsigned held = 0;
    };
    std::mutex m_mutex;
    std::map<std::string, Kind> m_kinds;
};

}  // namespace tavex::pathwick::model
