#pragma once
// The destination edit dialog: display name, save location, user authentication, user name
// and password of one saved destination.

#include "platform/ui/DialogBase.h"
#include "slidepress/app/DestinationModels.h"
#include "slidepress/app/Prompts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace slidepress::app {

class CInputControlEdit;

class CConProfEditDlg : public tavex::platform::ui::CDialogBase {
public:
    enum ControlId {
        kIdd = 501,
        kOk = 1,
        kCancel = 2,
        kDisplayNameLabel = 502,
        kSaveLocationLabel = 503,
        kUserNameLabel = 1012,
        kUserName = 1013,
        kPassword = 1014,
        kPasswordLabel = 1015,
        kAuthentication = 1017,
        kDisplayName = 1041,
        kSaveLocation = 1042,
        kServerFolder = 1049,
    };

    CConProfEditDlg(ConnProfController& profiles, IMessageBoxes& messages,
                    QWidget* parent = nullptr);

    // Before showing: empty for a new profile, or the profile at index.
    void PrepareNew();
    bool PrepareEdit(int index);
    // The profile index after OK (the last profile's).
    int Index() const { return m_model.Index(); }
    const CDestinationEditModel& Model() const { return m_model; }

    void accept() override;
    void reject() override;

private:
    void ShowValues();
    // The values in the fields, the save location without spaces around it.
    ConnectProfileData ShownValues() const;
    void UpdateState();

    CDestinationEditModel m_model;
    IMessageBoxes& m_messages;
    QLineEdit* m_displayName;
    QLineEdit* m_saveLocation;
    QLabel* m_serverFolder;  // the folder an ftp location names, where it reads otherwise
    QCheckBox* m_authentication;
    QLabel* m_userNameLabel;
    QLineEdit* m_userName;
    QLabel* m_passwordLabel;
    CInputControlEdit* m_password;
    QPushButton* m_ok;
};

}  // namespace slidepress::app
