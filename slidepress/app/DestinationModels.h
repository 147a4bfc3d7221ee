#pragma once
// The rules of the destination settings dialogs, apart from their widgets.

#include <string>
#include <vector>

#include "slidepress/ConnectProfile.h"

namespace slidepress::app {

// Character limits of the edit dialog's fields.
constexpr int kMaxDisplayName = 127;
constexpr int kMaxSaveLocation = 1024;
constexpr int kMaxUserName = 256;
constexpr int kMaxPassword = 256;
constexpr int kMaxDestinations = 32;

// Display name and save location filled and, with authentication on, a user name; the
// password may be empty; no field holds a control character.
bool IsProfileInputComplete(const ConnectProfileData& input);
// The text without white space at either end.
std::wstring Trimmed(const std::wstring& text);

// The destination list: names in profile order and the selected entry (-1: none).
class CDestinationListModel {
public:
    explicit CDestinationListModel(ConnProfController& profiles) : m_profiles(profiles) {}

    // Refills the names and selects the entry, when it is one.
    void Load(int selected);
    const std::vector<std::wstring>& Names() const { return m_names; }
    int Selected() const { return m_selected; }
    void Select(int index);
    // Edit and Delete: only while an entry is selected.
    bool EditEnabled() const { return m_selected >= 0; }
    bool DeleteEnabled() const { return m_selected >= 0; }
    // New: false when the registration limit is reached.
    bool CanAdd() const { return m_profiles.GetProfileCount() < kMaxDestinations; }
    // After the edit dialog added or changed the profile now at index: the names as saved,
    // with that entry selected.
    void Stored(int index) { Load(index); }
    // Deletes the selected profile; on success its entry goes and nothing is selected. The
    // names are those of the file afterwards, also when the delete failed.
    bool DeleteSelected();

private:
    ConnProfController& m_profiles;
    std::vector<std::wstring> m_names;
    int m_selected = -1;
};

// The edit dialog's values and the profile index they belong to (-1: a new profile).
class CDestinationEditModel {
public:
    explicit CDestinationEditModel(ConnProfController& profiles) : m_profiles(profiles) {}

    // Empty fields, authentication off, index -1.
    void Clear();
    // The profile's values; false for an index outside the list.
    bool Load(int index);
    bool Complete() const { return IsProfileInputComplete(input); }
    // Adds (index -1) or replaces the profile, its save location without the spaces around
    // it. On success the index becomes the stored profile's.
    bool Store();
    // Why the last Store failed, when the data folder is the cause; empty otherwise.
    const std::wstring& FailureDetail() const { return m_profiles.FailureDetail(); }
    // Empty fields and authentication off; the index stays.
    void Cancel();
    int Index() const { return m_index; }

    ConnectProfileData input;

private:
    ConnProfController& m_profiles;
    int m_index = -1;
};

}  // namespace slidepress::app
