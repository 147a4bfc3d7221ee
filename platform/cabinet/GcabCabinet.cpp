/*
 * Packs files into a cabinet and unpacks cabinets with libgcab. All data passes through memory
 * streams and whole-file buffers, and the files themselves are written with plain POSIX calls.
 * Pack reads each regular source, adds it to one MSZIP folder with its DOS date and attributes,
 * serialises the cabinet into memory, and then writes it out through a temporary file that is
 * renamed into place. Unpack loads the cabinet from memory and checks every stored name with
 * SafeRelativePath before it decompresses anything. It then writes each file itself, and only
 * after that sets times and the read-only flag. Every failure records its step and error operation
 * code through Fail.
 */
#include <fcntl.h>
#include <libgcab.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/cabinet/Cabinet.h"

namespace tavex::platform::cabinet {
namespace {

// Deleters that release the GLib reference each smart pointer holds; GPtr serves any GObject type.
struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p != nullptr)
            g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

struct DateTimeUnref {
    void operator()(GDateTime* p) const {
        if (p != nullptr)
            g_date_time_unref(p);
    }
};
using DateTimePtr = std::unique_ptr<GDateTime, DateTimeUnref>;

struct BytesUnref {
    void operator()(GBytes* p) const {
        if (p != nullptr)
            g_bytes_unref(p);
    }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

// Owns a GError*; the address is handed to calls that may set it.
class ErrorHolder {
public:
    ErrorHolder() = default;
    ErrorHolder(const ErrorHolder&) = delete;
    ErrorHolder& operator=(const ErrorHolder&) = delete;
    ~ErrorHolder() { g_clear_error(&error_); }
    // GLib calls need *error to be null on entry, so any earlier error is cleared before the
    // address is handed out again. This lets one holder serve a chain of calls.
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }

private:
    GError* error_ = nullptr;
};

// Cabinets hold the user's logs and unpack into the user's own folders.
constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// Fills in the status and returns false, so a caller can write "return Fail(...)".
bool Fail(CabinetStatus& status, CabinetStep step, int code) {
    status.step = step;
    status.code = code;
    return false;
}

// The modification time as local wall-clock fields; carried in a UTC value so that the
// library stores the fields unchanged whatever zone it assumes.
DateTimePtr LocalDosTime(time_t mtime) {
    struct tm local {};
    if (localtime_r(&mtime, &local) == nullptr)
        return nullptr;
    // tm_year counts from 1900, so a value under 80 means a time before 1980. Such times are
    // stored as 1980-01-01 00:00:00.
    if (local.tm_year < 80) {  // DOS dates start in 1980
        return DateTimePtr(g_date_time_new_utc(1980, 1, 1, 0, 0, 0));
    }
    // struct tm counts years from 1900 and months from 0. Both offsets are undone here, so
    // 2024-03-05 local time is stored with the fields 2024, 3, 5.
    return DateTimePtr(g_date_time_new_utc(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                           local.tm_hour, local.tm_min, local.tm_sec));
}

// The stored local fields back to a point in time.
bool FieldsToTime(GDateTime* dt, time_t& out) {
    if (dt == nullptr)
        return false;
    struct tm local {};
    local.tm_year = g_date_time_get_year(dt) - 1900;
    local.tm_mon = g_date_time_get_month(dt) - 1;
    local.tm_mday = g_date_time_get_day_of_month(dt);
    local.tm_hour = g_date_time_get_hour(dt);
    local.tm_min = g_date_time_get_minute(dt);
    local.tm_sec = g_date_time_get_second(dt);
    // -1 lets mktime decide whether daylight saving applied to these local fields.
    local.tm_isdst = -1;
    out = mktime(&local);
    // mktime returns -1 when it fails; the caller then leaves the file's times alone.
    return out != static_cast<time_t>(-1);
}

// Writes all the bytes, going on after interruptions; false when a write fails.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        // An interrupted write is retried. A write that returns 0 counts as failure, so the loop
        // cannot spin without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the bytes to a fresh file beside `target` and renames it over `target`.
bool WriteWhole(const std::filesystem::path& target, const void* data, std::size_t size) {
    // The temporary file sits in the target's own folder, so the rename stays on one filesystem
    // and the target changes in a single step. mkstemp fills in the six X characters.
    std::string pattern = target.string() + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data, size);
    // The contents are synced before the rename, so the new name never points at data that is not
    // yet on disk.
    ok = ok && fchmod(fd, kPrivateFileMode) == 0 && fsync(fd) == 0;
    // Close always runs, even after an earlier failure, so the descriptor is never leaked. A
    // failed close also fails the write.
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(pattern.c_str(), target.c_str()) == 0;
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok)
        unlink(pattern.c_str());
    return ok;
}

