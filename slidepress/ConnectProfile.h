#pragma once
// The user's saved destinations and their scrambled file.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fd/UniqueFd.h"
#include "slidepress/VellCrypt.h"

namespace slidepress {

struct ConnectProfileData {
    std::wstring dispName;
    std::wstring destination;  // an ftp URL or a share path
    bool authentication = false;
    std::wstring userName;
    std::wstring password;

    bool operator==(const ConnectProfileData&) const = default;
};

// True when a text field of the profile holds a control character (a line break would
// split its record in the line-based file).
bool HasControlCharacters(const ConnectProfileData& profile);
// Removes the control characters from every text field; true when there were any.
bool RemoveControlCharacters(ConnectProfileData& profile);

constexpr int kMaxProfileRecords = 32;

// Reads and writes the profile file. Text is UTF-8 before scrambling; the file is written
// to a temporary file (mode 0600) and renamed over the old one. A record read with control
// characters in a field comes back without them.
class ConnectProfile {
public:
    ConnectProfile(std::filesystem::path file, ScrambleKey key);

    // The data folder plus "Slidepress Server List.dat".
    static std::filesystem::path GetFilePath();
    static std::wstring SetProfileToStr(const ConnectProfileData& profile, int index);
    // Reads record `index`; false when the text holds no such record.
    static bool GetProfileFromStr(const std::wstring& text, int index, ConnectProfileData& out);

    bool SaveConnectProfiles(const std::vector<ConnectProfileData>& list) const;
    bool LoadConnectProfiles(std::vector<ConnectProfileData>& list) const;

    const std::filesystem::path& FilePath() const { return m_file; }
    std::filesystem::path BackupPath() const;
    // The file whose lock serialises changes between processes.
    std::filesystem::path LockPath() const;
    // The temporary files of saves that were killed before their rename, each a scrambled
    // copy of the list, passwords included.
    std::vector<std::filesystem::path> LeftoverTemporaries() const;
    // Removes them. Call only while holding the lock: a save in progress keeps its
    // temporary file under it.
    void RemoveLeftoverTemporaries() const;

private:
    std::filesystem::path m_file;
    VellCryptWrapper m_crypt;
};

// How long a change waits for another copy of the program to release the lock. The wait
// runs on the UI thread, so it is short; a change that does not get the lock fails.
constexpr std::chrono::milliseconds kProfileLockWait{3000};

// An exclusive lock on the profile file's lock file, held while it lives. The lock file is
// never opened through a symbolic link; one this user cannot write (left by another user) is
// locked through a read-only descriptor, and one it cannot open at all through its folder.
class ProfileFileLock {
public:
    // wait: how long to wait for the lock (zero: try once).
    explicit ProfileFileLock(const std::filesystem::path& lockFile,
                             std::chrono::milliseconds wait = kProfileLockWait);
    ~ProfileFileLock();
    ProfileFileLock(const ProfileFileLock&) = delete;
    ProfileFileLock& operator=(const ProfileFileLock&) = delete;
    bool Held() const { return m_fd.Valid(); }

private:
    platform::fd::UniqueFd m_fd;
};

// The profile list of the main dialog. Every change takes the file's lock, reads the file
// again, applies itself to what it read and saves that, so changes made by another copy of
// the program meanwhile are kept; the list then holds what was saved. An index names the
// record as this list showed it: when the file no longer holds that record, the change fails.
class ConnProfController {
public:
    // The file next to the program, scrambled with the key from the settings.
    ConnProfController();
    explicit ConnProfController(ConnectProfile file);

    // Reads the file; when no other copy holds the lock, also removes the temporary files
    // of killed saves.
    bool Init();
    int GetProfileCount() const { return static_cast<int>(m_list.size()); }
    bool GetProfileDispName(int index, std::wstring& name) const;
    void GetProfileNameList(std::vector<std::wstring>& names) const;
    bool GetConnectProfile(int index, ConnectProfileData& profile) const;
    bool AddConnectProfile(const ConnectProfileData& profile);
    bool ModifyConnectProfile(const ConnectProfileData& profile, int index);
    bool DeleteConnectProfile(int index);
    // The index of the record the last successful change added, changed or deleted.
    int LastChangedIndex() const { return m_lastChanged; }
    // Why the last change failed, naming the data folder, when its folder is the cause (not
    // there, not a folder, another user's, or not writable); empty otherwise.
    const std::wstring& FailureDetail() const { return m_failureDetail; }

private:
    // Applies the change to the list read under the lock; it returns the index of the record
    // it added or changed, or -1 when it cannot apply.
    using Change = std::function<int(std::vector<ConnectProfileData>&)>;
    bool Commit(const char* function, const Change& change);
    bool Apply(const char* function, const Change& change);
    // Where the record this list shows at index is in the list read now (-1: gone).
    int Find(const std::vector<ConnectProfileData>& current, int index) const;
    bool ValidIndex(int index) const { return index >= 0 && index < GetProfileCount(); }

    ConnectProfile m_file;
    std::vector<ConnectProfileData> m_list;
    int m_lastChanged = -1;
    std::wstring m_failureDetail;
};

}  // namespace slidepress
