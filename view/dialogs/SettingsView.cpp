/*
 * Builds and runs a settings dialog whose switches, adapter choice and four port slots edit a list
 * of setting records fetched from and returned to the listener. CreateControls lays out every
 * control once. DoModal runs InitDialog, which scales the layout, resets the controls, asks the
 * listener to fill m_settings and m_adapters, and copies the first record into the switches and
 * each non-empty record into a row. OnOK writes the switches, the adapter and normalized ports
 * into the records, hands them to the listener and clears both lists. OnCancel only clears them,
 * and m_ended lets only the first of the two act.
 */
#include "view/dialogs/SettingsView.h"

#include <cwctype>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "common/StringTable.h"
#include "common/Validators.h"
#include "platform/ui/Dpi.h"
#include "view/PngResource.h"

namespace tavex::pathwick::view {

namespace {

constexpr int kExpandedBackground = 217;
constexpr int kCollapsedBackground = 218;
constexpr int kRowInUse = 0;
constexpr int kRowEmpty = 1;
constexpr int kMaxRows = 4;

QString Text(unsigned id) {
    return QString::fromStdWString(common::LoadResourceString(id));
}

// The controls of the advanced part, shown only while it is.
constexpr std::array<int, 5> kAdvancedControls = {
    CSettingsView::kAdapterLabel, CSettingsView::kAdapterList, CSettingsView::kPortLabel,
    CSettingsView::kRememberSwitch, CSettingsView::kRememberLabel};

}  // namespace

// Reads the text the way the platform's wtol does: blanks, then one optional sign, then decimal
// digits up to the first other character. For example "  -12ab" gives "-12", "00080" gives "80"
// and "x5" gives "0".
std::wstring NormalizePortText(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > 0x7FFFFFFFLL) {
            break;  // the field holds at most five characters; nothing this long is kept
        }
    }
    return std::to_wstring(negative ? -value : value);
}

// Null entries are skipped but still counted, so the index matches the adapter's position in the
// list and in the combo box FillRows builds from it. There is no early return, so a later match
// overwrites an earlier one.
int FindAdapterByGuid(const ProjectorList& adapters, const std::wstring& guidText) {
    int found = -1;
    int index = 0;
    for (const common::IProjector* adapter : adapters) {
        if (adapter != nullptr && adapter->GetWlanAdapterGuidText() == guidText) {
            found = index;
        }
        ++index;
    }
    return found;
}

CSettingsView::CSettingsView(const UIFontNames& fonts, QWidget* owner)
    : CDrawnDialog(owner), m_fonts(fonts), m_owner(owner) {
    CreateControls();
}

CSettingsView::~CSettingsView() = default;

QLabel* CSettingsView::MakeLabel(int id, const LayoutRect& rect, const std::wstring& text) {
    auto* label = new QLabel(QString::fromStdWString(text), this);
    SetTextColour(label, platform::ui::kBodyTextColour);
    PlaceControl(id, label, rect);
    return label;
}

CClickableLabel* CSettingsView::MakeClickableLabel(int id, const LayoutRect& rect, unsigned textId,
                                                   std::function<void()> onClick) {
    auto* label = new CClickableLabel(this);
    label->setText(Text(textId));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->SetOnClick(std::move(onClick));
    SetTextColour(label, platform::ui::kBodyTextColour);
    PlaceControl(id, label, rect);
    return label;
}

// The standard image set is the off look and the alternate set is the on look; ShowSwitch picks
// between them.
CGdipButton* CSettingsView::MakeSwitch(int id, const LayoutRect& rect) {
    auto* button = new CGdipButton(this);
    button->LoadImage(ButtonImage::eStandard, 371);
    button->LoadImage(ButtonImage::eStandardHover, 372);
    button->LoadImage(ButtonImage::eStandardPressed, 373);
    button->LoadImage(ButtonImage::eAlternate, 373);
    button->LoadImage(ButtonImage::eAlternateHover, 370);
    button->LoadImage(ButtonImage::eAlternatePressed, 371);
    PlaceControl(id, button, rect);
    return button;
}

