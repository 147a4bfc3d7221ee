/*
 * Implements the ID code or address field in two layers: CPinOrIPEditRules holds the text,
 * selection, hint flag, font kind and focus without any widget and decides which keys and changes
 * are kept. CPinOrIPEditControl maps Qt key, edit and focus events onto those rules and then
 * copies their state back into the line edit through Show. The free functions sort a text into ID
 * code, IPv4 address or name, which picks its font, colour and length limit. When the rules say
 * the hint is shown, paintEvent draws it by hand, wrapped and centred.
 */
#include "view/controls/IDEditControl.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QTimer>

#include "common/StringTable.h"
#include "common/Validators.h"
#include "platform/ui/UiFont.h"

namespace tavex::pathwick::view {

namespace {

using common::IsValidIdCode;
using common::IsValidIPv4Address;
using common::IsValidProjectorName;

FieldFont KindFont(const common::IProjector& projector, std::wstring& text) {
    if (!projector.IsCodeEmpty()) {
        text = projector.GetCode();
        return FieldFont::eIdCode;
    }
    if (!projector.IsNameEmpty()) {
        text = projector.GetName();
        return FieldFont::eName;
    }
    if (!projector.IsIPAddressEmpty()) {
        text = projector.GetIPAddress();
        return FieldFont::eAddress;
    }
    text = L"???";
    return FieldFont::eAddress;
}

}  // namespace

// The ID code test comes first, so a text passing both tests gets the ID code font.
FieldFont FontOfText(const std::wstring& text) {
    if (IsValidIdCode(text)) {
        return FieldFont::eIdCode;
    }
    if (IsValidIPv4Address(text)) {
        return FieldFont::eAddress;
    }
    return FieldFont::eName;
}

QRgb ColourOfText(const std::wstring& text) {
    if (IsValidIdCode(text)) {
        return kIdCodeTextColour;
    }
    if (IsValidIPv4Address(text)) {
        return kAddressTextColour;
    }
    return kOtherTextColour;
}

std::size_t LengthLimit(const std::wstring& text) {
    // The last test that matches decides: a valid projector name gets 16 even when it also passes
    // an earlier test.
    std::size_t limit = IsValidIdCode(text) ? 4 : 16;
    if (IsValidIPv4Address(text)) {
        limit = text.rfind(L'.') + 4;
    }
    if (IsValidProjectorName(text)) {
        limit = 16;
    }
    return limit;
}

HintLayout LayOutHint(const QString& text, const QFont& font, const QSize& area) {
    HintLayout result;
    const QFontMetrics metrics(font);
    const int width = std::max(1, area.width());
    // The number of whole lines the height holds, at least one: for a height of 40, leading 1 and
    // line spacing 13 this is 41 / 13 = 3.
    const int room = std::max(1, (area.height() + metrics.leading()) / metrics.lineSpacing());
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lastStart = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The check comes after the line is laid out, so the first line that does not fit is made
        // but not kept.
        if (result.lines.size() == room) {
            result.complete = false;
            break;
        }
        lastStart = line.textStart();
        result.lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (!result.complete) {
        // The last kept line is replaced by all the rest of the text from its start, whitespace
        // collapsed and elided to the width. At least one line is always kept, so back() exists.
        result.lines.back() =
            metrics.elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    }
    return result;
}

CPinOrIPEditRules::CPinOrIPEditRules(std::uint16_t language) : m_language(language) {
    SetHintText(false);
}

void CPinOrIPEditRules::SetHintText(bool fromList) {
    const unsigned id = fromList ? kHintFromListTextId : kHintTextId;
    // Language 0 uses the string table's default lookup.
    m_hintText = m_language == 0 ? common::LoadResourceString(id)
                                 : common::LoadResourceString(id, m_language);
}

// Changes only the text and font; the hint flag stays as it was.
void CPinOrIPEditRules::ShowHint() {
    m_font = FieldFont::eHint;
    SetText(m_hintText);
}

void CPinOrIPEditRules::SetProjector(common::IProjector* projector, bool keepText) {
    m_projector = projector;
    // keepText leaves the text and font alone and only sets the hint flag, which is true only when
    // there is no projector and the field has no focus.
    if (keepText) {
        m_hint = projector == nullptr && !m_focused;
        return;
    }
    if (projector != nullptr) {
        m_hint = false;
        std::wstring text;
        m_font = KindFont(*projector, text);
        // SetText also makes the projector's text the fallback for refused changes.
        SetText(std::move(text));
    } else if (m_focused) {
        m_hint = false;
        SetText({});
    } else {
        m_hint = true;
        ShowHint();
    }
}

bool CPinOrIPEditRules::IsIdCodeText() const {
    return IsValidIdCode(m_text);
}

bool CPinOrIPEditRules::IsIPv4Text() const {
    return IsValidIPv4Address(m_text);
}

bool CPinOrIPEditRules::IsProjectorNameText() const {
    return IsValidProjectorName(m_text);
}

bool CPinOrIPEditRules::IsEmpty() const {
    // While the hint flag is set the field counts as empty, even though its text holds the hint
    // text.
    return m_hint || m_text.empty();
}

void CPinOrIPEditRules::PrepareForInput() {
    // Set first for the case where the hint text is cleared to an empty text.
    m_font = FieldFont::eName;
    if (m_text == m_hintText) {
        if (m_editable) {
            SetText({});
        } else {
            ShowHint();
        }
    } else {
        m_font = FontOfText(m_text);
    }
}

bool CPinOrIPEditRules::AcceptKey(const std::wstring& text, EditKey key) const {
    // The limit comes from m_text; OnChange has already set it to the new text before calling
    // this.
    if (text.size() <= LengthLimit(m_text)) {
        return true;
    }
    switch (key) {
        case EditKey::eBack:
        case EditKey::eDelete:
        case EditKey::eReturn:
        case EditKey::eLeft:
        case EditKey::eRight:
        case EditKey::eHome:
        case EditKey::eEnd:
            return true;
        default:
            // Past the limit only editing and moving keys get through, or a key that replaces a
            // selection.
            return HasSelection();
    }
}

bool CPinOrIPEditRules::OnChange(const std::wstring& text) {
    m_text = text;  // the window text has changed already
    // Kept only when half-width, printable ASCII and within the length limit; the hint font stays
    // while the hint flag is set.
    if (common::IsHalfWidthText(text) && common::IsPrintableAscii(text) &&
        AcceptKey(text, EditKey::eNone)) {
        m_font = m_hint ? FieldFont::eHint : FontOfText(text);
        m_lastAccepted = text;
        return true;
    }
    // SetText puts the caret at the end of the restored text.
    SetText(m_lastAccepted);
    return false;
}

bool CPinOrIPEditRules::OnSetFocus() {
    if (m_hint) {
        m_hint = false;
        PrepareForInput();
    }
    // A field that is not editable records itself as unfocused and reports false.
    m_focused = m_editable;
    return m_editable;
}

void CPinOrIPEditRules::OnKillFocus() {
    m_focused = false;
    // An empty field goes back to the hint and drops its projector.
    if (m_text.empty()) {
        ShowHint();
        m_projector = nullptr;
    }
    // Without a projector the hint flag is set even when typed text remains, so IsEmpty then
    // reports true.
    if (m_projector == nullptr) {
        m_hint = true;
    }
}

bool CPinOrIPEditRules::Type(EditKey key, const std::wstring& inserted) {
    if (key != EditKey::eNone && !OnKeyDown(key)) {
        return false;
    }
    // The edit is made on a copy at the selection, clamped to the text's length: on "ab" with the
    // caret at 1, Back gives "b" with the caret at 0 and Delete gives "a".
    std::wstring text = m_text;
    std::size_t start = std::min(m_selectionStart, text.size());
    std::size_t end = std::min(m_selectionEnd, text.size());
    switch (key) {
        case EditKey::eNone:
        case EditKey::eCharacter:
            text.replace(start, end - start, inserted);
            start += inserted.size();
            break;
        case EditKey::eBack:
            if (start == end && start > 0) {
                --start;
            }
            text.erase(start, end - start);
            break;
        case EditKey::eDelete:
            if (start == end && end < text.size()) {
                ++end;
            }
            text.erase(start, end - start);
            break;
        case EditKey::eLeft:
            start = start > 0 ? start - 1 : 0;
            break;
        case EditKey::eRight:
            start = std::min(end + 1, text.size());
            break;
        case EditKey::eHome:
            start = 0;
            break;
        case EditKey::eEnd:
            start = text.size();
            break;
        // Return and other keys collapse the selection to its end.
        default:
            start = end;
            break;
    }
    // Only a real change is tested; a refused one keeps the caret where SetText put it, at the end
    // of the restored text.
    if (text != m_text && !OnChange(text)) {
        return true;  // the key went through; the change was undone
    }
    m_selectionStart = m_selectionEnd = start;
    return true;
}

void CPinOrIPEditRules::SetText(std::wstring text) {
    m_text = std::move(text);
    m_lastAccepted = m_text;
    m_selectionStart = m_selectionEnd = m_text.size();
}

void CPinOrIPEditRules::SetSelection(std::size_t start, std::size_t end) {
    m_selectionStart = std::min(start, m_text.size());
    // The end is never before the start: on "abc", (5, 2) becomes (3, 3).
    m_selectionEnd = std::min(std::max(start, end), m_text.size());
}

CPinOrIPEditControl::CPinOrIPEditControl(const UIFontNames& fonts, QWidget* parent,
                                         std::uint16_t language)
    : QLineEdit(parent),
      m_rules(language),
      m_idFont(platform::ui::MakeFont(QStringLiteral("Arial Bold"), 16)),
      m_addressFont(platform::ui::MakeFont(QStringLiteral("Arial"), 16)),
      m_nameFont(platform::ui::MakeFont(QStringLiteral("MS Gothic"), 16)),
      m_hintFont(platform::ui::MakeFont(QString::fromStdWString(fonts.normal), 8)) {
    m_addressFont.setItalic(true);
    setAlignment(Qt::AlignCenter);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    // Remembers the widget that had the focus before this one, so a field that is not editable can
    // hand the focus back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (now == this) {
            m_previousFocus = old;
        }
    });
    // textEdited comes only from user edits, which then go through the change test.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { OnEdited(text); });
}

