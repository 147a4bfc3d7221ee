#pragma once

// Keeps every line the capture library hands its trace sink while it lives; standard output
// takes the lines again afterwards.

#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureTrace.h"

namespace capture_test {

class CaptureTraceRecorder {
public:
    CaptureTraceRecorder() {
        Take();
        SetCaptureTraceSink(&Keep);
    }
    ~CaptureTraceRecorder() { SetCaptureTraceSink(nullptr); }
    CaptureTraceRecorder(const CaptureTraceRecorder&) = delete;
    CaptureTraceRecorder& operator=(const CaptureTraceRecorder&) = delete;

    // The lines handed over so far, oldest first; forgets them.
    static std::vector<std::string> Take() {
        std::lock_guard lock(Mutex());
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }

private:
    static void Keep(const char* line) {
        std::lock_guard lock(Mutex());
        Lines().emplace_back(line);
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

}  // namespace capture_test
