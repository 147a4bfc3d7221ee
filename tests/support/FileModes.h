#pragma once

// The permission bits of a file or folder, and the process's file-mode mask for a while.

#include <sys/stat.h>

#include <filesystem>

namespace skvtest {

// The entry's permission bits (links not followed); -1 when it cannot be read.
inline int ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

// Sets the file-mode mask while it lives, then restores the old one.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

}  // namespace skvtest
