#pragma once

// How many threads this process has, for tests that check nothing is left running.
#include <dirent.h>

#include <chrono>
#include <thread>

namespace skvtest {

// Threads of this process. A thread made and joined first lets a sanitizer start its own
// helper thread before anything is counted.
inline int ThreadCount() {
    static const bool warmedUp = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmedUp;
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            count += entry->d_name[0] != '.';
        }
        closedir(dir);
    }
    return count;
}

// Threads of this process once there are at most `most`, or when `limit` has passed: a thread
// that has been joined may still be listed for a moment while the kernel ends it, longer on a
// busy machine, while a thread left running stays listed.
inline int ThreadCountOnceAtMost(int most,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int count = ThreadCount();
    while (count > most && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = ThreadCount();
    }
    return count;
}

}  // namespace skvtest