// The whole file, or null when it cannot be read. Links are not followed.
BytesPtr ReadWhole(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    std::string data;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        // An interrupted read is retried. Any other error ends the loop and makes the whole call
        // return null.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    close(fd);
    if (!ok)
        return nullptr;
    // An empty file gives a zero-length GBytes, not null.
    return BytesPtr(g_bytes_new(data.data(), data.size()));
}

// Creates the folder and its missing parents, each 0700; existing folders keep their modes.
bool CreatePrivateFolders(const std::filesystem::path& folder) {
    struct stat st {};
    // An existing path succeeds only if it is a directory. An empty path, which is the parent of a
    // bare relative name such as "a", needs nothing created.
    if (folder.empty() || stat(folder.c_str(), &st) == 0) {
        return folder.empty() || S_ISDIR(st.st_mode);
    }
    const std::filesystem::path parent = folder.parent_path();
    // The recursion stops at a root such as "/", whose parent is itself.
    if (parent != folder && !CreatePrivateFolders(parent)) {
        return false;
    }
    // If another process creates the folder between the stat and the mkdir, the call still
    // succeeds as long as the result is a directory.
    return mkdir(folder.c_str(), kPrivateFolderMode) == 0 ||
           (errno == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// Creates (or replaces) a regular file with exactly these bytes; never writes through a link.
bool CreateWithBytes(const std::filesystem::path& path, GBytes* bytes) {
    struct stat st {};
    // lstat sees a symbolic link itself, so an existing link or file is removed rather than
    // written through. An existing directory makes the call fail.
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || unlink(path.c_str()) != 0)
            return false;
    }
    // O_EXCL together with O_NOFOLLOW makes the open fail if anything reappears at the path after
    // the unlink.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return false;
    gsize size = 0;
    // Null bytes give size 0, so the file is created empty.
    const void* data = bytes != nullptr ? g_bytes_get_data(bytes, &size) : nullptr;
    const bool ok = WriteAll(fd, data, size);
    return close(fd) == 0 && ok;
}

