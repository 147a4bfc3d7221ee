#pragma once
// The user's saved destinations and their scrambled file.

#include <filesystem>
#include <string>
#include <vector>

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

constexpr int kMaxProfileRecords = 32;

// Reads and writes the profile file. Text is UTF-8 before scrambling; the file is written
// to a temporary file (mode 0600) and renamed over the old one.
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

private:
    std::filesystem::path m_file;
    VellCryptWrapper m_crypt;
};

// The profile list of the main dialog; every change is saved at once.
class ConnProfController {
public:
    // The file next to the program, scrambled with the key from the settings.
    ConnProfController();
    explicit ConnProfController(ConnectProfile file);

    bool Init();
    int GetProfileCount() const { return static_cast<int>(m_list.size()); }
    bool GetProfileDispName(int index, std::wstring& name) const;
    void GetProfileNameList(std::vector<std::wstring>& names) const;
    bool GetConnectProfile(int index, ConnectProfileData& profile) const;
    bool AddConnectProfile(const ConnectProfileData& profile);
    bool ModifyConnectProfile(const ConnectProfileData& profile, int index);
    bool DeleteConnectProfile(int index);

private:
    bool Commit(std::vector<ConnectProfileData> changed);
    bool ValidIndex(int index) const { return index >= 0 && index < GetProfileCount(); }

    ConnectProfile m_file;
    std::vector<ConnectProfileData> m_list;
};

}  // namespace slidepress
