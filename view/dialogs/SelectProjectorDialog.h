#pragma once

#include <string>

#include <QComboBox>
#include <QLabel>

#include "common/IProjector.h"
#include "view/UiFonts.h"
#include "view/ViewLook.h"
#include "view/controls/GdipButton.h"

namespace tavex::pathwick::view {

// The list row of a candidate: every label, empty fields left empty.
std::wstring SelectProjectorRowText(const common::IProjector& projector);

// Lets the user pick one of several projectors that match what was typed. Enter is OK,
// Escape does nothing.
class CSelectProjectorDialog : public CDrawnDialog {
public:
    CSelectProjectorDialog(const UIFontNames& fonts, QWidget* owner);

    // The candidates, in list order (not owned; they must outlive the dialog's run).
    void SetCandidates(const common::ProjectorList& candidates);
    // Fills the list, selects its first row and runs the dialog; QDialog::Accepted for OK.
    int DoModal();
    // The projector chosen with OK; null until then or when no row was selected.
    common::IProjector* ChosenProjector() const { return m_chosen; }

    QComboBox* List() const { return m_list; }
    std::wstring HeadingText() const { return m_heading->text().toStdWString(); }

protected:
    bool OnEnterKey() override;

private:
    void OnOK();

    QWidget* m_owner;
    QLabel* m_heading;
    QComboBox* m_list;
    common::ProjectorList m_candidates;
    common::IProjector* m_chosen = nullptr;
};

}  // namespace tavex::pathwick::view
