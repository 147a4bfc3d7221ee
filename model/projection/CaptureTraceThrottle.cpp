/*
 * Rate-limits log lines by kind, where the kind is the text before the line's first digit (at most
 * 48 characters, with trailing spaces and newlines cut). The first line of a kind always passes.
 * Later lines of that kind are held and counted until an interval has gone by since the last line
 * passed. The next line passed then carries that count. All state is one map under a mutex, so
 * Pass and Reset may be called from any thread.
 */
#include "model/projection/CaptureTraceThrottle.h"

namespace tavex::pathwick::model {

namespace {

constexpr std::size_t kMaxKinds = 64;

std::string KindOf(const std::string& line) {
    // With no digit, find_first_of gives npos and the min caps the cut at 48 characters. So "frame
    // 12 sent\n" gives "frame " (trimmed below to "frame"), and a digitless line keeps at most its
    // first 48 characters.
    std::string kind = line.substr(0, std::min<std::size_t>(line.find_first_of("0123456789"), 48));
    while (!kind.empty() && (kind.back() == ' ' || kind.back() == '\n')) {
        kind.pop_back();
    }
    return kind;
}

}  // namespace

std::optional<std::string> CCaptureTraceThrottle::Pass(const std::string& line,
                                                       Clock::time_point now) {
    const std::string kind = KindOf(line);
    std::lock_guard lock(m_mutex);
    auto found = m_kinds.find(kind);
    if (found == m_kinds.end()) {
        // Instead of evicting one entry, the whole map is dropped once 64 kinds are known, so
        // every kind passes its next line again.
        if (m_kinds.size() >= kMaxKinds) {
            m_kinds.clear();
        }
        m_kinds.emplace(kind, Kind{now, 0});
        return line;
    }
    Kind& seen = found->second;
    // Held lines do not move last, so the interval is counted from the last line passed, not the
    // last one seen.
    if (now - seen.last < kInterval) {
        ++seen.held;
        return std::nullopt;
    }
    seen.last = now;
    if (seen.held == 0) {
        return line;
    }
    std::string passed = line;
    // The count goes before a trailing newline. With 3 held, "frame 9\n" becomes "frame 9 (+3 like
    // it)\n".
    const bool newline = !passed.empty() && passed.back() == '\n';
    if (newline) {
        passed.pop_back();
    }
    passed += " (+" + std::to_string(seen.held) + " like it)";
    if (newline) {
        passed += '\n';
    }
    seen.held = 0;
    return passed;
}

void CCaptureTraceThrottle::Reset() {
    std::lock_guard lock(m_mutex);
    m_kinds.clear();
}

}  // namespace tavex::pathwick::model
