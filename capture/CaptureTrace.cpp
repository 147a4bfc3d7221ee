/*
 * Formats each trace call into a 512-byte buffer. Without a sink the text is written straight to
 * standard output. With one, it is added to the calling thread's pending line, which goes to the
 * sink whole once it ends in a newline or reaches 4096 characters.
 */
#include "capture/CaptureTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::atomic<CaptureTraceSink> g_sink{nullptr};

// A thread's line while its pieces come in; longer ones are handed over as they are.
constexpr std::size_t kLongestPendingLine = 4096;
thread_local std::string t_pending;

void HandOver(CaptureTraceSink sink) {
    // t_pending is never empty here; a line cut off at 4096 characters gets its own newline.
    if (t_pending.back() != '\n') {
        t_pending += '\n';
    }
    sink(t_pending.c_str());
    t_pending.clear();
}

}  // namespace

void SetCaptureTraceSink(CaptureTraceSink sink) {
    g_sink.store(sink);
}

void CaptureTrace(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Empty output or a formatting error is dropped.
    if (length <= 0) {
        return;
    }
    const CaptureTraceSink sink = g_sink.load();
    if (sink == nullptr) {
        std::fputs(text, stdout);
        // Standard output is flushed only when the text ends a line.
        if (text[std::char_traits<char>::length(text) - 1] == '\n') {
            std::fflush(stdout);
        }
        return;
    }
    t_pending += text;
    if (t_pending.back() == '\n' || t_pending.size() >= kLongestPendingLine) {
        HandOver(sink);
    }
}

void CaptureTraceEndLine() {
    const CaptureTraceSink sink = g_sink.load();
    if (sink != nullptr && !t_pending.empty()) {
        HandOver(sink);
    }
}
