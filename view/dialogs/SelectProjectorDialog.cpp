/*
 * Shows a modal list of candidate projectors and records which one the user confirms.
 * SetCandidates stores the list. DoModal rebuilds the combo box from it on each run, and every row
 * carries its projector pointer as item data. OnOK, reached by the OK button or Enter, reads that
 * pointer back from the current row before accepting. Cancel rejects and leaves the choice null,
 * because DoModal clears it before each run.
 */
#include "view/dialogs/SelectProjectorDialog.h"

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "view/PngResource.h"
#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kBackgroundId = 307;
constexpr int kHeadingStringId = 96;
constexpr int kProjectorListStringId = 84;
constexpr int kHeadingId = 1088;
constexpr int kListId = 1087;

}  // namespace

// Joins fixed labels with the projector's code, name and IP address, two spaces apart, so an empty
// field still leaves its label in the row.
std::wstring SelectProjectorRowText(const common::IProjector& projector) {
    return L"[Code]  " + projector.GetCode() + L"  [Projector Name]  " + projector.GetName() +
           L"  [IP Address]  " + projector.GetIPAddress();
}

CSelectProjectorDialog::CSelectProjectorDialog(const UIFontNames& fonts, QWidget* owner)
    : CDrawnDialog(owner), m_owner(owner) {
    // The heading text is used twice: it starts the window title, followed by a blank line and the
    // list caption, and it later becomes the heading label's text.
    const std::wstring heading = common::LoadResourceString(kHeadingStringId);
    setWindowTitle(QString::fromStdWString(heading + L"\n\n" +
                                           common::LoadResourceString(kProjectorListStringId)));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    SetBackground(LoadBitmapResource(kBackgroundId));
    setFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 9));

    m_heading = new QLabel(this);
    SetBoldControlFont(fonts, m_heading);
    SetTextColour(m_heading, platform::ui::kHeadingTextColour);
    m_list = new QComboBox(this);
    auto* ok = new CGdipButton(this);
    PrepareDialogButton(*ok, 390, kOkTextId, fonts.normal, 9);
    auto* cancel = new CGdipButton(this);
    PrepareDialogButton(*cancel, 391, kCancelTextId, fonts.normal, 9);

    PlaceControl(kHeadingId, m_heading, {8, 3, 330, 18});
    PlaceControl(kListId, m_list, {9, 46, 521, 26});
    PlaceControl(kOkButtonId, ok, {300, 159, 105, 24});
    PlaceControl(kCancelButtonId, cancel, {429, 159, 105, 24});
    connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { done(QDialog::Rejected); });
    ScaleLayout();
    m_heading->setText(QString::fromStdWString(heading));
}

void CSelectProjectorDialog::SetCandidates(const common::ProjectorList& candidates) {
    m_candidates = candidates;
}

int CSelectProjectorDialog::DoModal() {
    m_list->clear();
    m_chosen = nullptr;
    for (common::IProjector* candidate : m_candidates) {
        m_list->addItem(QString::fromStdWString(SelectProjectorRowText(*candidate)),
                        QVariant::fromValue(static_cast<void*>(candidate)));
    }
    // With no candidates the index is -1, so OK accepts with no row and ChosenProjector stays
    // null.
    m_list->setCurrentIndex(m_list->count() > 0 ? 0 : -1);
    CenterDialogWithShadow(m_owner);
    return RunModal();
}

void CSelectProjectorDialog::OnOK() {
    if (const int row = m_list->currentIndex(); row >= 0) {
        // DoModal stored the pointer as void*, and it is cast back to the same type here, so the
        // candidates must still be alive when OK is pressed.
        m_chosen = static_cast<common::IProjector*>(m_list->itemData(row).value<void*>());
    }
    done(QDialog::Accepted);
}

bool CSelectProjectorDialog::OnEnterKey() {
    OnOK();
    return true;
}

}  // namespace tavex::pathwick::view
