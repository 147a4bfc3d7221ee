/*
 * Keeps the four slot fields, the entry list and the found-projector list control in step. Slot
 * fields and m_connected point at projectors held in m_entries, so when entries are removed those
 * pointers are dropped first or pruned after (ClearEntries, ReleaseField, PruneConnected). Text
 * typed in a slot and check marks in the list both add or remove entries. Each such change ends
 * with the same three redraws: UpdateProjectorSlots, UpdateProjectorListView and
 * UpdateSlotResultTexts. m_listUpdateGuard marks list changes the code makes itself, so
 * OnListItemChanged ignores them.
 */
#include "view/main/MainView.h"

#include <QTreeWidgetItem>

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/log/ILog.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using common::CProjector;

// ---------------------------------------------------------------------------------------
// Slots and list

void CMainView::ClearEntries() {
    // The connected list points into the entries: it goes with them.
    m_connected.clear();
    // Fields are emptied before the entries are cleared, so none keeps a pointer to a projector of
    // a removed entry.
    for (int i = 0; i < 4; ++i) {
        if (CPinOrIPEditControl* f = SlotField(i)) {
            f->SetProjector(nullptr, true);
        }
    }
    m_entries.clear();
}

void CMainView::PruneConnected() {
    // A connected projector stays only while some entry still holds it; likewise a field showing a
    // projector that no entry holds is emptied.
    m_connected.remove_if([this](IProjector* p) {
        return std::none_of(m_entries.begin(), m_entries.end(),
                            [p](const ProjectorEntry& e) { return e.projector.get() == p; });
    });
    for (int i = 0; i < 4; ++i) {
        CPinOrIPEditControl* f = SlotField(i);
        IProjector* shown = f->Projector();
        if (shown != nullptr &&
            std::none_of(m_entries.begin(), m_entries.end(),
                         [shown](const ProjectorEntry& e) { return e.projector.get() == shown; })) {
            f->SetProjector(nullptr, true);
        }
    }
}

