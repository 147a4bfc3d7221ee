/*
 * Holds the destination dialogs' data rules outside their widgets. IsProfileInputComplete and
 * Trimmed check and clean the edit dialog's values. CDestinationListModel keeps the profile names
 * and a selection that is always a valid index or -1, and reloads the names from
 * ConnProfController after each change. CDestinationEditModel holds one profile's values and the
 * index they belong to, which decides whether Store adds or replaces a profile.
 */
#include "slidepress/app/DestinationModels.h"

#include <algorithm>
#include <cwctype>

#include "slidepress/DebugLog.h"

namespace slidepress::app {

bool IsProfileInputComplete(const ConnectProfileData& input) {
    if (input.dispName.empty() || input.destination.empty() || HasControlCharacters(input)) {
        return false;
    }
    // With authentication on, a user name is required; the password is never checked here.
    return !input.authentication || !input.userName.empty();
}

std::wstring Trimmed(const std::wstring& text) {
    const auto space = [](wchar_t c) {
        // Besides iswspace, the ideographic space and the no-break space are treated as white
        // space explicitly.
        return c == L' ' || c == L'\u3000' || c == L'\u00a0' ||
               std::iswspace(static_cast<std::wint_t>(c)) != 0;
    };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    // For a text made only of spaces, first reaches the end and last the beginning, so the empty
    // string is returned, as for empty input.
    return first < last ? std::wstring(first, last) : std::wstring();
}

void CDestinationListModel::Load(int selected) {
    m_names.clear();
    m_profiles.GetProfileNameList(m_names);
    // The old selection is dropped first, so an index that no longer fits the new names gives -1;
    // for example three names and Load(5) select nothing.
    m_selected = -1;
    Select(selected);
}

void CDestinationListModel::Select(int index) {
    m_selected = index >= 0 && index < static_cast<int>(m_names.size()) ? index : -1;
}

bool CDestinationListModel::DeleteSelected() {
    if (m_selected < 0) {
        return false;
    }
    const bool deleted = m_profiles.DeleteConnectProfile(m_selected);
    // After a failed delete the same index is offered again and checked against the reloaded
    // names.
    Load(deleted ? -1 : m_selected);
    return deleted;
}

void CDestinationEditModel::Clear() {
    input = ConnectProfileData{};
    m_index = -1;
}

bool CDestinationEditModel::Load(int index) {
    ConnectProfileData profile;
    if (!m_profiles.GetConnectProfile(index, profile)) {
        // On failure the fields and the index keep their previous values.
        return false;
    }
    input = profile;
    m_index = index;
    return true;
}

bool CDestinationEditModel::Store() {
    LogScope scope("CConProfEditDlg::OnOK");
    // The trimmed save location stays in input also when the store fails.
    input.destination = Trimmed(input.destination);
    const bool stored = m_index == -1 ? m_profiles.AddConnectProfile(input)
                                      : m_profiles.ModifyConnectProfile(input, m_index);
    if (!stored) {
        LogError("CConProfEditDlg::OnOK", "Failed to store the profile.");
        return false;
    }
    // The stored profile's position is taken from the controller, not from m_index, because an
    // added or modified profile may end up at another position.
    m_index = m_profiles.LastChangedIndex();
    return true;
}

void CDestinationEditModel::Cancel() {
    input = ConnectProfileData{};
}

}  // namespace slidepress::app