void CSettingsView::CreateControls() {
    setWindowTitle(Text(104));
    setWindowIcon(QIcon(LoadApplicationIcon()));
    m_expanded = LoadBitmapResource(kExpandedBackground);
    m_collapsed = LoadBitmapResource(kCollapsedBackground);
    setFont(QFont(QString::fromStdWString(m_fonts.normal), 9));

    auto* title = new QLabel(Text(104), this);
    SetBoldControlFont(m_fonts, title);
    SetTextColour(title, platform::ui::kHeadingTextColour);
    PlaceControl(kTitle, title, {9, 3, 300, 18});
    auto* picture = new CGdipPicture(this);
    picture->LoadStateImage(0, 327);
    PlaceControl(kPicture, picture, {16, 34, 32, 32});
    MakeLabel(kBasicLabel, {56, 42, 250, 16}, common::LoadResourceString(105));

    // The Tab stops are made in the layout's order, which is the Tab order; hidden and
    // disabled ones are passed over.
    MakeSwitch(kHighResolutionSwitch, {24, 78, 40, 18});
    MakeSwitch(kSoundSwitch, {24, 106, 40, 18});
    auto* toggle = new CGdipButton(this);
    toggle->LoadImage(ButtonImage::eStandard, 225);
    toggle->LoadImage(ButtonImage::eStandardPressed, 227);
    toggle->LoadImage(ButtonImage::eAlternate, 226);
    toggle->LoadImage(ButtonImage::eAlternatePressed, 228);
    PlaceControl(kAdvancedToggle, toggle, {24, 140, 18, 18});
    connect(toggle, &QAbstractButton::clicked, this, [this] { OnToggleAdvanced(); });
    // The label beside the toggle calls the same handler, so clicking either the arrow or the text
    // opens or closes the advanced part.
    MakeClickableLabel(kAdvancedLabel, {50, 141, 280, 16}, 111, [this] { OnToggleAdvanced(); });
    MakeSwitch(kRememberSwitch, {24, 170, 40, 18});
    // Builds one click handler per switch that flips the member bool it refers to and redraws that
    // switch. The same handler is connected to the switch and to its label, so both stay in step.
    // The reference stays valid because the members live as long as the dialog that owns the
    // connections.
    const auto flip = [this](bool& value, int id) {
        return [this, &value, id] {
            value = !value;
            ShowSwitch(id, value);
        };
    };
    const auto highResolution = flip(m_highResolution, kHighResolutionSwitch);
    const auto sound = flip(m_sound, kSoundSwitch);
    const auto remember = flip(m_storeHistory, kRememberSwitch);
    connect(Button(kHighResolutionSwitch), &QAbstractButton::clicked, this, highResolution);
    connect(Button(kSoundSwitch), &QAbstractButton::clicked, this, sound);
    connect(Button(kRememberSwitch), &QAbstractButton::clicked, this, remember);
    MakeClickableLabel(kHighResolutionLabel, {72, 79, 280, 16}, 106, highResolution);
    MakeClickableLabel(kSoundLabel, {72, 107, 280, 16}, 108, sound);
    MakeClickableLabel(kRememberLabel, {72, 171, 280, 16}, 162, remember);

    MakeLabel(kAdapterLabel, {24, 200, 200, 16}, common::LoadResourceString(112));
    auto* adapters = new QComboBox(this);
    PlaceControl(kAdapterList, adapters, {24, 218, 330, 22});
    MakeLabel(kPortLabel, {24, 250, 250, 16}, common::LoadResourceString(114));
    MakeLabel(kCodeHead, {70, 270, 110, 16}, common::LoadResourceString(116));
    MakeLabel(kPortHead, {200, 270, 110, 16}, common::LoadResourceString(117));
    // Rows start at y = 290 and each is 19 units below the last, so row 3 sits at y = 347. The
    // port field starts one unit above the row's labels.
    for (int row = 0; row < kMaxRows; ++row) {
        const int y = 290 + row * 19;
        MakeLabel(kRowNumbers[row], {24, y, 14, 16}, std::to_wstring(row + 1));
        auto* state = new CGdipPicture(this);
        state->LoadStateImage(kRowInUse, 236);
        state->LoadStateImage(kRowEmpty, 237);
        PlaceControl(kRowPictures[row], state, {42, y, 16, 16});
        MakeLabel(kRowCodes[row], {70, y, 110, 16}, L"---");
        auto* port = new QLineEdit(this);
        port->setAlignment(Qt::AlignCenter);
        port->setMaxLength(5);
        // The validator admits only digits and setMaxLength caps them at five; whether the number
        // is an acceptable port is decided in OnPortChanged.
        port->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
        PlaceControl(kPortFields[row], port, {200, y - 1, 80, 18});
        connect(port, &QLineEdit::textChanged, this, [this, row] { OnPortChanged(row); });
    }

    const auto makeButton = [this](int standard, unsigned caption) {
        auto* button = new CGdipButton(this);
        button->LoadImage(ButtonImage::eStandard, standard);
        button->LoadImage(ButtonImage::eStandardHover, 389);
        button->LoadImage(ButtonImage::eStandardPressed, 388);
        button->SetCaption(common::LoadResourceString(caption), 1, m_fonts.normal, 9,
                           platform::ui::kButtonCaptionColour, true);
        return button;
    };
    PlaceControl(kOk, makeButton(390, 102), {154, 196, 105, 20});
    PlaceControl(kCancel, makeButton(391, 103), {266, 196, 105, 20});
    connect(Button(kOk), &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(Button(kCancel), &QAbstractButton::clicked, this, [this] { OnCancel(); });

    for (int id :
         {kHighResolutionSwitch, kSoundSwitch, kAdvancedToggle, kRememberSwitch, kOk, kCancel}) {
        Button(id)->SetTabStop();
    }

    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);  // Enter and Escape reach the dialog first
    }
}

