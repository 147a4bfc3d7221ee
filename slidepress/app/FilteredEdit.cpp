/*
 * Line edits that route every way text can enter them through a filter before QLineEdit sees it.
 * Typing, the paste shortcut, the context menu's Paste, middle-click paste and input method
 * commits all reach FilterChar or FilterInsert, and Apply turns the returned Verdict into a beep
 * or nothing. Dropping text is turned off. CByteLimitEdit can report an over-limit input through a
 * callback instead of a beep, and CInputControlEdit turns the input method off.
 */
#include "slidepress/app/FilteredEdit.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QMimeData>

namespace slidepress::app {

namespace {

std::function<void()>& Beeper() {
    // The beeper is one function shared by every filtered edit, so SetBeeper changes the beep of
    // all of them.
    static std::function<void()> beeper;
    return beeper;
}

}  // namespace

CFilteredEdit::CFilteredEdit(QWidget* parent) : QLineEdit(parent) {
    // Dropped text would pass by the filter; drops go to the window instead.
    setAcceptDrops(false);
}

void CFilteredEdit::SetBeeper(std::function<void()> beeper) {
    Beeper() = std::move(beeper);
}

void CFilteredEdit::Beep() {
    if (Beeper()) {
        Beeper()();
    } else {
        QApplication::beep();
    }
}

EditField CFilteredEdit::Field() const {
    // Without a selection, start and length stay 0.
    EditField field;
    const QString shown = text();
    field.text = shown.toStdWString();
    if (hasSelectedText()) {
        // Positions in UTF-16 units, counted again in characters.
        const int start = selectionStart();
        field.selectionStart = shown.left(start).toStdWString().size();
        field.selectionLength = shown.mid(start, selectionLength()).toStdWString().size();
    }
    return field;
}

bool CFilteredEdit::Apply(Verdict verdict) {
    if (verdict == Verdict::eRefuseAndBeep) {
        Beep();
    }
    // Only eAccept lets the input through; eRefuse drops it without a sound.
    return verdict == Verdict::eAccept;
}

void CFilteredEdit::FilteredPaste(QClipboard::Mode mode) {
    if (isReadOnly()) {
        return;
    }
    std::optional<std::wstring> text;
    const QMimeData* data = QApplication::clipboard()->mimeData(mode);
    if (data != nullptr && data->hasText()) {
        // Clipboard text is cut to its first line and stripped of control characters before it is
        // judged; no text at all stays empty, and the filter's verdict decides.
        text = SingleLinePaste(data->text().toStdWString());
    }
    if (Apply(FilterInsert(text))) {
        insert(QString::fromStdWString(*text));
    }
}

void CFilteredEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        FilteredPaste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Keys held with Ctrl or Meta are shortcuts and go to QLineEdit unfiltered.
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    if (!typed.isEmpty() && !shortcut && !isReadOnly()) {
        const std::wstring characters = typed.toStdWString();
        const bool plain = characters.size() == 1;
        // A single control character such as backspace passes straight through so editing keys
        // keep working.
        if (!(plain && IsControlCharacter(characters[0]))) {
            const Verdict verdict = plain ? FilterChar(characters[0]) : FilterInsert(characters);
            if (!Apply(verdict)) {
                // A refused key is accepted, so it does not travel on to the parent widget.
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CFilteredEdit::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty() &&
        !Apply(FilterInsert(event->commitString().toStdWString()))) {
        // The same pre-edit text and attributes are forwarded without the commit string, so the
        // composition stays shown while the refused text is not inserted.
        QInputMethodEvent withoutCommit(event->preeditString(), event->attributes());
        QLineEdit::inputMethodEvent(&withoutCommit);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

bool CFilteredEdit::TakeOverPaste(QAction* action) {
    // The standard menu's Paste is the action connected to paste(); it is found by that
    // connection, whatever its text, icon or name in this Qt version and language.
    const bool connected =
        QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste) ||
        QObject::disconnect(action, SIGNAL(triggered()), this, SLOT(paste())) ||
        QObject::disconnect(action, SIGNAL(triggered(bool)), this, SLOT(paste()));
    // An action that is neither connected to paste() nor named edit-paste is left as it is.
    if (!connected && action->objectName() != QLatin1String("edit-paste")) {
        return false;
    }
    // Every remaining connection from the action to this edit is removed before the filtered paste
    // is connected, so the unfiltered paste cannot also run.
    action->disconnect(this);
    connect(action, &QAction::triggered, this, [this] { FilteredPaste(); });
    return true;
}

void CFilteredEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        TakeOverPaste(action);
    }
    // popup does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CFilteredEdit::mouseReleaseEvent(QMouseEvent* event) {
    // Middle-click pastes the primary selection only where the clipboard supports one; it goes
    // through the same filter as any other paste.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        FilteredPaste(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

Verdict CByteLimitEdit::Told(Verdict verdict) const {
    if (verdict == Verdict::eAccept || !m_onOverLimit) {
        return verdict;
    }
    // Told instead of a beep; queued, so the key or paste is over before a dialog opens.
    QMetaObject::invokeMethod(
        const_cast<CByteLimitEdit*>(this), [this] { m_onOverLimit(); }, Qt::QueuedConnection);
    // The over-limit callback replaces the beep, so eRefuse is returned instead of eRefuseAndBeep.
    return Verdict::eRefuse;
}

CInputControlEdit::CInputControlEdit(QWidget* parent) : CFilteredEdit(parent) {
    // No input method: it composes characters the field refuses anyway.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

}  // namespace slidepress::app
