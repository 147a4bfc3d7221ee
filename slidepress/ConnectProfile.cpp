/*
 * Keeps the list of connection profiles in one scrambled file in the data folder and lets several
 * running copies of the program change it without losing each other's edits. ConnectProfile turns
 * records into tagged text lines, converts and scrambles them, and saves through a temporary file
 * renamed over the old one, with a hard-linked backup taken first. ConnProfController holds the
 * list as last loaded in m_list. Each add, modify or delete takes an flock on a separate lock
 * file, reloads the file, applies the change to that fresh copy, saves it and then adopts the
 * saved list. Init must run first, since the index-based getters read only m_list.
 */
#include "slidepress/ConnectProfile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "slidepress/DataFolder.h"
#include "slidepress/DebugLog.h"
#include "slidepress/SlidepressSettings.h"
#include "slidepress/TextConvert.h"

namespace slidepress {

namespace {

// Joined to the data folder by GetFilePath; the backup, lock and temporary names are all derived
// from this full path, so they live in the same folder.
constexpr const char kProfileFileName[] = "Slidepress Server List.dat";
// 16 << 20 is 16777216 bytes (16 MiB); ReadFile stops with EFBIG once the bytes read pass it, so
// an oversized file is reported as unreadable rather than loaded.
constexpr std::size_t kMaxProfileFileSize = 16 << 20;

// Order matters twice: SetProfileToStr writes the fields in this order, and GetProfileFromStr
// looks for each tag only after the line of the one before it, so indices 0 to 4 must stay matched
// to dispName, destination, authentication, userName and password.
const wchar_t* const kTags[] = {L"[DISP_NAME]", L"[Destination]", L"[Authentication]", L"[ID]",
                                L"[Password]"};

// Record header: ListLine(3) gives LIST:[3]. The closing bracket keeps LIST:[1] from matching the
// start of LIST:[10] under StartsWith.
std::wstring ListLine(int index) {
    return L"LIST:[" + std::to_wstring(index) + L"]";
}

// compare limits the compared length to what s has, so a prefix longer than s never matches and an
// empty prefix always does.
bool StartsWith(const std::wstring& s, const std::wstring& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// Splits on LF only; the <= bound yields a last, possibly empty, piece, so "a\nb\n" gives "a",
// "b", "" and an empty text gives one empty line.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto nl = text.find(L'\n', pos);
        if (nl == std::wstring::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// Keeps writing until every byte is out, since write may take fewer bytes than asked; an
// interrupted call is retried, and a zero return counts as failure so the loop cannot spin
// forever.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// 0: read; ENOENT: missing; other errno: unreadable.
int ReadFile(const std::filesystem::path& path, std::string& bytes) {
    // On an open failure bytes is left as it was and errno is returned unchanged, so ENOENT
    // reaches the caller as a missing file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    bytes.clear();
    char buf[65536];
    int result = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            result = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
        // Checked after each append, so up to one 64 KiB buffer past the limit can be held before
        // EFBIG is returned.
        if (bytes.size() > kMaxProfileFileSize) {
            result = EFBIG;
            break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

ConnectProfile::ConnectProfile(std::filesystem::path file, ScrambleKey key)
    : m_file(std::move(file)), m_crypt(key) {}

// Empty when the data folder cannot be found; the default ConnProfController then holds a
// ConnectProfile with an empty path, which SaveConnectProfiles refuses.
std::filesystem::path ConnectProfile::GetFilePath() {
    std::filesystem::path folder = GetDataFolder();
    if (folder.empty()) {
        LogError("ConnectProfile::GetFilePath", "GetFilePath() failed.");
        return {};
    }
    return folder / kProfileFileName;
}

std::filesystem::path ConnectProfile::BackupPath() const {
    std::filesystem::path backup = m_file;
    // Only the extension changes: Slidepress Server List.dat becomes Slidepress Server List.bck in
    // the same folder.
    backup.replace_extension(".bck");
    return backup;
}

std::filesystem::path ConnectProfile::LockPath() const {
    std::filesystem::path lock = m_file;
    // Slidepress Server List.dat becomes Slidepress Server List.lock, a file separate from the
    // data file so that the renames during a save never replace the locked file.
    lock.replace_extension(".lock");
    return lock;
}

std::vector<std::filesystem::path> ConnectProfile::LeftoverTemporaries() const {
    std::vector<std::filesystem::path> found;
    if (m_file.empty()) {
        return found;
    }
    // mkostemp's names: the file's name, a dot and six letters or digits.
    const std::string prefix = m_file.filename().string() + ".";
    // Example: for Slidepress Server List.dat, the name Slidepress Server List.dat.Ab3xY9 matches,
    // while a seventh character or a dash in the six-character tail does not.
    const auto isTemporary = [&prefix](const std::string& name) {
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        return std::all_of(
            name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            });
    };
    std::error_code ec;
    // An unreadable folder or an iteration error just ends the scan with what was found so far;
    // nothing is logged.
    std::filesystem::directory_iterator it(m_file.parent_path(), ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // lstat rather than stat, so a symbolic link with a matching name is never listed, and so
        // never unlinked by RemoveLeftoverTemporaries.
        if (isTemporary(it->path().filename().string()) && ::lstat(it->path().c_str(), &st) == 0 &&
            S_ISREG(st.st_mode)) {
            found.push_back(it->path());
        }
    }
    return found;
}

void ConnectProfile::RemoveLeftoverTemporaries() const {
    for (const std::filesystem::path& path : LeftoverTemporaries()) {
        // A name is logged only when its unlink worked; a failed unlink is silent, and the file is
        // listed again on the next call.
        if (::unlink(path.c_str()) == 0) {
            LogError("ConnectProfile::RemoveLeftoverTemporaries",
                     "A temporary file of an unfinished save was removed.");
        }
    }
}

namespace {

bool IsControl(wchar_t c) {
    // Below space, or DEL. This takes in LF, which inside a field would split its line and break
    // the line-based parse of GetProfileFromStr.
    return static_cast<std::uint32_t>(c) < 0x20 || c == 0x7F;
}

}  // namespace

bool HasControlCharacters(const ConnectProfileData& profile) {
    for (const std::wstring* field :
         {&profile.dispName, &profile.destination, &profile.userName, &profile.password}) {
        for (wchar_t c : *field) {
            if (IsControl(c)) {
                return true;
            }
        }
    }
    return false;
}

bool RemoveControlCharacters(ConnectProfileData& profile) {
    bool removed = false;
    for (std::wstring* field :
         {&profile.dispName, &profile.destination, &profile.userName, &profile.password}) {
        // The erase comes first in the ||, so it runs for every field even after an earlier field
        // already had removals.
        removed = std::erase_if(*field, IsControl) > 0 || removed;
    }
    return removed;
}

std::wstring ConnectProfile::SetProfileToStr(const ConnectProfileData& profile, int index) {
    // The index written is the caller's; SaveConnectProfiles passes the list position, so records
    // are renumbered 0, 1, 2 and on at every save.
    std::wstring text = ListLine(index) + L"\n";
    text += std::wstring(kTags[0]) + profile.dispName + L"\n";
    text += std::wstring(kTags[1]) + profile.destination + L"\n";
    // Stored as the word TRUE or FALSE; on reading, anything but exactly TRUE is false.
    text += std::wstring(kTags[2]) + (profile.authentication ? L"TRUE" : L"FALSE") + L"\n";
    text += std::wstring(kTags[3]) + profile.userName + L"\n";
    text += std::wstring(kTags[4]) + profile.password + L"\n";
    return text;
}

bool ConnectProfile::GetProfileFromStr(const std::wstring& text, int index,
                                       ConnectProfileData& out) {
    std::vector<std::wstring> lines = SplitLines(text);
    const std::wstring head = ListLine(index);
    std::size_t line = 0;
    // Takes the first line starting with the header; a later duplicate of the same header is
    // ignored.
    while (line < lines.size() && !StartsWith(lines[line], head)) {
        ++line;
    }
    if (line == lines.size()) {
        return false;
    }
    // The record ends where the next one begins; each tag is looked for at the start of a
    // line, after the line of the previous tag.
    std::size_t end = line + 1;
    // The search for the record's end stops at any LIST:[ line, whatever its number, so tags from
    // the next record are never read into this one.
    while (end < lines.size() && !StartsWith(lines[end], L"LIST:[")) {
        ++end;
    }
    std::wstring values[5];
    std::size_t from = line + 1;
    // A tag not found leaves its value empty and from unchanged, so the next tag is searched from
    // the same place; the record still counts as found even if none of its five tags is there.
    for (int t = 0; t < 5; ++t) {
        const std::wstring tag = kTags[t];
        for (std::size_t l = from; l < end; ++l) {
            if (StartsWith(lines[l], tag)) {
                values[t] = lines[l].substr(tag.size());
                from = l + 1;
                break;
            }
        }
    }
    out.dispName = values[0];
    out.destination = values[1];
    out.authentication = values[2] == L"TRUE";
    out.userName = values[3];
    out.password = values[4];
    return true;
}

bool ConnectProfile::SaveConnectProfiles(const std::vector<ConnectProfileData>& list) const {
    LogScope scope("ConnectProfile::SaveConnectProfiles");
    if (m_file.empty()) {
        LogError("ConnectProfile::SaveConnectProfiles", "GetFilePath() failed.");
        return false;
    }
    std::wstring text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Each record is checked before anything is converted or written, so one bad record fails
        // the whole save and leaves the file as it was.
        if (HasControlCharacters(list[i])) {
            LogError("ConnectProfile::SaveConnectProfiles", "Invalid parameter.");
            return false;
        }
        text += SetProfileToStr(list[i], static_cast<int>(i));
    }
    std::string ansi;
    if (!UTF16ToANSI(text, ansi)) {
        LogError("ConnectProfile::SaveConnectProfiles", "WideCharToMultiByte() failed.");
        return false;
    }
    std::string scrambled;
    if (!m_crypt.scramble(ansi, scrambled)) {
        LogError("ConnectProfile::SaveConnectProfiles", "VellCryptWrapper::scramble() failed.");
        return false;
    }

    // mkostemp replaces the six X's in place with a unique name next to the real file, so the
    // rename below stays within one folder; that name pattern is what LeftoverTemporaries looks
    // for.
    std::string temp = m_file.string() + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        LogError("ConnectProfile::SaveConnectProfiles", "_wfopen_s() failed.");
        return false;
    }
    ::fchmod(fd, 0600);
    bool written = WriteAll(fd, scrambled);
    // fsync runs only if every byte was written, so the data is on disk before any rename points
    // the file name at it; the close after it runs in every case.
    bool synced = written && ::fsync(fd) == 0;
    bool closed = ::close(fd) == 0;
    if (!written || !synced || !closed) {
        LogError("ConnectProfile::SaveConnectProfiles",
                 !written ? "fwrite() failed." : "fflush() failed.");
        ::unlink(temp.c_str());
        return false;
    }

    // The backup is a second name of the old file, so the file itself is there all along:
    // the rename below replaces it in one step. A backup left by an earlier save goes first;
    // a file system without hard links saves without one.
    const std::filesystem::path backup = BackupPath();
    ::unlink(backup.c_str());
    // Tolerated: ENOENT when no old file exists yet, EPERM and EOPNOTSUPP for file systems without
    // hard links, EMLINK for too many links. Any other error stops the save with the old file
    // untouched.
    if (::link(m_file.c_str(), backup.c_str()) != 0 && errno != ENOENT && errno != EPERM &&
        errno != EOPNOTSUPP && errno != EMLINK) {
        LogError("ConnectProfile::SaveConnectProfiles", "MoveFile() failed.");
        ::unlink(temp.c_str());
        return false;
    }
    // rename puts the temporary in place of m_file in one step; on failure the temporary is
    // removed and the old file stays as it was.
    const bool replaced = ::rename(temp.c_str(), m_file.c_str()) == 0;
    if (!replaced) {
        LogError("ConnectProfile::SaveConnectProfiles", "MoveFile() failed.");
        ::unlink(temp.c_str());
    }
    ::unlink(backup.c_str());
    return replaced;
}

bool ConnectProfile::LoadConnectProfiles(std::vector<ConnectProfileData>& list) const {
    LogScope scope("ConnectProfile::LoadConnectProfiles");
    // Emptied first, so any failure below leaves the caller with no records.
    list.clear();
    std::string bytes;
    int err = m_file.empty() ? ENOENT : ReadFile(m_file, bytes);
    if (err == ENOENT) {
        // A save that stopped between its two renames leaves only the backup.
        err = ReadFile(BackupPath(), bytes);
    }
    if (err == ENOENT) {
        // Neither the file nor its backup existing is not an error: it loads as an empty list.
        return true;
    }
    if (err != 0) {
        LogError("ConnectProfile::LoadConnectProfiles", "_wfopen_s() failed.");
        return false;
    }
    std::string plain;
    if (!m_crypt.descramble(bytes, plain)) {
        LogError("ConnectProfile::LoadConnectProfiles", "VellCryptWrapper::descramble() failed.");
        return false;
    }
    // Keeps only what comes before the first NUL byte; with no NUL, find gives npos and the whole
    // text is kept.
    plain = plain.substr(0, plain.find('\0'));
    std::wstring text;
    if (!ANSIToUTF16(plain, text)) {
        LogError("ConnectProfile::LoadConnectProfiles", "MultiByteToWideChar() failed.");
        return false;
    }
    // Headers are looked up by number from 0 to kMaxProfileRecords - 1; a missing number is
    // skipped and the next save renumbers without the gap, while a record numbered at or past the
    // limit is never read.
    for (int i = 0; i < kMaxProfileRecords; ++i) {
        ConnectProfileData profile;
        if (GetProfileFromStr(text, i, profile)) {
            // Written by an earlier version; such a record could never be saved again.
            if (RemoveControlCharacters(profile)) {
                LogError("ConnectProfile::LoadConnectProfiles",
                         "LIST:[%d]: control characters removed.", i);
            }
            list.push_back(std::move(profile));
        }
    }
    return true;
}

namespace {

// The lock file, never through a symbolic link; read-only when this user may not write it.
// When it cannot be opened at all, its folder (the data folder, which the user can write
// since the list is saved there) stands in. -1 with errno set when neither opens.
int OpenLockTarget(const std::filesystem::path& lockFile) {
    // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, which the constructor reports by
    // name.
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    // Readable by all, so that another user's copy can lock it read-only.
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
    // Only permission or read-only file-system errors fall through to the read-only try; any other
    // error, ELOOP included, is returned as the result.
    if (fd >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) {
        return fd;
    }
    fd = ::open(lockFile.c_str(), O_RDONLY | kFlags);
    // Only EACCES moves on to locking the folder instead.
    if (fd >= 0 || errno != EACCES) {
        return fd;
    }
    const std::filesystem::path folder =
        lockFile.has_parent_path() ? lockFile.parent_path() : std::filesystem::path(".");
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        LogError("ProfileFileLock", "The lock file cannot be opened; its folder is locked.");
    }
    return fd;
}

}  // namespace

ProfileFileLock::ProfileFileLock(const std::filesystem::path& lockFile,
                                 std::chrono::milliseconds wait) {
    // An empty path leaves the lock unheld without logging.
    if (lockFile.empty()) {
        return;
    }
    m_fd.Reset(OpenLockTarget(lockFile));
    if (!m_fd) {
        LogError("ProfileFileLock", errno == ELOOP ? "The lock file is a symbolic link."
                                                   : "open() of the lock file failed.");
        return;
    }
    // Polled, so that a copy that keeps the lock cannot hold this one for longer than wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // flock does not depend on the descriptor's open mode, which is what lets the read-only
        // and folder descriptors from OpenLockTarget serve as the lock.
        if (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) == 0) {
            return;
        }
        // EINTR is treated like a busy lock and retried until the deadline; any other error gives
        // up at once.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            LogError("ProfileFileLock", "flock() failed.");
            break;
        }
        // With a zero wait, as Init uses, the lock is tried exactly once.
        if (std::chrono::steady_clock::now() >= deadline) {
            LogError("ProfileFileLock", "Another copy of the program holds the lock.");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Every exit from the loop without the lock reaches here, so a failed attempt keeps no
    // descriptor open.
    m_fd.Reset();
}

ProfileFileLock::~ProfileFileLock() = default;  // the close releases the lock

// The path may be empty when the data folder is unknown; the scramble key comes from the settings
// file at its default path.
ConnProfController::ConnProfController()
    : m_file(ConnectProfile::GetFilePath(),
             SlidepressSettings::Load(SlidepressSettings::DefaultPath()).profileKey) {}

ConnProfController::ConnProfController(ConnectProfile file) : m_file(std::move(file)) {}

bool ConnProfController::Init() {
    LogScope scope("ConnProfController::Init");
    // The lock is taken only when there is something to remove, so a normal start does no locking.
    if (!m_file.LeftoverTemporaries().empty()) {
        // Not while another copy holds the lock: the file may be its save in progress.
        const ProfileFileLock lock(m_file.LockPath(), std::chrono::milliseconds(0));
        if (lock.Held()) {
            m_file.RemoveLeftoverTemporaries();
        }
    }
    std::vector<ConnectProfileData> loaded;
    // Loaded into a local first so that m_list is either the whole loaded list or, on failure,
    // empty.
    if (!m_file.LoadConnectProfiles(loaded)) {
        LogError("ConnProfController::Init", "ConnectProfile::LoadConnectProfiles() failed.");
        m_list.clear();
        return false;
    }
    m_list = std::move(loaded);
    return true;
}

bool ConnProfController::GetProfileDispName(int index, std::wstring& name) const {
    if (!ValidIndex(index)) {
        LogError("ConnProfController::GetProfileDispName", "Invalid parameter.");
        return false;
    }
    // Reads m_list only, so the name is as of the last load or change, not as the file is now.
    name = m_list[static_cast<std::size_t>(index)].dispName;
    return true;
}

void ConnProfController::GetProfileNameList(std::vector<std::wstring>& names) const {
    // Appends to names without clearing it first.
    for (const auto& p : m_list) {
        names.push_back(p.dispName);
    }
}

bool ConnProfController::GetConnectProfile(int index, ConnectProfileData& profile) const {
    if (!ValidIndex(index)) {
        LogError("ConnProfController::GetConnectProfile", "Invalid parameter.");
        return false;
    }
    profile = m_list[static_cast<std::size_t>(index)];
    return true;
}

bool ConnProfController::AddConnectProfile(const ConnectProfileData& profile) {
    LogScope scope("ConnProfController::AddConnectProfile");
    m_failureDetail.clear();
    // With no shown record to match, this change checks only the limit, against the list just read
    // from the file.
    return Commit("ConnProfController::AddConnectProfile",
                  [&profile](std::vector<ConnectProfileData>& list) {
                      // A record past the last index read would be lost on the next load.
                      if (list.size() >= kMaxProfileRecords) {
                          return -1;
                      }
                      list.push_back(profile);
                      return static_cast<int>(list.size()) - 1;
                  });
}

bool ConnProfController::ModifyConnectProfile(const ConnectProfileData& profile, int index) {
    LogScope scope("ConnProfController::ModifyConnectProfile");
    m_failureDetail.clear();
    // Checked against m_list, the list as shown; Find relies on this to read m_list[index].
    if (!ValidIndex(index)) {
        LogError("ConnProfController::ModifyConnectProfile", "Invalid parameter.");
        return false;
    }
    return Commit("ConnProfController::ModifyConnectProfile",
                  [this, &profile, index](std::vector<ConnectProfileData>& list) {
                      // Example: shown [A, B, C]; another copy deleted A, so the file holds [B,
                      // C]. Modifying index 1 (B) finds C there, scans, and replaces position 0.
                      const int at = Find(list, index);
                      if (at >= 0) {
                          list[static_cast<std::size_t>(at)] = profile;
                      }
                      return at;
                  });
}

bool ConnProfController::DeleteConnectProfile(int index) {
    LogScope scope("ConnProfController::DeleteConnectProfile");
    m_failureDetail.clear();
    if (!ValidIndex(index)) {
        LogError("ConnProfController::DeleteConnectProfile", "Invalid parameter.");
        return false;
    }
    return Commit("ConnProfController::DeleteConnectProfile",
                  [this, index](std::vector<ConnectProfileData>& list) {
                      const int at = Find(list, index);
                      if (at >= 0) {
                          list.erase(list.begin() + at);
                      }
                      return at;
                  });
}

// Precondition: index is valid for m_list. Matching is by whole-record equality, same position
// first, then the first equal record anywhere, so of two identical records the earlier one is
// chosen.
int ConnProfController::Find(const std::vector<ConnectProfileData>& current, int index) const {
    const ConnectProfileData& shown = m_list[static_cast<std::size_t>(index)];
    if (index < static_cast<int>(current.size()) &&
        current[static_cast<std::size_t>(index)] == shown) {
        return index;
    }
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (current[i] == shown) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// m_failureDetail was cleared by the calling method, so after this returns it holds text only when
// this change failed and the folder check named a cause.
bool ConnProfController::Commit(const char* function, const Change& change) {
    if (Apply(function, change)) {
        return true;
    }
    // A folder the user cannot write (one made by root running with the user's home, say)
    // fails every change the same way: it is named, with why.
    const std::string problem = m_file.FilePath().empty()
                                    ? std::string()
                                    : DataFolderProblem(m_file.FilePath().parent_path());
    if (!problem.empty()) {
        LogError(function, "%s", problem.c_str());
        m_failureDetail = ToWide(problem);
    }
    return false;
}

bool ConnProfController::Apply(const char* function, const Change& change) {
    // Held across the reload, the change and the save, so two copies cannot interleave and drop
    // each other's edits.
    const ProfileFileLock lock(m_file.LockPath());
    if (!lock.Held()) {
        LogError(function, "The profile file could not be locked.");
        return false;
    }
    // Done only under the lock, where a temporary can only be left by a save that stopped.
    m_file.RemoveLeftoverTemporaries();
    std::vector<ConnectProfileData> current;
    if (!m_file.LoadConnectProfiles(current)) {
        LogError(function, "ConnectProfile::LoadConnectProfiles() failed.");
        return false;
    }
    std::vector<ConnectProfileData> changed = current;
    // The change works on a copy, so current stays as read in case the change is refused.
    const int index = change(changed);
    if (index < 0) {
        // Another copy of the program removed or changed the record, or filled the list.
        LogError(function, "The record is not in the file as it was shown.");
        // m_list takes the file's current content, so the view shows what other copies wrote
        // before the user tries again.
        m_list = std::move(current);
        return false;
    }
    if (!m_file.SaveConnectProfiles(changed)) {
        LogError(function, "ConnectProfile::SaveConnectProfiles() failed.");
        m_list = std::move(current);
        return false;
    }
    m_list = std::move(changed);
    // Position of the added, modified or deleted record in the new list; for a delete, where the
    // removed record was.
    m_lastChanged = index;
    return true;
}

}  // namespace slidepress