void CMainView::AddOrAssignProjectorToSelected(CPinOrIPEditControl* field, CResult& result) {
    // An error already in the result stops the step before anything is created or added.
    if (result.IsError()) {
        return;
    }
    // The typed projector is recorded in m_typed because it may itself become an entry's projector
    // below.
    IProjector* typed = CProjector::CreateProjector();
    m_typed.push_back(typed);
    const std::wstring text = field->Text();
    switch (ClassifyTypedText(text)) {
        case TypedKind::eIdCode:
            typed->SetCode(text);
            break;
        case TypedKind::eName:
            typed->SetName(text);
            typed->SetInternalUniqueID(text);
            break;
        case TypedKind::eIPv4: {
            const std::wstring normal = NormalizeIPv4(text);
            field->SetText(normal);
            typed->SetIPAddress(normal);
            typed->SetInternalUniqueID(normal);
            break;
        }
        // Text of no known kind gives code 70, and the field is released.
        case TypedKind::eNone:
            SKV_LOG(tavex::common::kLogError, L"Not found projector. User input = %s\n",
                    text.c_str());
            result.AddWithText(70, L"", nullptr);
            ReleaseField(field);
            return;
    }
    // The simple layout searches both found lists; the advanced layout searches only the list of
    // its current mode.
    const std::vector<IProjector*> matches =
        FindMatches(*typed, !m_advanced || m_infrastructure ? &m_infraFound : nullptr,
                    !m_advanced || !m_infrastructure ? &m_adHocFound : nullptr);
    IProjector* chosen = SelectFromMultipleProjectors(matches, result);
    // Code 85 means the selection dialog was cancelled, so the field and entries stay as they are.
    if (chosen == nullptr && !result.GetCodes().empty() && result.GetFirstCode() == 85) {
        return;
    }
    if (chosen == nullptr) {
        // No match for a typed ID code gives code 55 with the text. A typed name or address with
        // no match is used as the projector itself.
        if (typed->IsIPAddressEmpty() && typed->IsNameEmpty()) {
            result.AddWithText(55, text, typed);
            ReleaseField(field);
            UpdateProjectorSlots();
            UpdateProjectorListView();
            UpdateSlotResultTexts();
            return;
        }
        chosen = typed;
    }
    // A projector already held by an entry is not added twice; the field is pointed at that entry
    // instead.
    auto same = std::find_if(m_entries.begin(), m_entries.end(), [&](const ProjectorEntry& e) {
        return Matches(*chosen, *e.projector);
    });
    if (same != m_entries.end()) {
        if (field->Projector() != same->projector.get()) {
            field->SetProjector(same->projector.get(), !m_advanced);
        }
    } else {
        IProjector* shown = field->Projector();
        IProjector* entry = nullptr;
        // A field that already shows an entry passes it to FindOrAddProjectorEntry together with
        // the chosen projector; an empty field gets a new entry.
        if (shown != nullptr && ContainsProjectorEntry(shown, m_entries)) {
            entry = FindOrAddProjectorEntry(shown, m_entries, chosen);
        } else {
            entry = AddProjectorEntry(m_entries, chosen);
        }
        field->SetProjector(entry, !m_advanced);
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

IProjector* CMainView::SelectFromMultipleProjectors(const std::vector<IProjector*>& matches,
                                                    CResult& result) {
    // Several matches open the selection dialog with the connection dialog hidden. Only OK with an
    // index inside the matches returns a projector and shows the connection dialog again. Cancel
    // adds code 85; any other answer returns null without a code.
    if (matches.empty()) {
        return nullptr;
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    if (!m_dialogs) {
        return nullptr;
    }
    const bool hadConnection = m_dialogs->HasConnectionDialog();
    if (hadConnection) {
        m_dialogs->ShowConnectionDialog(false);
    }
    ProjectorList offered(matches.begin(), matches.end());
    const SelectAnswer answer = m_dialogs->RunSelectProjectorDialog(offered);
    if (answer.kind == SelectAnswer::eOk && answer.index >= 0 &&
        answer.index < static_cast<int>(matches.size())) {
        if (hadConnection) {
            m_dialogs->ShowConnectionDialog(true);
        }
        return matches[static_cast<std::size_t>(answer.index)];
    }
    if (answer.kind == SelectAnswer::eCancel) {
        result.AddWithText(85, L"", nullptr);
    }
    return nullptr;
}

void CMainView::ReleaseField(CPinOrIPEditControl* field) {
    // The field's entry goes with it, and connected projectors that lose their entry are pruned.
    if (IProjector* shown = field->Projector()) {
        field->SetProjector(nullptr, true);
        RemoveProjectorEntry(shown, m_entries);
        PruneConnected();
    }
    // In the advanced layout a focused field is blanked for typing and an unfocused one shows its
    // hint centred. In the simple layout the hint shows only while the field is not focused.
    if (m_advanced) {
        if (field->hasFocus()) {
            field->SetText(L"");
            field->SetHintFlag(false);
        } else {
            field->SetHintFlag(true);
            field->CenterTextVertically();
        }
    } else {
        field->SetHintFlag(!field->hasFocus());
    }
}

void CMainView::OnEnSetFocusProjector(CPinOrIPEditControl* field) {
    // Focusing a slot that shows a projector removes that projector's entry, so typing starts
    // fresh.
    if (field->Projector() != nullptr) {
        ReleaseField(field);
    }
    UpdateProjectorSlots();
}

void CMainView::UpdateProjectorSlots() {
    // Every field is first reset to empty and enabled. The plan from PlanSlots then decides the
    // rows, the read-only state and which entry each field shows.
    for (int i = 0; i < 4; ++i) {
        CPinOrIPEditControl* f = SlotField(i);
        f->SetProjector(nullptr, true);
        if (m_advanced) {
            if (f->hasFocus()) {
                f->SetText(L"");
                f->SetHintFlag(false);
            } else {
                f->SetHintFlag(true);
            }
        } else {
            f->SetHintFlag(!f->hasFocus());
        }
        f->SetEditable(!m_advanced && !m_projecting);
        f->SetHintText(m_advanced);
        if (m_layoutSwitching || (f->HintFlag() && (m_advanced || f->Text().empty()))) {
            f->CenterTextVertically();
        }
        f->setEnabled(true);
        f->setReadOnly(false);
        Badge(i)->SetToolTipText(L"");
    }
    const SlotPlan plan =
        PlanSlots(m_advanced, m_infrastructure, static_cast<int>(m_entries.size()), m_projecting,
                  !m_connected.empty());
    for (int i = 0; i < 4; ++i) {
        const SlotRow& row = plan.rows[static_cast<std::size_t>(i)];
        CPinOrIPEditControl* f = SlotField(i);
        RowPicture(i)->ShowState(row.rowPicture);
        RowPicture(i)->setVisible(row.rowVisible);
        Badge(i)->setVisible(row.rowVisible);
        f->setVisible(row.fieldVisible);
        f->setReadOnly(plan.readOnly);
        if (row.entry >= 0 && row.entry < static_cast<int>(m_entries.size())) {
            f->SetProjector(m_entries[static_cast<std::size_t>(row.entry)].projector.get(),
                            !m_advanced);
        }
        bool clear = row.clearVisible;
        // In the simple layout the first slot never shows a clear button, and no slot does while
        // its field is empty.
        if (!m_advanced && i == 0) {
            clear = false;
        }
        SetVisible(kClearButtons[static_cast<std::size_t>(i)], clear && !f->IsEmpty());
        // An inactive row shows badge state 0. Badges 2 (infrastructure) and 3 (ad hoc) get
        // balloon texts 82 and 83.
        const int badge = row.badgeInactive ? 0 : BadgeState(f->Projector());
        Badge(i)->ShowState(badge);
        if (badge == 2) {
            Badge(i)->SetBalloon(2, Text(82), true);
        } else if (badge == 3) {
            Badge(i)->SetBalloon(3, Text(83), true);
        }
    }
    // Focus moves to the input row only in the advanced infrastructure layout and while the view
    // is visible.
    if (plan.focusInput && m_advanced && m_infrastructure && isVisible()) {
        SlotField(plan.inputRow)->setFocus();
    }
    update();
}

void CMainView::FillProjectorList(const ProjectorList& found) {
    // User role + 1 stores each row's last known check mark. Refilled rows start unchecked, and
    // the guard keeps the fill from being taken as user checks.
    m_listUpdateGuard = true;
    List()->Fill(found);
    for (int row = 0; row < List()->RowCount(); ++row) {
        List()->topLevelItem(row)->setData(0, Qt::UserRole + 1, false);
    }
    m_listUpdateGuard = false;
}

void CMainView::UpdateProjectorListView() {
    // Rows are refilled where the found list changes; here only when the row count is off,
    // since this also runs inside a row's own change notice.
    const ProjectorList& found = CurrentFound();
    if (List()->RowCount() != static_cast<int>(found.size())) {
        FillProjectorList(found);
    }
    m_listUpdateGuard = true;
    int row = 0;
    for (const IProjector* p : found) {
        // A row is checked when its projector has an entry. The stored mark is updated with it, so
        // OnListItemChanged compares against the shown state.
        const bool checked = p != nullptr && ContainsProjectorEntry(p, m_entries);
        List()->SetChecked(row, checked);
        List()->topLevelItem(row)->setData(0, Qt::UserRole + 1, checked);
        ++row;
    }
    m_listUpdateGuard = false;
}

void CMainView::UpdateSlotResultTexts() {
    for (int i = 0; i < 4; ++i) {
        Badge(i)->SetBalloon(5, L"", true);
    }
    // Entry i's first result message goes on badge i with state 5. Entries past the fourth show
    // nothing, and entries with no codes keep the cleared balloon.
    for (std::size_t i = 0; i < m_entries.size() && i < 4; ++i) {
        const CResult& r = *m_entries[i].result;
        if (!r.GetCodes().empty()) {
            Badge(static_cast<int>(i))->SetBalloon(5, r.GetFirstMessage(), false);
            Badge(static_cast<int>(i))->ShowState(5);
        }
    }
}

bool CMainView::AreAllSlotsEmpty() const {
    // A field counts as empty when it holds nothing, text 77 or its own hint text.
    const std::wstring hint = Text(77);
    for (int i = 0; i < 4; ++i) {
        const CPinOrIPEditControl* f = SlotField(i);
        if (!f->Text().empty() && f->Text() != hint && f->Text() != f->HintText()) {
            return false;
        }
    }
    return true;
}

bool CMainView::IsSlotLimitReached() const {
    std::array<bool, 4> empty{};
    for (int i = 0; i < 4; ++i) {
        const CPinOrIPEditControl* f = SlotField(i);
        // A slot is free only when it shows no projector and its field is empty.
        empty[static_cast<std::size_t>(i)] = f->Projector() == nullptr && f->IsEmpty();
    }
    return view::IsSlotLimitReached(m_advanced, m_infrastructure, empty);
}

bool CMainView::RefuseRowToggle(int row) const {
    const ProjectorList& found = m_infrastructure ? m_infraFound : m_adHocFound;
    // A row out of range, or one holding a connected projector, is always refused. At the slot
    // limit only rows that are already checked may be toggled.
    if (row < 0 || row >= static_cast<int>(found.size())) {
        return true;
    }
    const IProjector* p = *std::next(found.begin(), row);
    if (CProjector::ContainsProjector(m_connected, p)) {
        return true;
    }
    return IsSlotLimitReached() && !List()->IsChecked(row);
}

void CMainView::OnListItemChanged(QTreeWidgetItem* item) {
    if (m_listUpdateGuard || item == nullptr) {
        return;
    }
    const bool checked = item->checkState(0) == Qt::Checked;
    // Comparing with the stored mark lets item changes other than the check mark pass without
    // effect.
    const bool was = item->data(0, Qt::UserRole + 1).toBool();
    if (checked == was) {
        return;  // not a change of the check mark
    }
    const int index = List()->RowIndex(item);
    ProjectorList& found = CurrentFound();
    if (index < 0 || index >= static_cast<int>(found.size())) {
        return;
    }
    IProjector* p = *std::next(found.begin(), index);
    // A projector without an SSID is marked infrastructure; one with an SSID is not.
    p->SetInfrastructure(p->IsSSIDEmpty());
    // The revert puts the old mark back under the guard, so this handler does not act on its own
    // change.
    auto revert = [&] {
        m_listUpdateGuard = true;
        item->setCheckState(0, was ? Qt::Checked : Qt::Unchecked);
        m_listUpdateGuard = false;
    };
    if (CProjector::ContainsProjector(m_connected, p)) {
        revert();
        return;
    }
    // Unchecking removes the entry; checking adds one unless all slots are taken.
    if (!checked) {
        RemoveProjectorEntry(p, m_entries);
        PruneConnected();
    } else {
        if (IsSlotLimitReached()) {
            revert();
            return;
        }
        AddProjectorEntry(m_entries, p);
    }
    UpdateProjectorSlots();
    UpdateProjectorListView();
    UpdateSlotResultTexts();
}

}  // namespace tavex::pathwick::view
