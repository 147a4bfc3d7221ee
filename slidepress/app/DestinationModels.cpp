#include "slidepress/app/DestinationModels.h"

#include "slidepress/DebugLog.h"

namespace slidepress::app {

bool IsProfileInputComplete(const ConnectProfileData& input) {
    if (input.dispName.empty() || input.destination.empty() || HasControlCharacters(input)) {
        return false;
    }
    return !input.authentication || !input.userName.empty();
}

void CDestinationListModel::Load(int selected) {
    m_names.clear();
    m_profiles.GetProfileNameList(m_names);
    m_selected = -1;
    Select(selected);
}

void CDestinationListModel::Select(int index) {
    m_selected = index >= 0 && index < static_cast<int>(m_names.size()) ? index : -1;
}

void CDestinationListModel::Added(int index) {
    std::wstring name;
    if (m_profiles.GetProfileDispName(index, name)) {
        m_names.push_back(name);
        Select(static_cast<int>(m_names.size()) - 1);
    }
}

void CDestinationListModel::Edited(int index) {
    std::wstring name;
    if (index >= 0 && index < static_cast<int>(m_names.size()) &&
        m_profiles.GetProfileDispName(index, name)) {
        m_names[static_cast<std::size_t>(index)] = name;
        Select(index);
    }
}

bool CDestinationListModel::DeleteSelected() {
    if (m_selected < 0) {
        return false;
    }
    if (!m_profiles.DeleteConnectProfile(m_selected)) {
        return false;
    }
    m_names.erase(m_names.begin() + m_selected);
    m_selected = -1;
    return true;
}

void CDestinationEditModel::Clear() {
    input = ConnectProfileData{};
    m_index = -1;
}

bool CDestinationEditModel::Load(int index) {
    ConnectProfileData profile;
    if (!m_profiles.GetConnectProfile(index, profile)) {
        return false;
    }
    input = profile;
    m_index = index;
    return true;
}

bool CDestinationEditModel::Store() {
    LogScope scope("CConProfEditDlg::OnOK");
    const bool stored = m_index == -1 ? m_profiles.AddConnectProfile(input)
                                      : m_profiles.ModifyConnectProfile(input, m_index);
    if (!stored) {
        LogError("CConProfEditDlg::OnOK", "Failed to store the profile.");
        return false;
    }
    m_index = m_profiles.GetProfileCount() - 1;
    return true;
}

void CDestinationEditModel::Cancel() {
    input = ConnectProfileData{};
}

}  // namespace slidepress::app
