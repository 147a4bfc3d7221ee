/*
 * Lists the saved destinations and runs one shared edit dialog for New and Edit. Each action goes
 * through CDestinationListModel, which reloads the names from the profile controller after every
 * change. Refill then rebuilds the list widget from the model. The list's selection signal writes
 * the selected row back into the model, and the model's selection decides which buttons are
 * enabled. Run re-reads the profile file, opens the dialog modally and returns the entry selected
 * when it closed.
 */
#include "slidepress/app/ConnectProfileDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "slidepress/DebugLog.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"

namespace slidepress::app {

CConnectProfileDlg::CConnectProfileDlg(ConnProfController& profiles, IMessageBoxes& messages,
                                       QWidget* parent)
    : CDialogBase(parent), m_profiles(profiles), m_messages(messages), m_model(profiles) {
    setWindowTitle(SpText(kIdDestinationSettings));
    setObjectName(QStringLiteral("destination-list"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_list = new QListWidget(this);
    m_list->setMinimumSize(280, 200);
    auto* label = new QLabel(SpText(kIdDestinationList), this);
    label->setBuddy(m_list);
    left->addWidget(label);
    left->addWidget(m_list);
    layout->addLayout(left);

    auto* right = new QVBoxLayout;
    m_editButton = new QPushButton(SpText(kIdEdit), this);
    auto* newButton = new QPushButton(SpText(kIdNew), this);
    m_deleteButton = new QPushButton(SpText(kIdDelete), this);
    auto* close = new QPushButton(SpText(kIdClose), this);
    // Spacing as tall as the list label lines the first button up with the top of the list.
    right->addSpacing(label->sizeHint().height());
    right->addWidget(m_editButton);
    right->addWidget(newButton);
    right->addWidget(m_deleteButton);
    right->addStretch();
    right->addWidget(close);
    layout->addLayout(right);

    // Each widget is registered under its id from ControlId.
    RegisterControl(this, kListLabel, label);
    RegisterControl(this, kList, m_list);
    RegisterControl(this, kEdit, m_editButton);
    RegisterControl(this, kNew, newButton);
    RegisterControl(this, kDelete, m_deleteButton);
    RegisterControl(this, kClose, close);

    // One edit dialog is created here, parented to this dialog, and reused for every New and Edit.
    m_edit = new CConProfEditDlg(profiles, messages, this);

    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = m_list->selectedItems();
        // A row of the widget is the same index as the entry in the model's names, because Refill
        // adds the names in order; no selection becomes -1.
        m_model.Select(selected.isEmpty() ? -1 : m_list->row(selected.first()));
        UpdateButtons();
    });
    connect(m_editButton, &QPushButton::clicked, this, &CConnectProfileDlg::OnEdit);
    connect(newButton, &QPushButton::clicked, this, &CConnectProfileDlg::OnNew);
    connect(m_deleteButton, &QPushButton::clicked, this, &CConnectProfileDlg::OnDelete);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

int CConnectProfileDlg::Run(int selected) {
    LogScope scope("CConnectProfileDlg::OnInitDialog");
    // Another copy of the program may have changed the file since the last look.
    if (!m_profiles.Init()) {
        LogError("CConnectProfileDlg::OnInitDialog", "ConnProfController::Init() failed.");
    }
    // Load checks the index against the names it reads, so an index outside the list opens the
    // dialog with nothing selected.
    m_model.Load(selected);
    Refill();
    RunModal();
    return m_model.Selected();
}

void CConnectProfileDlg::Refill() {
    // Without the blocker, clear() would fire itemSelectionChanged with no selection and reset the
    // model's selection to -1 before it is shown again.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const auto& name : m_model.Names()) {
        m_list->addItem(QString::fromStdWString(name));
    }
    if (m_model.Selected() >= 0) {
        m_list->setCurrentRow(m_model.Selected());
    } else {
        m_list->clearSelection();
    }
    // The button states are set here because the blocked signal did not update them.
    UpdateButtons();
}

void CConnectProfileDlg::UpdateButtons() {
    m_editButton->setEnabled(m_model.EditEnabled());
    m_deleteButton->setEnabled(m_model.DeleteEnabled());
}

void CConnectProfileDlg::OnNew() {
    // CanAdd is false once the controller counts kMaxDestinations (32) profiles.
    if (!m_model.CanAdd()) {
        m_messages.Show(this, LoadSpString(kIdLimitReached), MessageIcon::eError,
                        LoadSpString(kIdTitle));
        return;
    }
    m_edit->PrepareNew();
    if (m_edit->RunModal() == QDialog::Accepted) {
        // Stored reloads the names and selects the profile the edit dialog stored, which may be at
        // another position than before.
        m_model.Stored(m_edit->Index());
    } else {
        m_model.Load(m_model.Selected());  // a failed save read the file again
    }
    Refill();
}

void CConnectProfileDlg::OnEdit() {
    const int index = m_model.Selected();
    // PrepareEdit returning false, for a profile that cannot be read, leaves the dialog without
    // any change.
    if (index < 0 || !m_edit->PrepareEdit(index)) {
        return;
    }
    if (m_edit->RunModal() == QDialog::Accepted) {
        m_model.Stored(m_edit->Index());
    } else {
        // Cancelling reloads the names but keeps the same entry selected.
        m_model.Load(index);
    }
    Refill();
}

void CConnectProfileDlg::OnDelete() {
    if (m_model.Selected() < 0) {
        return;
    }
    // DeleteSelected reloads the names whether or not the delete worked, so Refill below shows the
    // file's state in both cases.
    if (!m_model.DeleteSelected()) {
        m_messages.Show(this, LoadSpString(kIdDeleteFailed), MessageIcon::eError,
                        LoadSpString(kIdTitle));
    }
    Refill();
}

}  // namespace slidepress::app
