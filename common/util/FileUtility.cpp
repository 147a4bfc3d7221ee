/*
 * Carries out the header's file and folder operations with POSIX calls on paths converted by
 * WideToAnsi. Listing, sizing and deleting open a folder descriptor, wrap it in FolderStream,
 * classify its entries with ReadEntries and recurse through openat on child names, so a link
 * inside the tree is never entered. Every whole-file write goes through ReplaceFile. Both
 * whole-file reads go through ReadWholeFile, which a caller uses first without a buffer to learn
 * the length and then with one.
 */
#include "common/util/FileUtility.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>

#include "common/util/PathUtility.h"
#include "common/util/TextUtility.h"
#include "platform/fd/UniqueFd.h"

namespace tavex::common {
namespace {

using ::platform::fd::UniqueFd;

// The user's settings, history and logs are nobody else's to read.
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

std::string ToNative(const std::wstring& path) {
    return WideToAnsi(path);
}

// An open folder stream; owns its descriptor.
class FolderStream {
public:
    // Owns fd whether it is valid or not. The descriptor passes from owned to the stream only
    // after fdopendir succeeds, so on a negative fd or a failed fdopendir it stays with owned and
    // valid() is false.
    explicit FolderStream(int fd) {
        UniqueFd owned(fd);
        m_dir = owned ? ::fdopendir(owned.Get()) : nullptr;
        if (m_dir != nullptr) {
            static_cast<void>(owned.Release());  // the stream owns it now
        }
    }
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    ~FolderStream() {
        if (m_dir != nullptr) {
            ::closedir(m_dir);
        }
    }
    bool valid() const { return m_dir != nullptr; }
    // dirfd needs an open stream, so call this only when valid() is true.
    int fd() const { return ::dirfd(m_dir); }
    DIR* get() const { return m_dir; }

private:
    DIR* m_dir = nullptr;
};

enum class EntryKind { Folder, File, Other };

struct Entry {
    std::string name;
    EntryKind kind;
};

// The entries of an open folder without "." and "..", classified without following links.
std::vector<Entry> ReadEntries(const FolderStream& folder) {
    std::vector<Entry> entries;
    while (dirent* item = ::readdir(folder.get())) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info {};
        EntryKind kind = EntryKind::Other;
        // Links, devices, FIFOs and sockets become Other. So does an entry whose fstatat fails,
        // such as one removed after readdir returned it.
        if (::fstatat(folder.fd(), item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(info.st_mode)) {
                kind = EntryKind::Folder;
            } else if (S_ISREG(info.st_mode)) {
                kind = EntryKind::File;
            }
        }
        entries.push_back({std::string(name), kind});
    }
    return entries;
}

// O_DIRECTORY makes the open fail on anything but a folder. When followLink is false, O_NOFOLLOW
// also makes it fail on a link, and FolderStream then reports invalid.
int OpenFolderAt(int parentFd, const char* name, bool followLink) {
    return ::openat(parentFd, name,
                    O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

// Takes ownership of folderFd. Subfolders are emptied and removed depth first, then every other
// entry is unlinked. All results are ignored, so a folder that cannot be emptied simply stays.
void DeleteContents(int folderFd) {
    FolderStream folder(folderFd);
    if (!folder.valid()) {
        return;
    }
    const std::vector<Entry> entries = ReadEntries(folder);
    for (const Entry& entry : entries) {
        if (entry.kind == EntryKind::Folder) {
            DeleteContents(OpenFolderAt(folder.fd(), entry.name.c_str(), false));
            ::unlinkat(folder.fd(), entry.name.c_str(), AT_REMOVEDIR);
        }
    }
    for (const Entry& entry : entries) {
        if (entry.kind != EntryKind::Folder) {
            ::unlinkat(folder.fd(), entry.name.c_str(), 0);
        }
    }
}

// Takes ownership of folderFd. Example: files of 10 and 20 bytes plus a subfolder holding 5 bytes
// give 35. A file of 4294967297 bytes adds only 1, and the total wraps modulo 2^32.
std::uint32_t SizeBelow(int folderFd) {
    FolderStream folder(folderFd);
    if (!folder.valid()) {
        return 0;
    }
    std::uint32_t total = 0;
    for (const Entry& entry : ReadEntries(folder)) {
        if (entry.kind == EntryKind::Folder) {
            total += SizeBelow(OpenFolderAt(folder.fd(), entry.name.c_str(), false));
        } else if (entry.kind == EntryKind::File) {
            // O_NONBLOCK keeps a FIFO from blocking the open if the entry changed after fstatat. A
            // failed open adds 0.
            UniqueFd file(::openat(folder.fd(), entry.name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat info {};
            if (file.Valid() && ::fstat(file.Get(), &info) == 0) {
                total += static_cast<std::uint32_t>(static_cast<std::uint64_t>(info.st_size));
            }
        }
    }
    return total;
}

std::vector<std::wstring> ListEntries(const std::wstring& folder, EntryKind wanted) {
    std::vector<std::wstring> names;
    FolderStream stream(OpenFolderAt(AT_FDCWD, ToNative(folder).c_str(), true));
    if (!stream.valid()) {
        return names;
    }
    for (const Entry& entry : ReadEntries(stream)) {
        if (entry.kind == wanted) {
            names.push_back(AnsiToWide(entry.name));
        }
    }
    return names;
}

// Loops because write may take fewer bytes than asked. EINTR retries; any other error gives false,
// possibly after a partial write.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Example: L"A\n" becomes the units 0x0041 0x000D 0x000A, stored low byte first as 41 00 0D 00 0A
// 00, after the two-byte mark when withBom is true.
std::string ToUtf16LeBytes(const std::wstring& text, bool withBom) {
    std::wstring withCrLf = text;
    ReplaceAll(withCrLf, L"\n", L"\r\n");
    const std::u16string units = WideToUtf16(withCrLf);
    std::string bytes;
    bytes.reserve(units.size() * 2 + 2);
    if (withBom) {
        bytes += "\xFF\xFE";
    }
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// A file name in the target's folder that no other writer uses.
std::string TemporaryNameFor(const std::string& target) {
    // The process id, a shared counter and the clock keep names apart across processes and calls.
    // Example: "/d/f.txt" gives "/d/.f.txt.tmp" followed by pid_counter_clock digits. With no
    // slash, npos + 1 wraps to 0, and the name is "." plus the whole target.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::size_t slash = target.rfind('/');
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".tmp" +
           std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)) + "_" +
           std::to_string(static_cast<unsigned long long>(now) % 1000000007ULL);
}

// Writes the bytes to a temporary file beside the target, flushes it to disk and renames it
// over the target. The old file stays untouched when anything fails.
bool ReplaceFile(const std::wstring& path, std::string_view bytes,
                 const struct stat* times = nullptr) {
    if (path.empty() || path.back() == L'/' || !EnsureParentFolder(path)) {
        return false;
    }
    const std::string target = ToNative(path);
    std::string temporary;
    UniqueFd file;
    // O_EXCL makes the open fail when the name exists. Only EEXIST leads to a fresh name, for up
    // to 100 tries; any other error ends the write at once.
    for (int attempt = 0; attempt < 100 && !file.Valid(); ++attempt) {
        temporary = TemporaryNameFor(target);
        file.Reset(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFileMode));
        if (!file.Valid() && errno != EEXIST) {
            return false;
        }
    }
    if (!file.Valid()) {
        return false;
    }
    struct stat old {};
    // The new file starts at 0600 and takes the permission bits of an existing regular target. The
    // result of fchmod is ignored.
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        ::fchmod(file.Get(), old.st_mode & 07777);
    }
    // fsync comes before the rename, so the content is on disk before it appears under the
    // target's name.
    bool ok = WriteAll(file.Get(), bytes) && ::fsync(file.Get()) == 0;
    if (ok && times != nullptr) {
        const timespec stamps[2] = {times->st_atim, times->st_mtim};
        ::futimens(file.Get(), stamps);
    }
    // Some file systems report a failed write only when the file is closed.
    ok = file.Close() == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool ReadWholeFile(const std::wstring& path, std::uint8_t* buffer, std::size_t& capacity,
                   std::size_t unitSize) {
    if (!FileExists(path)) {
        return false;
    }
    // Non-blocking open: a FIFO in place of the file must not hang the reader.
    UniqueFd file(::open(ToNative(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    const std::size_t units = static_cast<std::size_t>(info.st_size) / unitSize;
    if (buffer == nullptr) {
        capacity = units;
        return false;
    }
    // Example: a 10-byte file with unitSize 2 has 5 units. A capacity of 5 fails, while 6 reads
    // all 10 bytes and sets capacity to 5. A trailing odd byte is never read.
    if (units >= capacity) {
        return false;
    }
    std::size_t done = 0;
    const std::size_t wanted = units * unitSize;
    while (done < wanted) {
        const ssize_t got = ::read(file.Get(), buffer + done, wanted - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 before wanted bytes arrive means the file shrank since fstat. The buffer
        // then holds a partial copy.
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    capacity = units;
    return true;
}

}  // namespace

bool FileExists(const std::wstring& path) {
    struct stat info {};
    return !path.empty() && ::stat(ToNative(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool FolderExists(const std::wstring& path) {
    struct stat info {};
    return !path.empty() && ::stat(ToNative(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EnsureParentFolder(const std::wstring& filePath) {
    const std::wstring folder = NormalizeFolderPath(GetFolderPart(filePath), false);
    // Example: "/a.txt" has an empty folder part, which FolderExists would reject.
    if (folder.empty() && !filePath.empty() && filePath.front() == L'/') {
        return true;  // a file directly below the root
    }
    return FolderExists(folder) || CreateFolderTree(folder);
}

bool CreateFolderTree(const std::wstring& folder) {
    const std::string native = ToNative(folder);
    // Example: for "/a/b/c" with only "/a" present, mkdir fails with ENOENT. The call then
    // recurses to create "/a/b", and the second mkdir creates "/a/b/c".
    if (::mkdir(native.c_str(), kPrivateFolderMode) == 0) {
        return true;
    }
    // EEXIST counts as success only when the entry is a folder, which also covers another process
    // creating it at the same time.
    if (errno == EEXIST) {
        return FolderExists(folder);
    }
    if (errno != ENOENT) {
        return false;
    }
    const std::wstring parent = NormalizeFolderPath(GetFolderPart(folder), false);
    if (parent.empty() || !CreateFolderTree(parent)) {
        return false;
    }
    return ::mkdir(native.c_str(), kPrivateFolderMode) == 0 ||
           (errno == EEXIST && FolderExists(folder));
}

void DeleteFolderTree(const std::wstring& folder) {
    if (folder.empty()) {
        return;
    }
    const std::string native = ToNative(folder);
    // The folder is opened without following a link, so a link given as the folder loses no
    // contents; rmdir then fails on it, and that failure is ignored.
    DeleteContents(OpenFolderAt(AT_FDCWD, native.c_str(), false));
    ::rmdir(native.c_str());
}

std::vector<std::wstring> ListSubfolders(const std::wstring& folder) {
    return ListEntries(folder, EntryKind::Folder);
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
    return ListEntries(folder, EntryKind::File);
}

std::uint32_t GetFolderSize(const std::wstring& folder) {
    return SizeBelow(OpenFolderAt(AT_FDCWD, ToNative(folder).c_str(), true));
}

bool MoveFileTo(const std::wstring& source, const std::wstring& destination) {
    if (!FileExists(source) || !EnsureParentFolder(destination)) {
        return false;
    }
    const std::string from = ToNative(source);
    if (::rename(from.c_str(), ToNative(destination).c_str()) == 0) {
        return true;
    }
    if (errno != EXDEV) {
        return false;
    }
    // Another file system: copy (keeping the times), then delete the source.
    UniqueFd file(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0) {
        return false;
    }
    // The whole source is buffered in memory and written through ReplaceFile with its stat, so the
    // times carry over. The source is unlinked only after the copy succeeds, and the result of
    // that unlink does not change the return value.
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    if (!ReplaceFile(destination, bytes, &info)) {
        return false;
    }
    ::unlink(from.c_str());
    return true;
}

bool ReadUtf16File(const std::wstring& path, char16_t* buffer, std::size_t& capacity) {
    return ReadWholeFile(path, reinterpret_cast<std::uint8_t*>(buffer), capacity, 2);
}

bool ReadFileBytes(const std::wstring& path, std::uint8_t* buffer, std::size_t& capacity) {
    return ReadWholeFile(path, buffer, capacity, 1);
}

bool AppendUtf16Text(const std::wstring& path, const wchar_t* text) {
    if (text == nullptr || path.empty() || !EnsureParentFolder(path)) {
        return false;
    }
    UniqueFd file(::open(ToNative(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                         kPrivateFileMode));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0) {
        return false;
    }
    // The mark goes only into a file that is empty when opened.
    const bool ok = WriteAll(file.Get(), ToUtf16LeBytes(text, info.st_size == 0));
    return file.Close() == 0 && ok;
}

bool WriteUtf16Text(const std::wstring& path, const wchar_t* text) {
    return text != nullptr && ReplaceFile(path, ToUtf16LeBytes(text, true));
}

bool WriteAnsiText(const std::wstring& path, const char* text) {
    if (text == nullptr) {
        return false;
    }
    std::string withCrLf(text);
    ReplaceAll(withCrLf, "\n", "\r\n");
    return ReplaceFile(path, withCrLf);
}

bool WriteFileBytes(const std::wstring& path, const std::uint8_t* bytes, std::size_t length) {
    if (bytes == nullptr && length > 0) {
        return false;
    }
    return ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes), length));
}

}  // namespace tavex::common
