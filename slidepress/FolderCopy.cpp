#include "slidepress/FolderCopy.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "platform/fd/UniqueFd.h"
#include "platform/transfer/PathSafety.h"

namespace slidepress {

namespace fs = std::filesystem;

namespace {

using platform::fd::UniqueFd;

// The name a user goes by, with the number, for messages.
std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const std::string number = "uid " + std::to_string(uid);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return std::string(found->pw_name) + " (" + number + ")";
    }
    return number;
}

// An owner whose links and folders this user may rely on: itself, or root (who could change
// the user's files anyway).
bool Trusted(uid_t owner) {
    return owner == ::geteuid() || owner == 0;
}

// A folder where everyone may add files but only remove their own: what another user made in
// it is theirs to change at any time.
bool SharedWithEveryone(const struct stat& folder) {
    return (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
}

// What a name in a folder comes to once the links on the way are followed: the folder that
// holds the last entry, by descriptor, that entry's name, and the entry itself, opened without
// following it (none when the name is free).
struct Spot {
    UniqueFd holder;
    std::string name;
    UniqueFd entry;
    struct stat st {};
    fs::path shown;  // for messages
};

class TreeCopier {
public:
    explicit TreeCopier(const std::atomic<bool>* cancel) : m_cancel(cancel) {}

    CopyReport Run(const fs::path& from, const fs::path& to) {
        CopyReport report;
        report.outcome = CopyItem(from, to) ? CopyOutcome::eCopied
                         : Cancelled()      ? CopyOutcome::eCancelled
                                            : CopyOutcome::eFailed;
        report.reason = m_reason;
        return report;
    }

private:
    static constexpr int kMaxLinks = 40;

    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    bool Fail(const fs::path& path, const std::string& what) {
        m_reason = path.string() + ": " + what;
        return false;
    }

    // The folder `to` lies in is the one the user chose: it is taken as named (made when
    // missing), links and all. From there on every name is looked up below a folder this copy
    // holds open, so nothing is looked up twice by path.
    bool CopyItem(const fs::path& from, const fs::path& to) {
        const std::string item = to.filename().string();
        if (item.empty() || item == "." || item == "..") {
            return Fail(to, "not a folder name");
        }
        const fs::path chosen = to.has_parent_path() ? to.parent_path() : fs::path(".");
        std::error_code ec;
        fs::create_directories(chosen, ec);
        if (ec) {
            return Fail(chosen, ec.message());
        }
        const UniqueFd folder(::open(chosen.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0) {
            return Fail(chosen, std::strerror(errno));
        }
        UniqueFd deck;
        fs::path shown;
        return OpenFolder(folder.Get(), chosen, item, deck, shown) &&
               CopyFolder(from, deck.Get(), shown);
    }

    bool CopyFolder(const fs::path& from, int to, const fs::path& shown) {
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            entries.push_back(entry);
        }
        if (ec) {
            return Fail(from, ec.message());
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (Cancelled()) {
                return Fail(shown / name, "cancelled");
            }
            bool ok = false;
            if (entry.is_directory(ec)) {
                UniqueFd folder;
                fs::path folderShown;
                ok = OpenFolder(to, shown, name, folder, folderShown) &&
                     CopyFolder(entry.path(), folder.Get(), folderShown);
            } else {
                ok = CopyFile(entry.path(), to, shown, name);
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // Finds where `name` in `folder` leads. A link is followed only when its owner is Trusted
    // (every link of a chain, and those on the way in its text) and only when its chain ends
    // in something: another user's link and a link that leads nowhere are failures that name
    // the link. Each step opens the next entry below the folder reached so far without
    // following it, so a link swapped in meanwhile is met as a link.
    bool Locate(int folder, const fs::path& folderShown, const std::string& name, Spot& spot) {
        UniqueFd dir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (dir.Get() < 0) {
            return Fail(folderShown, std::strerror(errno));
        }
        fs::path dirShown = folderShown;
        std::deque<std::string> rest{name};
        fs::path link;  // the last link followed
        int links = 0;
        while (!rest.empty()) {
            const std::string part = rest.front();
            rest.pop_front();
            if (part == "." && !rest.empty()) {
                continue;
            }
            const fs::path here = dirShown / part;
            UniqueFd entry(::openat(dir.Get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat st {};
            if (entry.Get() < 0 || ::fstat(entry.Get(), &st) != 0) {
                const int error = errno;
                if (error == ENOENT && links > 0) {
                    return Fail(link, "not followed, a symbolic link that leads nowhere");
                }
                if (error == ENOENT && rest.empty()) {
                    spot = Spot{std::move(dir), part, UniqueFd(), {}, here};
                    return true;
                }
                return Fail(here, std::strerror(error));
            }
            if (S_ISLNK(st.st_mode)) {
                if (!Trusted(st.st_uid)) {
                    return Fail(here, "not followed, a symbolic link of " + UserName(st.st_uid));
                }
                // A second name of a trusted link may have been made by anyone where hard
                // links are not restricted.
                if (st.st_nlink > 1) {
                    return Fail(here, "not followed, a symbolic link of " + UserName(st.st_uid) +
                                          " with " + std::to_string(st.st_nlink) + " names");
                }
                std::string text;
                if (++links > kMaxLinks) {
                    return Fail(here, std::strerror(ELOOP));
                }
                if (!ReadLink(entry.Get(), text)) {
                    return Fail(here, std::strerror(errno));
                }
                std::vector<std::string> parts = platform::transfer::SplitPath(text);
                if (parts.empty()) {
                    parts.emplace_back(".");
                }
                rest.insert(rest.begin(), parts.begin(), parts.end());
                if (text.front() == '/') {
                    dir = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    dirShown = "/";
                    if (dir.Get() < 0) {
                        return Fail(dirShown, std::strerror(errno));
                    }
                }
                link = here;
                continue;
            }
            if (rest.empty()) {
                spot = Spot{std::move(dir), part, std::move(entry), st, here};
                return true;
            }
            if (!S_ISDIR(st.st_mode)) {
                return Fail(here, std::strerror(ENOTDIR));
            }
            dir = std::move(entry);
            dirShown = here;
        }
        return Fail(folderShown / name, std::strerror(ENOENT));
    }

    // The text of the link opened (not followed) as `link`.
    static bool ReadLink(int link, std::string& text) {
        std::vector<char> buffer(PATH_MAX);
        const ssize_t got = ::readlinkat(link, "", buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0 || static_cast<std::size_t>(got) == buffer.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        text.assign(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }

    // Opens the folder `name` in `parent`, making it when it is not there. Another user's
    // folder in a folder that everyone may add to is refused: its owner could put links in
    // place of the pictures at any time.
    bool OpenFolder(int parent, const fs::path& parentShown, const std::string& name,
                    UniqueFd& folder, fs::path& shown) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Spot spot;
            if (!Locate(parent, parentShown, name, spot)) {
                return false;
            }
            if (spot.entry.Get() < 0) {
                if (::mkdirat(spot.holder.Get(), spot.name.c_str(), 0777) != 0 && errno != EEXIST) {
                    return Fail(spot.shown, std::strerror(errno));
                }
                continue;  // opened as any other folder, in case another took the name first
            }
            if (!S_ISDIR(spot.st.st_mode)) {
                return Fail(spot.shown, std::strerror(ENOTDIR));
            }
            if (!Trusted(spot.st.st_uid)) {
                // A link's text ending in "." or ".." names the folder by itself, not by
                // its name in the folder that holds it.
                const bool named = spot.name != "." && spot.name != "..";
                const UniqueFd parent(
                    named ? -1
                          : ::openat(spot.entry.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                struct stat holder {};
                if (::fstat(named ? spot.holder.Get() : parent.Get(), &holder) != 0) {
                    return Fail(spot.shown, std::strerror(errno));
                }
                if (SharedWithEveryone(holder)) {
                    return Fail(spot.shown, "not used, a folder of " + UserName(spot.st.st_uid) +
                                                " in a folder where everyone may add files");
                }
            }
            folder = std::move(spot.entry);
            shown = spot.shown;
            return true;
        }
        return Fail(parentShown / name, std::strerror(ENOENT));
    }

    // Writes the copy under a temporary name beside the picture it replaces and puts it in
    // that place only once it is whole: a failure leaves the earlier picture as it was. Where
    // the name is a link that Locate follows, the picture it leads to is replaced in its own
    // folder; the earlier picture keeps its mode and owner, and one this user may not write is
    // refused. Nothing existing is ever opened for writing: a name swapped meanwhile is
    // replaced by the rename, not written through.
    bool CopyFile(const fs::path& from, int folder, const fs::path& folderShown,
                  const std::string& name) {
        UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.Get() < 0) {
            return Fail(from, std::strerror(errno));
        }
        Spot spot;
        if (!Locate(folder, folderShown, name, spot)) {
            return false;
        }
        const int holder = spot.holder.Get();
        const fs::path& to = spot.shown;
        const bool replacing = spot.entry.Get() >= 0;
        if (replacing && !S_ISREG(spot.st.st_mode)) {
            return Fail(to, S_ISDIR(spot.st.st_mode) ? std::strerror(EISDIR) : "not a file");
        }
        if (replacing &&
            ::faccessat(holder, spot.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
            return Fail(to, std::strerror(errno));
        }
        const struct stat& earlier = spot.st;
        std::string temporary;
        int fd = -1;
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            temporary = platform::transfer::TemporaryName(spot.name);
            fd = ::openat(holder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        UniqueFd out(fd);
        if (out.Get() < 0) {
            return Fail(to, std::strerror(errno));
        }
        // The earlier picture's owner is kept where we may set it (root replacing a user's
        // picture); the mode is set after it, as a change of owner clears set-id bits.
        if (replacing && (earlier.st_uid != ::geteuid() || earlier.st_gid != ::getegid()) &&
            ::fchown(out.Get(), earlier.st_uid, earlier.st_gid) != 0 && errno != EPERM) {
            Fail(to, std::strerror(errno));
            ::unlinkat(holder, temporary.c_str(), 0);
            return false;
        }
        if (replacing && ::fchmod(out.Get(), earlier.st_mode & 07777) != 0) {
            Fail(to, std::strerror(errno));
            ::unlinkat(holder, temporary.c_str(), 0);
            return false;
        }
        // Flushed before the rename, so that the new name never points at missing data.
        const bool written = CopyBlocks(in.Get(), out.Get(), from, to) &&
                             (::fsync(out.Get()) == 0 || errno == EINVAL);
        if (!written || out.Close() != 0 ||
            ::renameat(holder, temporary.c_str(), holder, spot.name.c_str()) != 0) {
            if (m_reason.empty()) {
                Fail(to, std::strerror(errno));
            }
            ::unlinkat(holder, temporary.c_str(), 0);
            return false;
        }
        return true;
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
