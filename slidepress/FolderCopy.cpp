#include "slidepress/FolderCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/transfer/PathSafety.h"

namespace slidepress {

namespace fs = std::filesystem;

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Closes now and reports the result: a full disk may show only here.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

class TreeCopier {
public:
    explicit TreeCopier(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

    CopyReport Run(const fs::path& from, const fs::path& to) {
        CopyReport report;
        report.outcome = CopyFolder(from, to) ? CopyOutcome::eCopied
                         : Cancelled()        ? CopyOutcome::eCancelled
                                              : CopyOutcome::eFailed;
        report.reason = m_reason;
        return report;
    }

private:
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    bool Fail(const fs::path& path, const std::string& what) {
        m_reason = path.string() + ": " + what;
        return false;
    }

    bool CopyFolder(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::create_directories(to, ec);
        if (ec) {
            return Fail(to, ec.message());
        }
        std::vector<fs::directory_entry> entries;
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            entries.push_back(entry);
        }
        if (ec) {
            return Fail(from, ec.message());
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            if (Cancelled()) {
                return Fail(entry.path(), "cancelled");
            }
            const fs::path target = to / entry.path().filename();
            const bool ok = entry.is_directory(ec) ? CopyFolder(entry.path(), target)
                                                   : CopyFile(entry.path(), target);
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // Writes the copy under a temporary name beside the target and puts it in the target's
    // place only once it is whole: a failure leaves the earlier file as it was. A link is
    // followed, and the file it leads to is replaced; an earlier file keeps its mode, and one
    // this user may not write is refused.
    bool CopyFile(const fs::path& from, const fs::path& link) {
        Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) {
            return Fail(from, std::strerror(errno));
        }
        fs::path to;
        if (!LinkTarget(link, to)) {
            return Fail(link, std::strerror(errno));
        }
        struct stat earlier {};
        const bool replacing = ::stat(to.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
        if (replacing && ::faccessat(AT_FDCWD, to.c_str(), W_OK, AT_EACCESS) != 0) {
            return Fail(to, std::strerror(errno));
        }
        fs::path temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            temporary =
                to.parent_path() / platform::transfer::TemporaryName(to.filename().string());
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        Fd out(fd);
        if (out.get() < 0) {
            return Fail(to, std::strerror(errno));
        }
        // The earlier picture's owner is kept where we may set it (root replacing a user's
        // picture); the mode is set after it, as a change of owner clears set-id bits.
        if (replacing && (earlier.st_uid != ::geteuid() || earlier.st_gid != ::getegid()) &&
            ::fchown(out.get(), earlier.st_uid, earlier.st_gid) != 0 && errno != EPERM) {
            Fail(to, std::strerror(errno));
            ::unlink(temporary.c_str());
            return false;
        }
        if (replacing && ::fchmod(out.get(), earlier.st_mode & 07777) != 0) {
            Fail(to, std::strerror(errno));
            ::unlink(temporary.c_str());
            return false;
        }
        // Flushed before the rename, so that the new name never points at missing data.
        const bool written = CopyBlocks(in.get(), out.get(), from, to) &&
                             (::fsync(out.get()) == 0 || errno == EINVAL);
        if (!written || !out.Close() || ::rename(temporary.c_str(), to.c_str()) != 0) {
            if (m_reason.empty()) {
                Fail(to, std::strerror(errno));
            }
            ::unlink(temporary.c_str());
            return false;
        }
        return true;
    }

    // The path a chain of symbolic links at `path` ends in (`path` itself when it is no link),
    // which need not exist yet. False with errno set on a loop or an unreadable link.
    static bool LinkTarget(const fs::path& path, fs::path& target) {
        target = path;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
                return true;
            }
            std::error_code ec;
            const fs::path next = fs::read_symlink(target, ec);
            if (ec) {
                errno = ec.value();
                return false;
            }
            target = next.is_absolute() ? next : target.parent_path() / next;
        }
        errno = ELOOP;
        return false;
    }

    bool CopyBlocks(int in, int out, const fs::path& from, const fs::path& to) {
        std::vector<char> block(1 << 16);
        for (;;) {
            if (Cancelled()) {
                return Fail(to, "cancelled");
            }
            const ssize_t got = ::read(in, block.data(), block.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return Fail(from, std::strerror(errno));
            }
            if (got == 0) {
                return true;
            }
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(got)) {
                const ssize_t put =
                    ::write(out, block.data() + done, static_cast<std::size_t>(got) - done);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    return Fail(to, std::strerror(put < 0 ? errno : ENOSPC));
                }
                done += static_cast<std::size_t>(put);
            }
        }
    }

    const std::atomic<bool>* m_cancel;
    std::string m_reason;
};

}  // namespace

CopyReport CopyFolderInNameOrder(const fs::path& from, const fs::path& to,
                                 const std::atomic<bool>* cancel) {
    return TreeCopier(cancel).Run(from, to);
}

}  // namespace slidepress
