#pragma once
// The destination list dialog: the saved destinations with New, Edit and Delete.

#include "platform/ui/DialogBase.h"
#include "slidepress/app/ConProfEditDlg.h"
#include "slidepress/app/DestinationModels.h"
#include "slidepress/app/Prompts.h"

class QListWidget;
class QPushButton;

namespace slidepress::app {

class CConnectProfileDlg : public tavex::platform::ui::CDialogBase {
public:
    enum ControlId {
        kIdd = 500,
        kClose = 2,
        kDelete = 3,
        kListLabel = 504,
        kList = 1043,
        kEdit = 1044,
        kNew = 1046,
    };

    CConnectProfileDlg(ConnProfController& profiles, IMessageBoxes& messages,
                       QWidget* parent = nullptr);

    // Runs the dialog with the entry of the main window's server list selected; returns the
    // entry selected when it closed (-1: none).
    int Run(int selected);
    int Selected() const { return m_model.Selected(); }
    CConProfEditDlg& EditDialog() { return *m_edit; }
    const CDestinationListModel& Model() const { return m_model; }

    void OnNew();
    void OnEdit();
    void OnDelete();

private:
    void Refill();
    void UpdateButtons();

    ConnProfController& m_profiles;
    IMessageBoxes& m_messages;
    CDestinationListModel m_model;
    QListWidget* m_list;
    QPushButton* m_editButton;
    QPushButton* m_deleteButton;
    CConProfEditDlg* m_edit;  // owned through Qt
};

}  // namespace slidepress::app