// Only memory streams are used: file streams of the library would start its worker thread.
class GcabBackend final : public ICabinetBackend {
public:
    bool Pack(const std::filesystem::path& cabinet, const std::vector<CabinetSource>& files,
              CabinetStatus& status) override {
        status = {};
        GPtr<GCabCabinet> cab(gcab_cabinet_new());
        GPtr<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
        // The two objects are made before the list is checked, so an empty list still reports
        // kAddFile with code 0.
        if (!cab || !folder)
            return Fail(status, CabinetStep::kCreate, pack_error::kAllocFail);
        if (files.empty())
            return Fail(status, CabinetStep::kAddFile, 0);

        ErrorHolder error;
        for (const CabinetSource& source : files) {
            struct stat st {};
            // lstat rejects a symbolic link as a source, and ReadWhole's O_NOFOLLOW refuses one as
            // well. An empty stored name also fails here.
            if (lstat(source.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                source.storedName.empty()) {
                return Fail(status, CabinetStep::kAddFile, pack_error::kOpenSource);
            }
            BytesPtr content = ReadWhole(source.path);
            if (!content)
                return Fail(status, CabinetStep::kAddFile, pack_error::kOpenSource);
            GPtr<GCabFile> entry(
                gcab_file_new_with_bytes(source.storedName.c_str(), content.get()));
            if (!gcab_folder_add_file(folder.get(), entry.get(), FALSE, nullptr, error.out())) {
                return Fail(status, CabinetStep::kAddFile, pack_error::kOpenSource);
            }
            DateTimePtr when = LocalDosTime(st.st_mtime);
            // When the local time cannot be worked out, no date is set on the entry.
            if (when)
                gcab_file_set_date_time(entry.get(), when.get());
            // The archive bit is always set, and read-only is added when the owner's write bit is
            // clear, so a 0444 file is stored as 0x21.
            std::uint32_t attributes = kAttributeArchive;
            if ((st.st_mode & S_IWUSR) == 0)
                attributes |= kAttributeReadOnly;
            gcab_file_set_attributes(entry.get(), attributes);
        }
        // The folder is added once, after every file is in it.
        if (!gcab_cabinet_add_folder(cab.get(), folder.get(), error.out())) {
            return Fail(status, CabinetStep::kAddFile, pack_error::kAllocFail);
        }

        // The cabinet is built in a resizable memory stream and written to disk only when
        // complete, through WriteWhole.
        GPtr<GOutputStream> memory(g_memory_output_stream_new_resizable());
        if (!gcab_cabinet_write_simple(cab.get(), memory.get(), nullptr, nullptr, nullptr,
                                       error.out())) {
            return Fail(status, CabinetStep::kFlush, pack_error::kReadSource);
        }
        // GLib allows the bytes to be stolen from a memory output stream only after the stream is
        // closed.
        if (!g_output_stream_close(memory.get(), nullptr, error.out())) {
            return Fail(status, CabinetStep::kFlush, pack_error::kAllocFail);
        }
        BytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(memory.get())));
        gsize size = 0;
        const void* data = g_bytes_get_data(bytes.get(), &size);
        if (!WriteWhole(cabinet, data, size)) {
            return Fail(status, CabinetStep::kFlush, pack_error::kCabinetFile);
        }
        return true;
    }

    bool Unpack(const std::filesystem::path& cabinet, const std::filesystem::path& destination,
                CabinetStatus& status) override {
        status = {};
        GPtr<GCabCabinet> cab(gcab_cabinet_new());
        if (!cab)
            return Fail(status, CabinetStep::kCreate, unpack_error::kAllocFail);

        ErrorHolder error;
        // The whole cabinet is read into memory first. An unreadable file is reported as
        // kCabinetNotFound.
        BytesPtr content = ReadWhole(cabinet);
        if (!content)
            return Fail(status, CabinetStep::kCopy, unpack_error::kCabinetNotFound);
        GPtr<GInputStream> in(g_memory_input_stream_new_from_bytes(content.get()));
        if (!gcab_cabinet_load(cab.get(), in.get(), nullptr, error.out())) {
            return Fail(status, CabinetStep::kCopy, unpack_error::kNotACabinet);
        }

        // Check every name before anything is written.
        struct Planned {
            GCabFile* entry;
            std::filesystem::path relative;
        };
        std::vector<Planned> planned;
        GPtrArray* folders = gcab_cabinet_get_folders(cab.get());
        for (guint i = 0; folders != nullptr && i < folders->len; ++i) {
            auto* folder = static_cast<GCabFolder*>(g_ptr_array_index(folders, i));
            // Only the list is freed. The entries themselves stay with the cabinet, which is why
            // the pointers kept in planned remain usable.
            GSList* list = gcab_folder_get_files(folder);
            for (GSList* it = list; it != nullptr; it = it->next) {
                auto* entry = static_cast<GCabFile*>(it->data);
                const char* name = gcab_file_get_name(entry);
                // A null name is checked as "", which is refused.
                std::filesystem::path relative = SafeRelativePath(name != nullptr ? name : "");
                if (relative.empty()) {
                    g_slist_free(list);
                    // A single refused name aborts the whole unpack before anything is
                    // decompressed or written.
                    return Fail(status, CabinetStep::kCopy, unpack_error::kUserAbort);
                }
                planned.push_back({entry, relative});
            }
            g_slist_free(list);
        }

        // Decompress into memory, then write each file ourselves.
        if (!gcab_cabinet_extract(cab.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                  error.out())) {
            return Fail(status, CabinetStep::kCopy, unpack_error::kCorruptCabinet);
        }
        // The first file that cannot be written stops the loop; files written before it are left
        // in place.
        for (const Planned& p : planned) {
            const std::filesystem::path target = destination / p.relative;
            if (!CreatePrivateFolders(target.parent_path()) ||
                !CreateWithBytes(target, gcab_file_get_bytes(p.entry)))
                return Fail(status, CabinetStep::kCopy, unpack_error::kUserAbort);
        }

        // Times and read-only flags are applied only after every file has been written. Failures
        // in this pass are ignored, and the call still succeeds.
        for (const Planned& p : planned) {
            const std::filesystem::path target = destination / p.relative;
            time_t when = 0;
            DateTimePtr stored(gcab_file_get_date_time(p.entry));
            if (FieldsToTime(stored.get(), when)) {
                // The access and modification times are both set to the stored time.
                // AT_SYMLINK_NOFOLLOW keeps the change off any link's target.
                const struct timespec times[2] = {{when, 0}, {when, 0}};
                utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
            }
            if ((gcab_file_get_attributes(p.entry) & kAttributeReadOnly) != 0) {
                struct stat st {};
                if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                    // Every write bit is cleared, so 0600 becomes 0400.
                    chmod(target.c_str(),
                          st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
                }
            }
        }
        return true;
    }
};

}  // namespace

// '\' is treated as '/'. Empty and "." parts are dropped and ".." refuses the name. So
// "logs\\.\\a\\\\b.txt" gives "logs/a/b.txt", while "a\\..\\b", "/x" and "a\\" all give an empty
// path.
std::filesystem::path SafeRelativePath(const std::string& storedName) {
    std::string name = storedName;
    for (char& c : name) {
        if (c == '\\')
            c = '/';
    }
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return {};
    std::filesystem::path relative;
    std::size_t start = 0;
    // Using <= means the part after the last '/' is always visited, even when it is empty. The
    // loop ends once start reaches size + 1.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return {};
        if (!part.empty() && part != ".")
            relative /= part;
        start = end + 1;
    }
    // A name made only of "." parts, or one ending in '/', names no file and is refused.
    if (relative.empty() || name.back() == '/')
        return {};
    return relative;
}

// A function-local static, so there is one backend for the whole process, built on first use.
ICabinetBackend& SystemCabinet() {
    static GcabBackend backend;
    return backend;
}

}  // namespace tavex::platform::cabinet