// m_projectors is handed to the listener when settings are requested. m_connected decides in
// FillRows which port fields stay read-only and whether the adapter can be changed.
void CSettingsView::SetProjectorLists(ProjectorList projectors, ProjectorList connected) {
    CProjector::CopyProjectorList(m_projectors.get(), projectors);
    CProjector::CopyProjectorList(m_connected.get(), connected);
}

QLineEdit* CSettingsView::PortField(int row) const {
    return ControlAs<QLineEdit>(kPortFields.at(static_cast<size_t>(row)));
}

void CSettingsView::ShowSwitch(int id, bool on) {
    CGdipButton* button = Button(id);
    if (on) {
        button->ShowAlternateSet();
    } else {
        button->ShowStandardSet();
    }
}

int CSettingsView::DoModal() {
    InitDialog();
    return RunModal();
}

void CSettingsView::InitDialog() {
    // The collapsed form first, so that scaling takes both forms at once.
    SetBackground(m_expanded);
    // ScaleLayout runs while the expanded picture is the background, so its scaled copy is read
    // back from Background(). The collapsed picture is scaled separately, and only when the screen
    // is not at 96 DPI.
    ScaleLayout();
    if (platform::ui::GetScreenDpi() != 96) {
        m_collapsed = platform::ui::ScaleBitmap(platform::ui::GetDpiScaleFactor(), m_collapsed);
    }
    m_expanded = Background();

    m_highResolution = true;
    m_sound = true;
    m_storeHistory = false;
    for (int row = 0; row < kMaxRows; ++row) {
        ControlAs<QLabel>(kRowCodes[row])->setText(QStringLiteral("---"));
        PortField(row)->clear();
        PortField(row)->setEnabled(false);
        ControlAs<CGdipPicture>(kRowPictures[row])->ShowState(kRowEmpty);
    }
    Control(kAdapterList)->setEnabled(false);  // until adapters arrive
    ShowAdvanced(false);

    if (m_listener != nullptr) {
        m_listener->OnRequestUserSettings(m_settings.get(), m_adapters.get(), m_projectors.get());
    }
    FillRows();
    ShowSwitch(kHighResolutionSwitch, m_highResolution);
    ShowSwitch(kSoundSwitch, m_sound);
    ShowSwitch(kRememberSwitch, m_storeHistory);
    CenterDialogWithShadow(m_owner);
}

