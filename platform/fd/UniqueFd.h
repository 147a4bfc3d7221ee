#pragma once
// The one owner of a file descriptor: closed when the owner goes or is given another, or now by
// Close(), which says what close() said. Some file systems report a write's failure only
// there (a network or FUSE file system that stores at close), so a writer whose file must be
// complete calls Close() and checks it before it renames or reports the file.

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform::fd {

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return m_fd; }
    bool Valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return Valid(); }

    // Gives the descriptor up without closing it.
    [[nodiscard]] int Release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the held descriptor, if any, without a word, and holds fd instead. errno is kept,
    // so that a caller may still read what its own last call set.
    void Reset(int fd = -1) noexcept {
        const int old = std::exchange(m_fd, fd);
        if (old >= 0) {
            const int saved = errno;
            ::close(old);
            errno = saved;
        }
    }

    // Closes now: 0, or the error close() gave (EIO, ENOSPC, EDQUOT, EINTR, ...); 0 when
    // nothing was held. Never retried: on Linux the descriptor is released whatever close()
    // returns, and a retry could close one another thread has just opened.
    [[nodiscard]] int Close() noexcept {
        const int old = std::exchange(m_fd, -1);
        if (old < 0) {
            return 0;
        }
        return ::close(old) == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

}  // namespace platform::fd
