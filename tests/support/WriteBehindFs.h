/*
 * Gives tests a mount where write() always succeeds and storage failures surface only at close().
 * The constructor mounts a size-limited tmpfs as the store and a FUSE mount over it, then starts
 * Serve() on its own thread. Serve() reads one kernel request at a time from /dev/fuse, and
 * Handle() answers it with calls relative to m_storeFd. Writes go into a handle's pending list and
 * reach the store only on FLUSH or RELEASE, so a full store becomes the error of close(). The
 * destructor detaches the mount, wakes the server through the eventfd, joins it, and then unmounts
 * and deletes the store.
 */
#pragma once

// A file system that stores a file's writes when the file is closed, as a network file system
// with a write cache does: write() takes the bytes, and a failure to store them (here: its
// store is full) shows only as the error of close(). It is a FUSE file system served by a
// thread of the test over /dev/fuse, one flat folder kept in a small tmpfs (its store), both
// mounted in a mount namespace of the calling thread's own. fsync() promises nothing: it is
// not implemented, which the kernel answers with success. Needs root; Problem() says why it
// could not be mounted.
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fd/UniqueFd.h"

namespace skvtest {

class WriteBehindFs {
public:
    // storeSize: the tmpfs size option ("64k").
    explicit WriteBehindFs(const std::string& storeSize) {
        // Every failure below returns early with m_problem set, leaving later steps undone;
        // m_storeMounted and m_mounted tell the destructor which mounts exist to be undone.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skv-writebehind-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            m_problem = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        m_top = pattern;
        m_store = m_top / "store";
        m_mount = m_top / "mount";
        std::filesystem::create_directory(m_store);
        std::filesystem::create_directory(m_mount);
        if (::unshare(CLONE_NEWNS) != 0) {
            m_problem = std::string("unshare: ") + std::strerror(errno);
            return;
        }
        // Makes every mount in the new namespace private, so the tmpfs and FUSE mounts below do
        // not propagate back to the namespace the process started in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_problem = std::string("private mounts: ") + std::strerror(errno);
            return;
        }
        if (::mount("tmpfs", m_store.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    ("size=" + storeSize + ",mode=0700").c_str()) != 0) {
            m_problem = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        m_storeMounted = true;
        m_storeFd.Reset(::open(m_store.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        m_device.Reset(::open("/dev/fuse", O_RDWR | O_CLOEXEC));
        m_stop.Reset(::eventfd(0, EFD_CLOEXEC));
        if (!m_storeFd || !m_device || !m_stop) {
            m_problem = std::string("open /dev/fuse: ") + std::strerror(errno);
            return;
        }
        // fd= ties the mount to this device connection, rootmode=40700 makes the root a folder
        // with mode 0700, and user_id/group_id name the user whose processes may use the mount.
        const std::string options = "fd=" + std::to_string(m_device.Get()) +
                                    ",rootmode=40700,user_id=" + std::to_string(::getuid()) +
                                    ",group_id=" + std::to_string(::getgid());
        if (::mount("writebehind", m_mount.c_str(), "fuse.writebehind", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            m_problem = std::string("mount fuse: ") + std::strerror(errno);
            return;
        }
        m_mounted = true;
        // Must be set before the thread starts, since from then on only the server touches
        // m_names; an empty name makes NameOf give "." for the root.
        m_names[FUSE_ROOT_ID] = "";
        m_server = std::thread([this] { Serve(); });
    }

    // Order matters: the lazy unmount stops new requests, the eventfd write ends Serve()'s poll,
    // and the store's file descriptors are closed before the tmpfs is detached and the folder
    // removed.
    ~WriteBehindFs() {
        if (m_mounted) {
            ::umount2(m_mount.c_str(), MNT_DETACH);
        }
        if (m_server.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_stop.Get(), &one, sizeof one);
            m_server.join();
        }
        m_files.clear();
        m_storeFd.Reset();
        if (m_storeMounted) {
            ::umount2(m_store.c_str(), MNT_DETACH);
        }
        if (!m_top.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_top, ignored);
        }
    }
    WriteBehindFs(const WriteBehindFs&) = delete;
    WriteBehindFs& operator=(const WriteBehindFs&) = delete;

    const std::string& Problem() const { return m_problem; }
    // Where the file system is mounted, and where it keeps what it stored.
    const std::filesystem::path& Mount() const { return m_mount; }
    const std::filesystem::path& Store() const { return m_store; }

    // Fills the store with a file of its own up to the last byte; false when it never filled.
    bool FillStore() const {
        // The filler is made in the store directly, not through Mount(), so no write-behind is
        // involved; a lookup through the mount can still find it.
        const platform::fd::UniqueFd file(
            ::openat(m_storeFd.Get(), ".filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        if (!file) {
            return false;
        }
        // Whole 4096-byte blocks are written until one fails with ENOSPC, capped at 2^20 blocks; a
        // "64k" store fills after about 16 of them. Then single bytes use up the space left in a
        // partly filled block.
        const std::string block(4096, 'f');
        bool full = false;
        for (int i = 0; i < 1 << 20 && !full; ++i) {
            full = ::write(file.Get(), block.data(), block.size()) < 0 && errno == ENOSPC;
        }
        for (int i = 0; i < 4096 && full; ++i) {
            if (::write(file.Get(), block.data(), 1) < 0) {
                break;  // the last partial block is taken too
            }
        }
        return full;
    }

private:
    // A file open through the mount: fd is its file in the store, opened read-write, and pending
    // holds the bytes that write() accepted, in arrival order, until Store() writes them.
    struct OpenFile {
        platform::fd::UniqueFd fd;
        std::vector<std::pair<std::uint64_t, std::string>> pending;  // offset, bytes
    };

    void Serve() {
        // The kernel wants a read buffer of at least FUSE_MIN_READ_BUFFER, and max_write from
        // FUSE_INIT is 64 KiB, so one WRITE request with its headers always fits.
        std::vector<char> buffer(FUSE_MIN_READ_BUFFER + (1 << 20));
        for (;;) {
            pollfd watched[2] = {{m_device.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // A stop signal wins even when a request is waiting too, so the join in the destructor
            // never waits on a request.
            if (watched[1].revents != 0) {
                return;
            }
            const ssize_t n = ::read(m_device.Get(), buffer.data(), buffer.size());
            if (n < 0 && (errno == EINTR || errno == ENOENT || errno == EAGAIN)) {
                continue;
            }
            // Any other read failure, such as the one after the mount is gone, or a read shorter
            // than a header ends the server.
            if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) {
                return;  // unmounted
            }
            fuse_in_header header;
            std::memcpy(&header, buffer.data(), sizeof header);
            Handle(header, buffer.data() + sizeof header,
                   static_cast<std::size_t>(n) - sizeof header);
        }
    }

    // memcpy instead of a cast, since the body inside the byte buffer need not be aligned for T.
    template <typename T>
    static T Take(const char* body) {
        T value;
        std::memcpy(&value, body, sizeof value);
        return value;
    }

    // The kernel expects a negative errno in the reply header, and len must equal the total bytes
    // written. Data is sent only with success and a non-zero size, so an error reply is the header
    // alone.
    void Reply(const fuse_in_header& header, int error, const void* data = nullptr,
               std::size_t size = 0) {
        fuse_out_header out{};
        out.unique = header.unique;
        out.error = error == 0 ? 0 : -error;
        iovec parts[2] = {{&out, sizeof out}, {const_cast<void*>(data), size}};
        const int count = error == 0 && size > 0 ? 2 : 1;
        out.len = static_cast<std::uint32_t>(sizeof out + (count == 2 ? size : 0));
        [[maybe_unused]] const ssize_t n = ::writev(m_device.Get(), parts, count);
    }

    template <typename T>
    void ReplyWith(const fuse_in_header& header, const T& value) {
        Reply(header, 0, &value, sizeof value);
    }

    // Linear search of the names already known, so a name looked up again keeps its node id; a new
    // name gets the next id, starting just above FUSE_ROOT_ID.
    std::uint64_t IdFor(const std::string& name) {
        for (const auto& [id, known] : m_names) {
            if (known == name) {
                return id;
            }
        }
        m_names[m_nextId] = name;
        return m_nextId++;
    }

    // The store's entry of a node: "." for the folder.
    std::string NameOf(std::uint64_t node) const {
        const auto found = m_names.find(node);
        return found == m_names.end() || found->second.empty() ? "." : found->second;
    }

    // ino is the FUSE node id, not the store's inode number, so it matches what LOOKUP returned
    // for the name.
    static fuse_attr AttrOf(const struct stat& st, std::uint64_t node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.size = static_cast<std::uint64_t>(st.st_size);
        attr.blocks = static_cast<std::uint64_t>(st.st_blocks);
        attr.atime = static_cast<std::uint64_t>(st.st_atim.tv_sec);
        attr.mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
        attr.ctime = static_cast<std::uint64_t>(st.st_ctim.tv_sec);
        attr.atimensec = static_cast<std::uint32_t>(st.st_atim.tv_nsec);
        attr.mtimensec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
        attr.ctimensec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
        attr.mode = st.st_mode;
        attr.nlink = static_cast<std::uint32_t>(st.st_nlink);
        attr.uid = st.st_uid;
        attr.gid = st.st_gid;
        attr.blksize = static_cast<std::uint32_t>(st.st_blksize);
        return attr;
    }

    void ReplyAttr(const fuse_in_header& header, std::uint64_t node) {
        struct stat st {};
        if (::fstatat(m_storeFd.Get(), NameOf(node).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            Reply(header, errno);
            return;
        }
        fuse_attr_out out{};
        out.attr = AttrOf(st, node);
        ReplyWith(header, out);
    }

    // The zeroed entry leaves the entry and attribute valid times at 0, so the kernel keeps no
    // cached lookup and asks again on each use.
    bool Entry(const std::string& name, fuse_entry_out& entry, int& error) {
        struct stat st {};
        if (::fstatat(m_storeFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = errno;
            return false;
        }
        entry = {};
        entry.nodeid = IdFor(name);
        entry.attr = AttrOf(st, entry.nodeid);
        return true;
    }

    // Writes what the file was given to the store; 0 or the error.
    static int Store(OpenFile& file) {
        int error = 0;
        for (const auto& [offset, bytes] : file.pending) {
            std::size_t done = 0;
            while (error == 0 && done < bytes.size()) {
                const ssize_t n = ::pwrite(file.fd.Get(), bytes.data() + done, bytes.size() - done,
                                           static_cast<off_t>(offset + done));
                if (n < 0) {
                    error = errno;
                } else {
                    done += static_cast<std::size_t>(n);
                }
            }
        }
        file.pending.clear();
        return error;
    }

    void Handle(const fuse_in_header& header, const char* body, std::size_t size) {
        switch (header.opcode) {
            case FUSE_INIT: {
                const auto in = Take<fuse_init_in>(body);
                fuse_init_out out{};
                out.major = FUSE_KERNEL_VERSION;
                out.minor = FUSE_KERNEL_MINOR_VERSION;
                out.max_readahead = in.max_readahead;
                // Caps each WRITE request at 64 KiB. No optional features are asked for, since the
                // flags in the reply stay zero.
                out.max_write = 1 << 16;
                ReplyWith(header, out);
                return;
            }
            case FUSE_LOOKUP: {
                fuse_entry_out entry;
                int error = 0;
                // The body of a lookup is the name, NUL-terminated; strnlen keeps the read within
                // the request.
                if (Entry(std::string(body, strnlen(body, size)), entry, error)) {
                    ReplyWith(header, entry);
                } else {
                    Reply(header, error);
                }
                return;
            }
            case FUSE_GETATTR:
                ReplyAttr(header, header.nodeid);
                return;
            // Applies each change the valid bits ask for, in turn, to the store entry. If several
            // fail, the last errno is the one returned; on success the reply holds the attributes
            // as stored now.
            case FUSE_SETATTR: {
                const auto in = Take<fuse_setattr_in>(body);
                const std::string name = NameOf(header.nodeid);
                int error = 0;
                if ((in.valid & FATTR_MODE) != 0 &&
                    ::fchmodat(m_storeFd.Get(), name.c_str(), in.mode & 07777, 0) != 0) {
                    error = errno;
                }
                if ((in.valid & FATTR_SIZE) != 0) {
                    const platform::fd::UniqueFd file(
                        ::openat(m_storeFd.Get(), name.c_str(), O_WRONLY | O_CLOEXEC));
                    if (!file || ::ftruncate(file.Get(), static_cast<off_t>(in.size)) != 0) {
                        error = errno;
                    }
                }
                if ((in.valid & (FATTR_ATIME | FATTR_MTIME)) != 0) {
                    timespec times[2] = {{static_cast<time_t>(in.atime), in.atimensec},
                                         {static_cast<time_t>(in.mtime), in.mtimensec}};
                    if ((in.valid & FATTR_ATIME) == 0) {
                        times[0].tv_nsec = UTIME_OMIT;
                    }
                    if ((in.valid & FATTR_MTIME) == 0) {
                        times[1].tv_nsec = UTIME_OMIT;
                    }
                    if (::utimensat(m_storeFd.Get(), name.c_str(), times, 0) != 0) {
                        error = errno;
                    }
                }
                if (error != 0) {
                    Reply(header, error);
                } else {
                    ReplyAttr(header, header.nodeid);
                }
                return;
            }
            case FUSE_CREATE: {
                const auto in = Take<fuse_create_in>(body);
                const char* text = body + sizeof in;
                // The name follows the fixed part of the request; only O_EXCL and O_TRUNC of the
                // caller's flags are used, and the file is always opened read-write so the handle
                // can serve reads and writes alike.
                const std::string name(text, strnlen(text, size - sizeof in));
                platform::fd::UniqueFd file(
                    ::openat(m_storeFd.Get(), name.c_str(),
                             O_RDWR | O_CREAT | O_CLOEXEC | (in.flags & (O_EXCL | O_TRUNC)),
                             in.mode & ~in.umask & 07777));
                fuse_entry_out entry;
                int error = file ? 0 : errno;
                if (!file || !Entry(name, entry, error)) {
                    Reply(header, error);
                    return;
                }
                const std::uint64_t handle = m_nextHandle++;
                m_files[handle].fd = std::move(file);
                struct {
                    fuse_entry_out entry;
                    fuse_open_out open;
                } out{entry, {}};
                out.open.fh = handle;
                ReplyWith(header, out);
                return;
            }
            case FUSE_OPEN: {
                const auto in = Take<fuse_open_in>(body);
                // The access mode asked for is not used: the store file is opened read-write, and
                // only O_TRUNC is taken from the caller's flags.
                platform::fd::UniqueFd file(::openat(m_storeFd.Get(), NameOf(header.nodeid).c_str(),
                                                     O_RDWR | O_CLOEXEC | (in.flags & O_TRUNC)));
                if (!file) {
                    Reply(header, errno);
                    return;
                }
                const std::uint64_t handle = m_nextHandle++;
                m_files[handle].fd = std::move(file);
                fuse_open_out out{};
                out.fh = handle;
                ReplyWith(header, out);
                return;
            }
            case FUSE_READ: {
                const auto in = Take<fuse_read_in>(body);
                const auto file = m_files.find(in.fh);
                if (file == m_files.end()) {
                    Reply(header, EBADF);
                    return;
                }
                // Reads go to the store file, so they see only what has already been stored, not
                // bytes still pending on any handle. A read past the end gives a shorter reply.
                std::string bytes(in.size, '\0');
                const ssize_t n = ::pread(file->second.fd.Get(), bytes.data(), bytes.size(),
                                          static_cast<off_t>(in.offset));
                if (n < 0) {
                    Reply(header, errno);
                    return;
                }
                Reply(header, 0, bytes.data(), static_cast<std::size_t>(n));
                return;
            }
            case FUSE_WRITE: {
                const auto in = Take<fuse_write_in>(body);
                const auto file = m_files.find(in.fh);
                // The size check keeps the copy below within the bytes read from the device.
                if (file == m_files.end() || sizeof in + in.size > size) {
                    Reply(header, EBADF);
                    return;
                }
                // The write is only queued, and the reply claims all in.size bytes, so write()
                // succeeds even when the store has no room left.
                file->second.pending.emplace_back(in.offset,
                                                  std::string(body + sizeof in, in.size));
                fuse_write_out out{};
                out.size = in.size;
                ReplyWith(header, out);
                return;
            }
            case FUSE_FLUSH: {
                // The kernel sends FLUSH on each close() of a descriptor, and this reply becomes
                // close()'s result, so ENOSPC from Store() reaches the program here.
                const auto file = m_files.find(Take<fuse_flush_in>(body).fh);
                Reply(header, file == m_files.end() ? EBADF : Store(file->second));
                return;
            }
            case FUSE_RELEASE: {
                // Stores whatever is still pending, but the error is dropped, since the kernel
                // does not pass a RELEASE error on to anyone.
                const auto file = m_files.find(Take<fuse_release_in>(body).fh);
                if (file != m_files.end()) {
                    Store(file->second);
                    m_files.erase(file);
                }
                Reply(header, 0);
                return;
            }
            case FUSE_UNLINK: {
                const std::string name(body, strnlen(body, size));
                if (::unlinkat(m_storeFd.Get(), name.c_str(), 0) != 0) {
                    Reply(header, errno);
                    return;
                }
                // Drops the node bound to the name; IdFor finds it, or makes one that is erased at
                // once.
                m_names.erase(IdFor(name));
                Reply(header, 0);
                return;
            }
            case FUSE_RENAME:
            case FUSE_RENAME2: {
                // Both request kinds put the two names, each NUL-terminated, after a fixed header
                // whose size depends on the opcode; only RENAME2 carries flags, which go on to
                // renameat2.
                const std::size_t skip =
                    header.opcode == FUSE_RENAME ? sizeof(fuse_rename_in) : sizeof(fuse_rename2_in);
                const unsigned flags =
                    header.opcode == FUSE_RENAME ? 0 : Take<fuse_rename2_in>(body).flags;
                const std::string from(body + skip, strnlen(body + skip, size - skip));
                const char* second = body + skip + from.size() + 1;
                const std::string to(second, strnlen(second, size - skip - from.size() - 1));
                if (::renameat2(m_storeFd.Get(), from.c_str(), m_storeFd.Get(), to.c_str(),
                                flags) != 0) {
                    Reply(header, errno);
                    return;
                }
                // The node that held the target name is dropped, and the node of the source now
                // names the target, so the kernel's node id follows the moved file.
                m_names.erase(IdFor(to));
                m_names[IdFor(from)] = to;
                Reply(header, 0);
                return;
            }
            // Reports the store's tmpfs figures, so free space seen through the mount falls as the
            // store fills.
            case FUSE_STATFS: {
                struct statvfs st {};
                if (::fstatvfs(m_storeFd.Get(), &st) != 0) {
                    Reply(header, errno);
                    return;
                }
                fuse_statfs_out out{};
                out.st.blocks = st.f_blocks;
                out.st.bfree = st.f_bfree;
                out.st.bavail = st.f_bavail;
                out.st.files = st.f_files;
                out.st.ffree = st.f_ffree;
                out.st.bsize = static_cast<std::uint32_t>(st.f_bsize);
                out.st.frsize = static_cast<std::uint32_t>(st.f_frsize);
                out.st.namelen = static_cast<std::uint32_t>(st.f_namemax);
                ReplyWith(header, out);
                return;
            }
            case FUSE_FORGET:
            case FUSE_BATCH_FORGET:
            case FUSE_INTERRUPT:
                return;  // no answer is wanted
            default:
                Reply(header, ENOSYS);  // fsync among them: it keeps no promise here
                return;
        }
    }

    // m_top holds the store and mount folders and is removed whole by the destructor; it stays
    // empty when mkdtemp failed.
    std::filesystem::path m_top;
    std::filesystem::path m_store;
    std::filesystem::path m_mount;
    // Empty when the constructor finished every step and the server is running.
    std::string m_problem;
    bool m_storeMounted = false;
    bool m_mounted = false;
    // Every store access in the server is relative to this folder descriptor.
    platform::fd::UniqueFd m_storeFd;
    platform::fd::UniqueFd m_device;
    // An eventfd written once by the destructor to end Serve().
    platform::fd::UniqueFd m_stop;
    std::thread m_server;
    // Touched by the server thread only, once it runs.
    std::map<std::uint64_t, std::string> m_names;
    std::uint64_t m_nextId = FUSE_ROOT_ID + 1;
    // Open handles, keyed by the fh returned from CREATE or OPEN and erased on RELEASE; handles
    // start at 1.
    std::map<std::uint64_t, OpenFile> m_files;
    std::uint64_t m_nextHandle = 1;
};

}  // namespace skvtest
