#pragma once
// The main dialog: source file, image format and destination, and Convert&Save.

#include <climits>
#include <memory>

#include "platform/ui/DialogBase.h"
#include "slidepress/ConnectProfile.h"
#include "slidepress/ConvertController.h"
#include "slidepress/app/ConvertRun.h"
#include "slidepress/app/HelpOpener.h"
#include "slidepress/app/Prompts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QMenuBar;

namespace slidepress::app {

class CByteLimitEdit;
class CConnectProfileDlg;

// What the dialog works with; the program passes the real ones, tests their own.
struct SlidepressServices {
    SlidepressPlatform& platform;
    ConnProfController& profiles;
    IMessageBoxes& messages;
    IFileChoosers& choosers;
    CHelpOpener help;
};

class CSlidepressDlg : public tavex::platform::ui::CDialogBase {
public:
    enum ControlId {
        kIdd = 102,
        kClose = 2,
        kSource = 104,
        kResolution = 1000,
        kSourceGroup = 1003,
        kSourceHint = 1004,
        kDestinationGroup = 1005,
        kLocalPc = 1007,
        kServer = 1008,
        kServerList = 1009,
        kLocalFolder = 1011,
        kLocalBrowse = 1016,
        kConvertSave = 1018,
        kDisplayFolder = 1019,
        kLocalLabel = 1041,
        kServerLabel = 1042,
        kResolutionLabel = 1043,
        kSourceBrowse = 1049,
        kSettings = 1050,
        kFileLocationLabel = 1060,
        kImageGroup = 1061,
        kKeepAspect = 1062,
    };
    // The platform's path limit, for a typed, browsed or dropped source alike.
    static constexpr std::size_t kSourceByteLimit = PATH_MAX - 1;
    static constexpr QPoint kLogoPosition{224, 50};

    explicit CSlidepressDlg(SlidepressServices services, QWidget* parent = nullptr);
    ~CSlidepressDlg() override;

    // Button and menu commands.
    void OnConvertSave();
    void OnDisplayFolder();
    void OnSettings();
    void OnBrowseSource();
    void OnBrowseFolder();
    void OnHelp();
    void OnVersion();
    // A dropped file's path becomes the source when it fits the field.
    bool DropSource(const QString& path);

    void UpdateControlState();
    const ConnectProfileData& CurrentProfile() const { return m_current; }
    CConnectProfileDlg& SettingsDialog() { return *m_settings; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    void FillServerList(int selected);
    void LoadCurrentProfile(int index);
    void FillRequest(ConvertRequest& request) const;
    void ShowResult(int result);
    // Takes a browsed or dropped path as the source; one over the limit is refused with a
    // message.
    bool SetSourcePath(const std::wstring& path);
    void ShowPathTooLong();

    SlidepressServices m_services;
    ConnectProfileData m_current;
    QMenuBar* m_menu = nullptr;
    CByteLimitEdit* m_source = nullptr;
    QComboBox* m_resolution = nullptr;
    QCheckBox* m_keepAspect = nullptr;
    QRadioButton* m_localPc = nullptr;
    QRadioButton* m_server = nullptr;
    QLineEdit* m_localFolder = nullptr;
    QComboBox* m_serverList = nullptr;
    CConnectProfileDlg* m_settings = nullptr;  // owned through Qt
};

}  // namespace slidepress::app
