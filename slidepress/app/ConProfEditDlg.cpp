/*
 * Dialog for adding or editing one destination profile through ConnProfController. The constructor
 * builds and registers the fields and ties every edit and the authentication box to UpdateState,
 * which shows the credential fields, enables OK and shows the decoded FTP folder. PrepareNew or
 * PrepareEdit fills the model and then the fields. accept writes the fields back into the model
 * and closes only after the model is complete, the location is usable and Store succeeds; reject
 * cancels the model and clears the fields.
 */
#include "slidepress/app/ConProfEditDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "slidepress/Transfer.h"
#include "slidepress/app/FilteredEdit.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"

namespace slidepress::app {

namespace {

QLabel* BuddyLabel(unsigned id, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(SpText(id), parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

CConProfEditDlg::CConProfEditDlg(ConnProfController& profiles, IMessageBoxes& messages,
                                 QWidget* parent)
    : CDialogBase(parent), m_model(profiles), m_messages(messages) {
    setWindowTitle(SpText(kIdDestinationSettings));
    setObjectName(QStringLiteral("destination-edit"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;

    m_displayName = new CSingleLineEdit(this);
    m_displayName->setMaxLength(kMaxDisplayName);
    m_displayName->setMinimumWidth(320);
    grid->addWidget(BuddyLabel(kIdDisplayName, m_displayName, this), 0, 0);
    grid->addWidget(m_displayName, 0, 1);
    m_saveLocation = new CSingleLineEdit(this);
    m_saveLocation->setMaxLength(kMaxSaveLocation);
    grid->addWidget(BuddyLabel(kIdSaveLocation, m_saveLocation, this), 1, 0);
    grid->addWidget(m_saveLocation, 1, 1);
    // Plain text, so a folder name is never read as markup; it stays hidden until UpdateState has
    // a folder to show.
    m_serverFolder = new QLabel(this);
    m_serverFolder->setTextFormat(Qt::PlainText);
    m_serverFolder->hide();
    grid->addWidget(m_serverFolder, 2, 1);
    m_authentication = new QCheckBox(SpText(kIdAuthentication), this);
    grid->addWidget(m_authentication, 3, 0, 1, 2);
    m_userName = new CSingleLineEdit(this);
    m_userName->setMaxLength(kMaxUserName);
    m_userNameLabel = BuddyLabel(kIdUserName, m_userName, this);
    grid->addWidget(m_userNameLabel, 4, 0);
    grid->addWidget(m_userName, 4, 1);
    // The password field accepts spaces, unlike the other edits built here.
    m_password = new CInputControlEdit(this);
    m_password->SetSpacesAllowed(true);
    m_password->setMaxLength(kMaxPassword);
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordLabel = BuddyLabel(kIdPassword, m_password, this);
    grid->addWidget(m_passwordLabel, 5, 0);
    grid->addWidget(m_password, 5, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new QPushButton(SpText(kIdOk), this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    auto* cancel = new QPushButton(SpText(kIdCancel), this);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    RegisterControl(this, kDisplayName, m_displayName);
    RegisterControl(this, kSaveLocation, m_saveLocation);
    RegisterControl(this, kServerFolder, m_serverFolder);
    RegisterControl(this, kAuthentication, m_authentication);
    RegisterControl(this, kUserName, m_userName);
    RegisterControl(this, kUserNameLabel, m_userNameLabel);
    RegisterControl(this, kPassword, m_password);
    RegisterControl(this, kPasswordLabel, m_passwordLabel);
    RegisterControl(this, kOk, m_ok);
    RegisterControl(this, kCancel, cancel);

    // The cast gives the initializer list a single element type.
    for (QLineEdit* edit :
         {m_displayName, m_saveLocation, m_userName, static_cast<QLineEdit*>(m_password)}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { UpdateState(); });
    }
    connect(m_authentication, &QCheckBox::toggled, this, [this] { UpdateState(); });
    connect(m_ok, &QPushButton::clicked, this, &CConProfEditDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CConProfEditDlg::reject);
    // A freshly built dialog starts from a cleared model.
    PrepareNew();
}

void CConProfEditDlg::PrepareNew() {
    m_model.Clear();
    ShowValues();
}

// On a failed load the fields keep whatever they showed before.
bool CConProfEditDlg::PrepareEdit(int index) {
    if (!m_model.Load(index)) {
        return false;
    }
    ShowValues();
    return true;
}

void CConProfEditDlg::ShowValues() {
    // Each setText runs UpdateState, which only reads the fields: the model keeps the values
    // being shown until OK reads them back.
    m_displayName->setText(QString::fromStdWString(m_model.input.dispName));
    m_saveLocation->setText(QString::fromStdWString(m_model.input.destination));
    m_authentication->setChecked(m_model.input.authentication);
    m_userName->setText(QString::fromStdWString(m_model.input.userName));
    m_password->setText(QString::fromStdWString(m_model.input.password));
    m_displayName->setFocus();
    UpdateState();
}

ConnectProfileData CConProfEditDlg::ShownValues() const {
    // Only the location is trimmed; the name, user and password are taken exactly as typed.
    return {m_displayName->text().toStdWString(), Trimmed(m_saveLocation->text().toStdWString()),
            m_authentication->isChecked(), m_userName->text().toStdWString(),
            m_password->text().toStdWString()};
}

void CConProfEditDlg::UpdateState() {
    const bool on = m_authentication->isChecked();
    // Credential fields are both hidden and disabled while authentication is off, but their text
    // is kept and still read by ShownValues.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_userNameLabel, m_userName,
                                                           m_passwordLabel, m_password}) {
        widget->setEnabled(on);
        widget->setVisible(on);
    }
    const ConnectProfileData shown = ShownValues();
    // OK is enabled only when IsProfileInputComplete accepts the shown values, checked again on
    // every keystroke.
    m_ok->setEnabled(IsProfileInputComplete(shown));
    // "%20" in a location stands for a space: say which folder that is.
    const auto folder = FtpFolderWhereItDiffers(shown.destination);
    m_serverFolder->setText(folder ? SpText(kIdServerFolder) + QLatin1Char(' ') +
                                         QString::fromStdWString(*folder)
                                   : QString());
    m_serverFolder->setVisible(folder.has_value());
}

void CConProfEditDlg::accept() {
    // The model receives the fields before any check, so Complete and Store see what was typed.
    m_model.input = ShownValues();
    // An incomplete model returns without a message and the dialog stays open.
    if (!m_model.Complete()) {
        return;
    }
    if (!IsUsableServerLocation(m_model.input.destination)) {
        // Saved, it would only fail at every transfer: the dialog stays open to correct it.
        m_messages.Show(this, LoadSpString(kIdLocationUnusable), MessageIcon::eError,
                        LoadSpString(kIdTitle));
        m_saveLocation->setFocus();
        m_saveLocation->selectAll();
        return;
    }
    if (m_model.Store()) {
        CDialogBase::accept();
        return;
    }
    // The dialog stays open with what was typed, to try again once the cause is gone.
    std::wstring text = LoadSpString(kIdAddFailed);
    // The model's failure detail, if any, is added below the general message after a blank line.
    if (!m_model.FailureDetail().empty()) {
        text += L"\n\n" + m_model.FailureDetail();
    }
    m_messages.Show(this, text, MessageIcon::eError, LoadSpString(kIdTitle));
}

void CConProfEditDlg::reject() {
    // Unchecking authentication after the clears triggers UpdateState, so the credential fields
    // are hidden again when the dialog is reused.
    m_model.Cancel();
    m_displayName->clear();
    m_saveLocation->clear();
    m_userName->clear();
    m_password->clear();
    m_authentication->setChecked(false);
    CDialogBase::reject();
}

}  // namespace slidepress::app
