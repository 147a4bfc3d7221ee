#pragma once

// How many threads this process has, for tests that check nothing is left running.
#include <dirent.h>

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

}  // namespace skvtest
