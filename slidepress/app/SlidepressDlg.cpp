/*
 * Builds the main dialog's controls and menu, registers each control under its id, and turns
 * button, menu and drag-and-drop commands into calls on the services the dialog was given. The
 * constructor's order matters: BuildControls creates the outer layout, BuildMenu attaches the menu
 * bar to it, the profile controller is initialised, the server list is filled, and only then is
 * the settings dialog created and the enabled state applied. m_current holds the profile of the
 * selected server entry, and FillServerList and the list's index signal keep it in step.
 * OnConvertSave checks the request, runs a worker while a modal progress dialog waits for its
 * finish notice, and shows the message for the result.
 */
#include "slidepress/app/SlidepressDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/UiApplication.h"
#include "slidepress/DebugLog.h"
#include "slidepress/app/Artwork.h"
#include "slidepress/app/ConnectProfileDlg.h"
#include "slidepress/app/FilteredEdit.h"
#include "slidepress/app/ProcessingDlg.h"
#include "slidepress/app/Strings.h"
#include "slidepress/app/UiMap.h"
#include "slidepress/app/VersionInfoDlg.h"

namespace slidepress::app {

namespace {

// The area below the menu bar, with the logo painted at its place.
class CLogoArea : public QWidget {
public:
    // The logo pixmap is loaded once here, and each paint draws it from this member.
    explicit CLogoArea(QWidget* parent) : QWidget(parent), m_logo(LogoPixmap()) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        QPainter painter(this);
        // The logo is drawn after the base paint, at kLogoPosition, in the space that
        // BuildControls leaves empty above the groups.
        painter.drawPixmap(CSlidepressDlg::kLogoPosition, m_logo);
    }

private:
    QPixmap m_logo;
};

// The buddy lets the label's mnemonic move the focus to the control it labels.
QLabel* BuddyLabel(unsigned id, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(SpText(id), parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

CSlidepressDlg::CSlidepressDlg(SlidepressServices services, QWidget* parent)
    : CDialogBase(parent), m_services(std::move(services)) {
    LogScope scope("CSlidepressDlg::OnInitDialog");
    setWindowTitle(SpText(kIdTitle));
    setWindowIcon(ApplicationIcon());
    setObjectName(QStringLiteral("main"));
    setAcceptDrops(true);
    BuildControls();
    BuildMenu();
    // A failed Init is only logged; the dialog still opens, and the list shows whatever names the
    // controller then reports.
    if (!m_services.profiles.Init()) {
        LogError("CSlidepressDlg::OnInitDialog", "ConnProfController::Init() failed.");
    }
    // Index 0 selects the first profile, or none (-1) when there are no profiles, because
    // FillServerList clamps the index.
    FillServerList(0);
    m_settings = new CConnectProfileDlg(m_services.profiles, m_services.messages, this);
    // Applies the enabled state once for the starting values, when the source is still empty and
    // Local PC is checked.
    UpdateControlState();
}

CSlidepressDlg::~CSlidepressDlg() = default;

void CSlidepressDlg::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    auto* area = new CLogoArea(this);
    outer->addWidget(area);
    auto* layout = new QVBoxLayout(area);
    // Pushes the groups below the logo: with kLogoPosition at y 50, the first group starts at
    // least 90 pixels down inside the area.
    layout->addSpacing(kLogoPosition.y() + 40);

    // Source.
    auto* sourceGroup = new QGroupBox(SpText(kIdSourceGroup), area);
    auto* sourceGrid = new QGridLayout(sourceGroup);
    // The hint leads to no control, so its mnemonic marks are removed rather than shown as an
    // underline.
    auto* hint = new QLabel(WithoutMnemonics(SpText(kIdSourceHint)), sourceGroup);
    hint->setWordWrap(true);
    sourceGrid->addWidget(hint, 0, 0, 1, 3);
    m_source = new CByteLimitEdit(sourceGroup);
    // The typed source is held to kSourceByteLimit, and the edit calls ShowPathTooLong when input
    // goes past it, the same message a long browsed or dropped path gets.
    m_source->SetLimit(kSourceByteLimit);
    m_source->SetOnOverLimit([this] { ShowPathTooLong(); });
    m_source->setMinimumWidth(260);
    auto* fileLabel = BuddyLabel(kIdFileLocation, m_source, sourceGroup);
    auto* sourceBrowse = new QPushButton(SpText(kIdBrowse), sourceGroup);
    sourceGrid->addWidget(fileLabel, 1, 0);
    sourceGrid->addWidget(m_source, 1, 1);
    sourceGrid->addWidget(sourceBrowse, 1, 2);
    layout->addWidget(sourceGroup);

    // Image format.
    auto* imageGroup = new QGroupBox(SpText(kIdImageFormat), area);
    auto* imageGrid = new QGridLayout(imageGroup);
    m_resolution = new QComboBox(imageGroup);
    m_resolution->addItem(SpText(kIdXga));
    m_resolution->addItem(SpText(kIdWxga));
    // Index 1 selects the second entry (kIdWxga) by default. FillRequest falls back to the same
    // index when nothing is selected.
    m_resolution->setCurrentIndex(1);
    auto* resolutionLabel = BuddyLabel(kIdResolution, m_resolution, imageGroup);
    imageGrid->addWidget(resolutionLabel, 0, 0);
    imageGrid->addWidget(m_resolution, 0, 1);
    imageGrid->setColumnStretch(2, 1);
    m_keepAspect = new QCheckBox(SpText(kIdKeepAspect), imageGroup);
    m_keepAspect->setChecked(true);
    imageGrid->addWidget(m_keepAspect, 1, 0, 1, 3);
    layout->addWidget(imageGroup);

    // Destination.
    auto* destinationGroup = new QGroupBox(SpText(kIdDestinationGroup), area);
    auto* destinationGrid = new QGridLayout(destinationGroup);
    m_localPc = new QRadioButton(SpText(kIdLocalPc), destinationGroup);
    // Local PC starts checked. Radio buttons that share a parent are exclusive in Qt, so m_server
    // starts unchecked.
    m_localPc->setChecked(true);
    destinationGrid->addWidget(m_localPc, 0, 0, 1, 3);
    m_localFolder = new QLineEdit(destinationGroup);
    // The folder can only be set through OnBrowseFolder, never typed.
    m_localFolder->setReadOnly(true);
    m_localFolder->setMaxLength(1025);
    auto* localLabel = BuddyLabel(kIdDestinationLabel, m_localFolder, destinationGroup);
    auto* localBrowse = new QPushButton(SpText(kIdBrowse), destinationGroup);
    destinationGrid->addWidget(localLabel, 1, 0);
    destinationGrid->addWidget(m_localFolder, 1, 1);
    destinationGrid->addWidget(localBrowse, 1, 2);
    m_server = new QRadioButton(SpText(kIdServer), destinationGroup);
    destinationGrid->addWidget(m_server, 2, 0, 1, 3);
    m_serverList = new QComboBox(destinationGroup);
    m_serverList->setMaxVisibleItems(8);  // about 150 pixels
    auto* serverLabel = BuddyLabel(kIdDestinationLabel, m_serverList, destinationGroup);
    auto* settings = new QPushButton(SpText(kIdSettings), destinationGroup);
    destinationGrid->addWidget(serverLabel, 3, 0);
    destinationGrid->addWidget(m_serverList, 3, 1);
    destinationGrid->addWidget(settings, 3, 2);
    destinationGrid->setColumnStretch(1, 1);
    layout->addWidget(destinationGroup);

    // Commands.
    auto* buttons = new QHBoxLayout;
    auto* display = new QPushButton(SpText(kIdDisplayFolder), area);
    auto* convert = new QPushButton(SpText(kIdConvertSave), area);
    auto* close = new QPushButton(SpText(kIdClose), area);
    // As the default button, Convert&Save is the one that Enter presses.
    convert->setDefault(true);
    buttons->addWidget(display);
    buttons->addStretch();
    buttons->addWidget(convert);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // With kLogoPosition at x 224, the area is at least 474 pixels wide.
    area->setMinimumWidth(kLogoPosition.x() + 250);

    // Registration names each control "c<id>" and stores it under its id. UpdateControlState finds
    // controls through Control(id), so a control left unregistered would keep its state.
    RegisterControl(this, kSourceGroup, sourceGroup);
    RegisterControl(this, kSourceHint, hint);
    RegisterControl(this, kFileLocationLabel, fileLabel);
    RegisterControl(this, kSource, m_source);
    RegisterControl(this, kSourceBrowse, sourceBrowse);
    RegisterControl(this, kImageGroup, imageGroup);
    RegisterControl(this, kResolutionLabel, resolutionLabel);
    RegisterControl(this, kResolution, m_resolution);
    RegisterControl(this, kKeepAspect, m_keepAspect);
    RegisterControl(this, kDestinationGroup, destinationGroup);
    RegisterControl(this, kLocalPc, m_localPc);
    RegisterControl(this, kLocalLabel, localLabel);
    RegisterControl(this, kLocalFolder, m_localFolder);
    RegisterControl(this, kLocalBrowse, localBrowse);
    RegisterControl(this, kServer, m_server);
    RegisterControl(this, kServerLabel, serverLabel);
    RegisterControl(this, kServerList, m_serverList);
    RegisterControl(this, kSettings, settings);
    RegisterControl(this, kDisplayFolder, display);
    RegisterControl(this, kConvertSave, convert);
    RegisterControl(this, kClose, close);

    connect(m_source, &QLineEdit::textChanged, this, [this] { UpdateControlState(); });
    connect(m_localFolder, &QLineEdit::textChanged, this, [this] { UpdateControlState(); });
    // Only m_localPc is connected. Switching between the two radio buttons toggles m_localPc
    // either way, so this single connection also covers m_server.
    connect(m_localPc, &QRadioButton::toggled, this, [this] { UpdateControlState(); });
    // A user's change of selection reloads m_current. FillServerList blocks this signal and loads
    // the profile itself.
    connect(m_serverList, &QComboBox::currentIndexChanged, this,
            [this](int index) { LoadCurrentProfile(index); });
    connect(sourceBrowse, &QPushButton::clicked, this, &CSlidepressDlg::OnBrowseSource);
    connect(localBrowse, &QPushButton::clicked, this, &CSlidepressDlg::OnBrowseFolder);
    connect(settings, &QPushButton::clicked, this, &CSlidepressDlg::OnSettings);
    connect(display, &QPushButton::clicked, this, &CSlidepressDlg::OnDisplayFolder);
    connect(convert, &QPushButton::clicked, this, &CSlidepressDlg::OnConvertSave);
    // Close rejects the dialog, which ends its modal run.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void CSlidepressDlg::BuildMenu() {
    m_menu = new QMenuBar(this);
    QMenu* help = m_menu->addMenu(SpText(kIdHelpMenu));
    help->setObjectName(QStringLiteral("help-menu"));
    QAction* helpItem = help->addAction(SpText(kIdHelpItem));
    help->addSeparator();
    QAction* versionItem = help->addAction(SpText(kIdVersionItem));
    connect(helpItem, &QAction::triggered, this, &CSlidepressDlg::OnHelp);
    connect(versionItem, &QAction::triggered, this, &CSlidepressDlg::OnVersion);
    // layout() is the outer layout created in BuildControls, so BuildMenu must run after it, or
    // layout() would be null here.
    layout()->setMenuBar(m_menu);
}

void CSlidepressDlg::FillServerList(int selected) {
    std::vector<std::wstring> names;
    // The names are read fresh from the controller on each call, so entries added or removed in
    // the settings dialog show up.
    m_services.profiles.GetProfileNameList(names);
    {
        // The blocker keeps clear() and addItem() from firing currentIndexChanged for passing
        // indices; the profile is loaded once below instead.
        const QSignalBlocker blocker(m_serverList);
        m_serverList->clear();
        for (const auto& name : names) {
            m_serverList->addItem(QString::fromStdWString(name));
        }
        // An index outside the list falls back to the first entry, or to -1 when the list is
        // empty. For example, with 3 names and selected 5 the index becomes 0.
        if (selected < 0 || selected >= static_cast<int>(names.size())) {
            selected = names.empty() ? -1 : 0;
        }
        m_serverList->setCurrentIndex(selected);
    }
    LoadCurrentProfile(selected);
}

// An index of -1, or a failed lookup, resets m_current to an empty profile, so a profile from an
// earlier selection is never kept.
void CSlidepressDlg::LoadCurrentProfile(int index) {
    ConnectProfileData profile;
    if (index >= 0 && m_services.profiles.GetConnectProfile(index, profile)) {
        m_current = profile;
    } else {
        m_current = ConnectProfileData{};
    }
}

// ComputeControlState decides which controls are enabled; this method only gathers its inputs and
// applies the result. Each listed control is also made visible.
void CSlidepressDlg::UpdateControlState() {
    ControlStateInput input;
    input.serverMode = m_server->isChecked();
    input.serverCount = m_serverList->count();
    input.localFolderEmpty = m_localFolder->text().isEmpty();
    input.sourceEmpty = m_source->text().isEmpty();
    const ControlState state = ComputeControlState(input);
    const std::pair<int, bool> controls[] = {
        {kServerList, state.serverList},       {kSettings, state.settings},
        {kServerLabel, state.serverLabel},     {kLocalFolder, state.localFolder},
        {kLocalBrowse, state.localBrowse},     {kLocalLabel, state.localLabel},
        {kDisplayFolder, state.displayFolder}, {kConvertSave, state.convertAndSave},
    };
    for (const auto& [id, enabled] : controls) {
        // An id with no registered control returns null and is skipped.
        if (QWidget* control = Control(id)) {
            control->setEnabled(enabled);
            control->setVisible(true);
        }
    }
}

void CSlidepressDlg::FillRequest(ConvertRequest& request) const {
    request.sourcePath = m_source->text().toStdWString();
    request.destinationKind = m_server->isChecked() ? kDestinationServer : kDestinationLocal;
    request.localFolder = m_localFolder->text().toStdWString();
    request.profile = m_current;  // a copy: the list may change while the worker runs
    // Each request starts uncancelled; the cancel flag is set only through the worker's Cancel.
    request.cancel = false;
    // currentIndex() is -1 when nothing is selected, so the request then uses 1, the same default
    // the constructor selects.
    request.resolutionIndex = m_resolution->currentIndex() < 0 ? 1 : m_resolution->currentIndex();
    request.keepAspect = m_keepAspect->isChecked();
}

// When MessageForResult gives nothing for a result, no message box is shown.
void CSlidepressDlg::ShowResult(int result) {
    const auto message = MessageForResult(result);
    if (message) {
        m_services.messages.Show(this, LoadSpString(message->stringId), message->icon,
                                 LoadSpString(kIdTitle));
    }
}

void CSlidepressDlg::OnConvertSave() {
    LogScope scope("CSlidepressDlg::OnBnClickedConvertSave");
    // The worker is a local, and FillRequest fills its request in place, so the checks below read
    // the same data the worker will convert.
    CConvertWorker worker(m_services.platform);
    ConvertRequest& request = worker.Request();
    FillRequest(request);
    // The checks run in order: extension, then opening the file, then, for a local destination
    // only, a writable folder. The first failure shows its message, and no worker is started.
    if (int result = fnjgCheckPptExtension(request.sourcePath); result != kResultSuccess) {
        ShowResult(result);
        return;
    }
    if (int result = fnjgCheckFileOpen(request.sourcePath); result != kResultSuccess) {
        ShowResult(result);
        return;
    }
    if (request.destinationKind == kDestinationLocal) {
        if (int result = ProbeWritableFolder(request.localFolder); result != kResultSuccess) {
            ShowResult(result);
            return;
        }
    }
    // The progress dialog is given the worker's finished flag, which the loop below also reads.
    CProcessingDlg progress(worker.Finished(), this);
    // Capturing the worker by reference holds because locals are destroyed in reverse order: the
    // progress dialog, and its callback with it, goes before the worker.
    progress.SetOnCancel([&worker] { worker.Cancel(); });
    // The QPointer becomes null once the progress dialog is destroyed, so a notice that arrives
    // after OnConvertSave has returned does nothing.
    QPointer<CProcessingDlg> alive(&progress);
    // The finish callback does not touch the dialog directly. It posts the notice to the UI
    // thread, where the pointer is checked.
    const bool started = worker.Start([alive] {
        tavex::platform::ui::CUiApplication::PostToUiThread([alive] {
            if (alive) {
                alive->NotifyFinished();
            }
        });
    });
    // When the worker cannot start, there is nothing to wait for, so the internal-failure message
    // is shown at once.
    if (!started) {
        ShowResult(kResultInternalFailure);
        return;
    }
    // The modal loop ends on the worker's notice, also after a cancel.
    while (progress.RunModal() != QDialog::Accepted && !worker.Finished().load()) {
        worker.Cancel();  // closed some other way: wait on, still serving events
    }
    // Wait returns the worker's result code, and its message is shown after a cancel too.
    ShowResult(worker.Wait());
}

void CSlidepressDlg::OnDisplayFolder() {
    LogScope scope("CSlidepressDlg::OnBnClickedDisplayFolder");
    ConvertRequest request;
    FillRequest(request);
    ConvertController controller(m_services.platform);
    // Uses the same request that a conversion would use, so the destination opened is the one
    // selected in the dialog.
    if (!controller.OpenDestination(request)) {
        ShowResult(kResultDestinationNotOpened);
    }
}

void CSlidepressDlg::OnSettings() {
    LogScope scope("CSlidepressDlg::OnBnClickedSettings");
    // Run starts with the current server selected and returns the index to select afterwards.
    // FillServerList clamps that index if it is out of range.
    const int selected = m_settings->Run(m_serverList->currentIndex());
    FillServerList(selected);
    // The number of servers may have changed, which affects the server controls' state.
    UpdateControlState();
}

void CSlidepressDlg::OnBrowseSource() {
    // The chooser starts at the current text. An empty result (a cancelled chooser) leaves the
    // source unchanged.
    if (auto chosen = m_services.choosers.ChooseSourceFile(this, m_source->text().toStdWString())) {
        SetSourcePath(*chosen);
    }
}

void CSlidepressDlg::OnBrowseFolder() {
    if (auto chosen =
            m_services.choosers.ChooseFolder(this, m_localFolder->text().toStdWString())) {
        // Setting the text fires textChanged, which updates the enabled state.
        m_localFolder->setText(QString::fromStdWString(*chosen));
    }
}

void CSlidepressDlg::OnHelp() {
    if (!m_services.help.Open(UiLanguage())) {
        ShowResult(kResultSourceUnreadable);  // "Unable to open the file."
    }
}

void CSlidepressDlg::OnVersion() {
    CVersionInfoDlg dialog(this);
    dialog.RunModal();
}

// Returns false when the path is over the limit and was refused.
bool CSlidepressDlg::DropSource(const QString& path) {
    return SetSourcePath(path.toStdWString());
}

bool CSlidepressDlg::SetSourcePath(const std::wstring& path) {
    // The same limit as typing; a longer path is never cut, it is refused.
    if (m_source->Filter().OnReplaceAll(path) != Verdict::eAccept) {
        ShowPathTooLong();
        return false;
    }
    m_source->setText(QString::fromStdWString(path));
    return true;
}

// Both the edit's over-limit callback and SetSourcePath show this same message.
void CSlidepressDlg::ShowPathTooLong() {
    // Such a path cannot be opened on this system.
    ShowResult(kResultSourceUnreadable);
}

void CSlidepressDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Any drag that carries URLs is accepted here; dropEvent decides what is used.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CSlidepressDlg::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    // Only the first URL is used, and only when it is a local file; other drops are ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return;
    }
    DropSource(urls.first().toLocalFile());
    // The drop is accepted whatever DropSource returned; a refused path has already shown its
    // message.
    event->acceptProposedAction();
}

}  // namespace slidepress::app
