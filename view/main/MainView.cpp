/*
 * Builds Skyvane's main window, runs it as a modal dialog on its own event loop, and routes button
 * ids, keys and window events to the click handlers. Work that must wait until the current event
 * has finished is posted with m_token, the liveness token of this view: the start-up sequence on
 * the first show, posted commands, and RunOnUi calls made off the UI thread. Closing goes through
 * OnBnClickedClose until m_closeRequestPosted is set; only then is a close event accepted. A
 * desktop session end and a termination signal are both hooked in the constructor.
 */
#include "view/main/MainView.h"

#include <chrono>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSessionManager>
#include <QTimer>

#include "common/Projector.h"
#include "common/StringTable.h"
#include "platform/ui/ModalAnswers.h"
#include "platform/ui/TerminationSignals.h"
#include "view/controls/GdipPicture.h"
#include "view/main/MainViewRules.h"

namespace tavex::pathwick::view {

using common::CProjector;

CMainView::CMainView(QWidget* parent, std::unique_ptr<IMainViewDialogs> dialogs,
                     std::uint16_t language)
    : CDrawnDialog(parent), m_dialogs(std::move(dialogs)), m_language(language) {
    // Language 0 takes the fonts of the process's UI language, any other value the fonts of that
    // language; Text() follows the same rule for strings.
    m_fonts = language == 0 ? GetUIFontNames() : UIFontNamesFor(language);
    SetEnterRule(EnterRule::eSwallow);
    CreateControls();
    // The cast gives null when the application object is not a GUI application, and then no
    // session hook is installed.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // Cancelling the session manager's request keeps the desktop session from ending while
            // OnQueryEndSession refuses it.
            if (!OnQueryEndSession()) {
                manager.cancel();
            }
        });
    }
    platform::ui::SetTerminationHandler(this, [this](int signal) { OnTerminationSignal(signal); });
}

CMainView::~CMainView() {
    // The token is revoked first because every task this view posts carries it.
    m_token.Revoke();
    // m_connected holds pointers into m_entries that it does not own, so it is emptied before the
    // entries go.
    m_connected.clear();
    m_entries.clear();
    CProjector::ClearProjectorList(m_infraFound);
    CProjector::ClearProjectorList(m_adHocFound);
    CProjector::ClearProjectorList(m_typed);
}

std::wstring CMainView::Text(unsigned id) const {
    return m_language == 0 ? common::LoadResourceString(id)
                           : common::LoadResourceString(id, m_language);
}

// On the UI thread the task runs before RunOnUi returns; from another thread it runs later, so the
// task must not refer to the caller's locals.
void CMainView::RunOnUi(std::function<void()> task) {
    if (platform::ui::IsUiThread()) {
        task();
    } else {
        platform::ui::PostToUiThread(m_token, std::move(task));
    }
}

void CMainView::SetViewEventListener(IViewEventListener* listener) {
    m_listener = listener;
    // The dialogs get the same listener, so the windows they open report to the same place as the
    // main window.
    if (m_dialogs) {
        m_dialogs->SetViewEventListener(listener);
    }
}

std::intptr_t CMainView::DoModal() {
    InitializeDialog();
    // InitializeDialog runs first even here, so a view ended early by a signal is still fully
    // built.
    if (m_sessionEnding) {
        return QDialog::Rejected;  // a termination signal came before the run
    }
    // Not QDialog::exec(): that run ends as soon as the window is hidden, and the main window
    // hides itself while projecting. The run ends when the dialog finishes (OnCloseRequest).
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    // A test may have given the answer beforehand; it is applied once the loop runs.
    if (auto answer = platform::ui::CModalAnswers::TakeNext()) {
        QTimer::singleShot(0, this, [this, answer = std::move(*answer)] {
            if (answer.action) {
                answer.action(*this);
            } else {
                done(answer.result.value_or(QDialog::Rejected));
            }
        });
    }
    show();
    loop.exec(QEventLoop::DialogExec);
    // result() is the value that done() set when the dialog finished.
    return result();
}

void CMainView::OnCommand(int id) {
    switch (id) {
        case kProjectionSimple:
        case kProjectionAdvanced:
            OnBnClickedProjection();
            return;
        case kClose:
            OnBnClickedClose();
            return;
        case kToolView:
            OnBnClickedToolView();
            return;
        case kMinimize:
            OnBnClickedMinimize();
            return;
        case kMenu:
            OnBnClickedMenu();
            return;
        case kSettingsButton:
        case kSettingsText:
            OnBnClickedSettings();
            return;
        case kAdvancedButton:
        case kAdvancedText:
            OnBnClickedAdvanced();
            return;
        case kSearch:
            OnBnClickedSearch();
            return;
        case kInfrastructureButton:
            OnBnClickedInfrastructureMode();
            return;
        case kAdHocButton:
            OnBnClickedAdHocMode();
            return;
        case kRangeCheck:
            OnBnClickedIPRange();
            return;
        default:
            break;
    }
    // A clear button's position in kClearButtons is its 0-based slot; for example id 1020 removes
    // slot 2. Ids that match nothing do nothing.
    for (int i = 0; i < 4; ++i) {
        if (id == kClearButtons[static_cast<std::size_t>(i)]) {
            OnBnClickedRemoveProjector(i);
        }
    }
}