QFont CPinOrIPEditControl::FontFor(FieldFont kind) const {
    switch (kind) {
        case FieldFont::eIdCode:
            return m_idFont;
        case FieldFont::eAddress:
            return m_addressFont;
        case FieldFont::eName:
            return m_nameFont;
        case FieldFont::eHint:
            break;
    }
    // The hint kind gets the hint font.
    return m_hintFont;
}

void CPinOrIPEditControl::CenterTextVertically() {
    // The centring happens in paintEvent, which draws the hint on centred lines.
    m_rules.ShowHint();
    Show();
}

void CPinOrIPEditControl::SetProjector(common::IProjector* projector, bool keepText) {
    // The widget's real focus is copied first, since the rules choose between the hint and an
    // empty text by it.
    m_rules.SetFocused(hasFocus());
    m_rules.SetProjector(projector, keepText);
    Show();
}

void CPinOrIPEditControl::SetHintFlag(bool on) {
    m_rules.SetHintFlag(on);
    Show();
}

void CPinOrIPEditControl::SetText(const std::wstring& text) {
    m_rules.SetText(text);
    Show();
}

void CPinOrIPEditControl::PrepareForInput() {
    m_rules.PrepareForInput();
    Show();
}

void CPinOrIPEditControl::keyPressEvent(QKeyEvent* event) {
    EditKey key = EditKey::eOther;
    switch (event->key()) {
        case Qt::Key_Backspace:
            key = EditKey::eBack;
            break;
        case Qt::Key_Delete:
            key = EditKey::eDelete;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            key = EditKey::eReturn;
            break;
        case Qt::Key_Left:
            key = EditKey::eLeft;
            break;
        case Qt::Key_Right:
            key = EditKey::eRight;
            break;
        case Qt::Key_Home:
            key = EditKey::eHome;
            break;
        case Qt::Key_End:
            key = EditKey::eEnd;
            break;
        default:
            if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
                key = EditKey::eCharacter;
            }
            break;
    }
    // The rules need the selection, because a key past the limit is still allowed when it replaces
    // selected text.
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    m_rules.SetSelection(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    if (!m_rules.OnKeyDown(key)) {
        // Accepted so that the swallowed key goes no further; the change test runs later in
        // OnEdited, after QLineEdit has applied the key.
        event->accept();  // swallowed
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CPinOrIPEditControl::OnEdited(const QString& text) {
    // Ignores edit signals that arrive while Show is writing to the widget.
    if (m_showing) {
        return;
    }
    m_rules.OnChange(text.toStdWString());
    Show();
}

void CPinOrIPEditControl::focusInEvent(QFocusEvent* event) {
    const bool keep = m_rules.OnSetFocus();
    // Show runs before the base handler, so a hint cleared by OnSetFocus is gone when the caret
    // appears.
    Show();
    if (keep) {
        QLineEdit::focusInEvent(event);
        if (onFocus) {
            onFocus();
        }
        return;
    }
    // A field that is not editable gives the focus straight back.
    QTimer::singleShot(0, this, [this] {
        // QPointer is null once the earlier widget has been deleted; then the field simply drops
        // the focus.
        if (m_previousFocus && m_previousFocus != this) {
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        } else if (hasFocus()) {
            clearFocus();
        }
    });
}

void CPinOrIPEditControl::focusOutEvent(QFocusEvent* event) {
    // The base handler runs first, then the rules may replace an empty text with the hint.
    QLineEdit::focusOutEvent(event);
    m_rules.OnKillFocus();
    Show();
}

void CPinOrIPEditControl::Show() {
    m_showing = true;
    const QString text = QString::fromStdWString(m_rules.Text());
    // Text and font are written only when they differ, so an unchanged text keeps the line edit's
    // caret and selection.
    if (this->text() != text) {
        setText(text);
    }
    const QFont font = FontFor(m_rules.Font());
    if (this->font() != font) {
        setFont(font);
    }
    QPalette p = palette();
    // The colour is reset on every call from the kind of the current text.
    p.setColor(QPalette::Text, QColor::fromRgb(ColourOfText(m_rules.Text())));
    setPalette(p);
    m_showing = false;
    update();
}

QSize CPinOrIPEditControl::HintArea() const {
    // The line edit's own text margins: the hint lines up with typed text.
    constexpr int kMargin = 2;
    // The hint's width comes from the contents minus the text margins and another 2 pixels on each
    // side.
    return contentsRect().marginsRemoved(textMargins()).adjusted(kMargin, 0, -kMargin, 0).size();
}

HintLayout CPinOrIPEditControl::ShownHint() const {
    return LayOutHint(QString::fromStdWString(m_rules.HintText()), FontFor(FieldFont::eHint),
                      HintArea());
}

void CPinOrIPEditControl::paintEvent(QPaintEvent* event) {
    if (!m_rules.ShowsHint()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const QFont font = FontFor(FieldFont::eHint);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Text));
    const HintLayout hint = ShownHint();
    const QFontMetrics metrics(font);
    // n lines take n line spacings minus one leading: 2 lines at spacing 13 with leading 1 give
    // 25, so in a 40-pixel-high area the first line starts 7 pixels down.
    const int height =
        static_cast<int>(hint.lines.size()) * metrics.lineSpacing() - metrics.leading();
    const QRect area = contentsRect();
    int y = area.top() + (area.height() - height) / 2;
    for (const QString& line : hint.lines) {
        // Each line is centred in a box one font height tall.
        painter.drawText(QRect(area.left(), y, area.width(), metrics.height()),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

}  // namespace tavex::pathwick::view