void CSettingsView::FillRows() {
    auto* adapterList = ControlAs<QComboBox>(kAdapterList);
    int row = 0;
    // row counts every record, empty ones included, so record n always maps to slot n, and an
    // empty record leaves its slot showing "---" with a disabled field.
    for (const common::IProjector* record : m_settings.get()) {
        // Only the first record supplies the three switches and the adapter choice; OnOK later
        // writes those values into every record.
        if (row == 0) {
            m_highResolution = record->GetHighResolution();
            m_sound = record->GetSound();
            m_storeHistory = record->GetStoreProjectionHistory();
            adapterList->clear();
            for (const common::IProjector* adapter : m_adapters.get()) {
                adapterList->addItem(QString::fromStdWString(adapter->GetWlanAdapterName()));
            }
            // A GUID that matches no adapter gives -1, which leaves the combo box with no
            // selection; OnOK then keeps the records' adapter unchanged.
            adapterList->setCurrentIndex(
                FindAdapterByGuid(m_adapters.get(), record->GetWlanAdapterGuidText()));
            // The adapter can be changed only when at least one adapter exists and no projector is
            // connected.
            adapterList->setEnabled(!m_adapters.get().empty() && m_connected.get().empty());
        }
        if (!record->IsEmpty()) {
            if (row >= kMaxRows) {
                break;  // only four slots: further records keep their ports
            }
            QLineEdit* port = PortField(row);
            port->setEnabled(true);
            ControlAs<CGdipPicture>(kRowPictures[row])->ShowState(kRowInUse);
            ControlAs<QLabel>(kRowCodes[row])->setText(QString::fromStdWString(record->GetCode()));
            port->setText(QString::fromStdWString(record->GetPort()));
            // A projector that is connected right now keeps its port visible but read-only.
            if (CProjector::ContainsProjector(m_connected.get(), record)) {
                port->setEnabled(false);
            }
        }
        ++row;
    }
}

void CSettingsView::OnToggleAdvanced() {
    ShowAdvanced(!m_advancedShown);
    update();
}

void CSettingsView::ShowAdvanced(bool shown) {
    m_advancedShown = shown;
    CGdipButton* toggle = Button(kAdvancedToggle);
    if (shown) {
        toggle->ShowAlternateSet();
    } else {
        toggle->ShowStandardSet();
    }
    SetBackground(shown ? m_expanded : m_collapsed);
    // OK and Cancel follow the bottom edge. With a height of 230, a button height of 20 and a gap
    // that scales to -4, a button lands at y = 230 - 20 - 4 = 206.
    const int gap = platform::ui::ScaleLength(-4, platform::ui::GetDpiScaleFactor());
    for (int id : {kOk, kCancel}) {
        QWidget* button = Control(id);
        button->move(button->x(), height() - button->height() + gap);
    }
    // Shows or hides the five controls in kAdvancedControls. The port rows are not hidden; they
    // are only taken out of the Tab order below.
    for (int id : kAdvancedControls) {
        Control(id)->setVisible(shown);
    }
    // The port rows lie below the collapsed form: Tab reaches them only when they are seen.
    for (int id : kPortFields) {
        Control(id)->setFocusPolicy(shown ? Qt::StrongFocus : Qt::NoFocus);
    }
}