void CMainView::PostCommand(int id) {
    // The command is always posted, even from the UI thread, so it runs only after the current
    // handler has returned.
    platform::ui::PostToUiThread(m_token, [this, id] { OnCommand(id); });
}

void CMainView::showEvent(QShowEvent* event) {
    CDrawnDialog::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        // The window is disabled so that no input reaches it before the posted start-up sequence
        // runs.
        setEnabled(false);
        platform::ui::PostToUiThread(m_token, [this] { OnStartupSequence(); });
    }
}

void CMainView::moveEvent(QMoveEvent* event) {
    CDrawnDialog::moveEvent(event);
    // Moves that happen before initialisation do not recentre the progress dialogs.
    if (m_dialogs && m_initialised) {
        m_dialogs->RecentreProgressDialogs();
    }
}

void CMainView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);  // a press on the body takes the focus to the window
    }
    CDrawnDialog::mousePressEvent(event);
}

void CMainView::keyPressEvent(QKeyEvent* event) {
    switch (MainViewKey(event->key())) {
        case KeyAction::eProjection:
            event->accept();
            OnBnClickedProjection();
            return;
        case KeyAction::eHelp:
            event->accept();
            if (m_dialogs) {
                const CResult result = m_dialogs->OpenHelpIndex();
                if (result.IsError()) {
                    ShowResult(result);
                }
            }
            return;
        // A key classed as swallowed is consumed here and never reaches the base dialog.
        case KeyAction::eSwallow:
            event->accept();
            return;
        case KeyAction::ePass:
            break;
    }
    if (HandleTypingRedirect(event)) {
        return;
    }
    CDrawnDialog::keyPressEvent(event);
}

bool CMainView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyAction action = MainViewKey(key->key());
        // Keys that map to an action are handled as if pressed on the window and stopped; ePass
        // keys go on to the watched child.
        if (action != KeyAction::ePass) {
            keyPressEvent(key);
            return true;
        }
    }
    return CDrawnDialog::eventFilter(watched, event);
}

bool CMainView::HandleTypingRedirect(QKeyEvent* event) {
    // The redirect applies only in the simple layout, while not projecting, and to keys that carry
    // text.
    if (m_advanced || m_projecting || event->text().isEmpty()) {
        return false;
    }
    CPinOrIPEditControl* field = SlotField(0);
    if (field->hasFocus()) {
        return false;
    }
    const QChar c = event->text().front();
    // A backspace is swallowed rather than sent to slot 1.
    if (c == QChar(0x08)) {
        event->accept();
        return true;
    }
    if (!c.isPrint()) {
        return false;
    }
    // Slot 1 takes the focus (the hint leaves it) and the key as typed at the end of its
    // text, under the field's own rules.
    field->setFocus(Qt::OtherFocusReason);
    field->end(false);
    // A copy of the key goes to the field, so the field's own input rules handle it, while the
    // original is accepted here. For example, typing 5 with the list focused appends 5 to slot 1's
    // text.
    QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), event->text(),
                    event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QApplication::sendEvent(field, &typed);
    event->accept();
    return true;
}

void CMainView::closeEvent(QCloseEvent* event) {
    if (m_closeRequestPosted) {
        event->accept();
        return;
    }
    // The close is refused here and handed to the Close button, so a title-bar close takes the
    // same path as a click on Close.
    event->ignore();
    OnBnClickedClose();
}

CPinOrIPEditControl* CMainView::SlotField(int slot) const {
    // slot must be 0 to 3; the arrays are indexed unchecked.
    return ControlAs<CPinOrIPEditControl>(kSlotFields[static_cast<std::size_t>(slot)]);
}
CGdipPicture* CMainView::Badge(int slot) const {
    return ControlAs<CGdipPicture>(kBadges[static_cast<std::size_t>(slot)]);
}
CGdipPicture* CMainView::RowPicture(int slot) const {
    return ControlAs<CGdipPicture>(kRowPictures[static_cast<std::size_t>(slot)]);
}
CProjectorListControl* CMainView::List() const {
    return ControlAs<CProjectorListControl>(kList);
}
CIPAddressField* CMainView::RangeField(int which) const {
    // which 0 gives the range start; any other value gives the range end.
    return ControlAs<CIPAddressField>(which == 0 ? kRangeStart : kRangeEnd);
}

void CMainView::PumpOnce() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The 50 ms sleep keeps a wait loop that calls PumpOnce from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace tavex::pathwick::view