void CSettingsView::OnPortChanged(int row) {
    // setText below emits textChanged again; this flag makes that nested call return, so the
    // restore does not validate itself.
    if (m_restoringPort) {
        return;
    }
    QLineEdit* port = PortField(row);
    // Each edit that passes becomes the fallback. Typing 8, 80 and 808 stores each in turn, and a
    // following keystroke that IsValidPortNumber rejects puts the last stored text back.
    if (common::IsValidPortNumber(port->text().toStdWString())) {
        m_acceptedPorts[row] = port->text();
        return;
    }
    m_restoringPort = true;
    port->setText(m_acceptedPorts[row]);
    m_restoringPort = false;
    port->setCursorPosition(static_cast<int>(port->text().size()));
}

void CSettingsView::OnOK() {
    // Enter can arrive through both the event filter and OnEnterKey. m_ended makes every call
    // after the first return, so the records are stored and cleared once.
    if (m_ended) {
        return;
    }
    m_ended = true;
    const int adapter = ControlAs<QComboBox>(kAdapterList)->currentIndex();
    const common::IProjector* chosen = nullptr;
    // An index of -1 or past the list means no adapter is chosen, and the records keep their
    // current adapter name and GUID.
    if (adapter >= 0 && adapter < static_cast<int>(m_adapters.get().size())) {
        chosen = *std::next(m_adapters.get().begin(), adapter);
    }
    int row = 0;
    for (common::IProjector* record : m_settings.get()) {
        record->SetHighResolution(m_highResolution);
        record->SetSound(m_sound);
        record->SetStoreProjectionHistory(m_storeHistory);
        if (chosen != nullptr) {
            record->SetWlanAdapterName(chosen->GetWlanAdapterName());
            record->SetWlanAdapterGuidText(chosen->GetWlanAdapterGuidText());
        }
        // Only the first four records have a field; later records keep the port they had. Empty
        // records among the first four also take their field's text, which NormalizePortText turns
        // into "0" when the field is blank.
        if (row < kMaxRows) {
            QLineEdit* port = PortField(row);
            const QString text =
                QString::fromStdWString(NormalizePortText(port->text().toStdWString()));
            // The normalized text, such as "80" for "00080", is written back with m_restoringPort
            // set so OnPortChanged does not check it, and it becomes the accepted text.
            m_restoringPort = true;
            port->setText(text);
            m_restoringPort = false;
            m_acceptedPorts[row] = text;
            record->SetPort(text.toStdWString());
        }
        ++row;
    }
    if (m_listener != nullptr) {
        m_listener->OnStoreUserSettings(m_settings.get());
    }
    // Both lists are emptied only after the listener has taken the records.
    CProjector::ClearProjectorList(m_settings.get());
    CProjector::ClearProjectorList(m_adapters.get());
    done(kIdOk);
}

void CSettingsView::OnCancel() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    CProjector::ClearProjectorList(m_settings.get());
    CProjector::ClearProjectorList(m_adapters.get());
    done(kIdCancel);
}

bool CSettingsView::OnEnterKey() {
    OnOK();
    return true;
}

void CSettingsView::showEvent(QShowEvent* event) {
    CDrawnDialog::showEvent(event);
    // The dialog itself has the focus when it opens: Enter confirms until Tab marks a button.
    setFocus(Qt::OtherFocusReason);
}

// Filters keys for the dialog and every child. Enter or Return confirms unless it lands on a
// focused button, which then handles it as a click. Escape is swallowed so it never cancels.
// Returning true stops the key from reaching the watched control.
bool CSettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // A drawn button that Tab has marked takes Enter itself, as a click.
        const bool markedButton = qobject_cast<QAbstractButton*>(watched) != nullptr &&
                                  static_cast<QWidget*>(watched)->hasFocus();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !markedButton) {
            OnOK();
            return true;
        }
        if (key == Qt::Key_Escape) {
            return true;
        }
    }
    return CDrawnDialog::eventFilter(watched, event);
}

}  // namespace tavex::pathwick::view
