#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QRgb>
#include <QStringList>

#include "common/IProjector.h"
#include "view/UiFonts.h"

namespace tavex::pathwick::view {

// What a field's text is, which picks its font and colour.
enum class FieldFont { eHint, eIdCode, eAddress, eName };

// A key that reaches the field; eNone for changes without a key (paste, cut, undo).
enum class EditKey {
    eNone,
    eCharacter,
    eBack,
    eDelete,
    eReturn,
    eLeft,
    eRight,
    eHome,
    eEnd,
    eOther
};

inline constexpr int kHintTextId = 77;
inline constexpr int kHintFromListTextId = 161;

// Colours of the field's text (R, G, B).
inline constexpr QRgb kIdCodeTextColour = 0xFF0071BC;
inline constexpr QRgb kAddressTextColour = 0xFF29ABE2;
inline constexpr QRgb kOtherTextColour = 0xFF808080;

// The font of a text's kind: ID code, else address, else name.
FieldFont FontOfText(const std::wstring& text);
// The colour of the text's kind (names and the hint: grey).
QRgb ColourOfText(const std::wstring& text);
// The length a field may hold while it shows `text`.
std::size_t LengthLimit(const std::wstring& text);

// The hint broken into lines no wider than the area, as many as its height holds; when the
// text needs more, the last line shown ends in an ellipsis and `complete` is false.
struct HintLayout {
    QStringList lines;
    bool complete = true;
};
HintLayout LayOutHint(const QString& text, const QFont& font, const QSize& area);

// Every rule of the ID code or address field, without a widget: the field's text, selection,
// hint state and focus, and what typing, pasting and focus changes do to them. The hint
// texts come from the string table of `language` (0: the process's language).
class CPinOrIPEditRules {
public:
    explicit CPinOrIPEditRules(std::uint16_t language = 0);

    // The hint text: string 161 from the list, string 77 for typed input.
    void SetHintText(bool fromList);
    const std::wstring& HintText() const { return m_hintText; }
    // Shows the hint: text = hint text, hint font.
    void ShowHint();
    // Stores the chosen projector (not owned) and shows it.
    void SetProjector(common::IProjector* projector, bool keepText);
    common::IProjector* Projector() const { return m_projector; }

    bool IsIdCodeText() const;
    bool IsIPv4Text() const;
    bool IsProjectorNameText() const;
    bool IsEmpty() const;
    void PrepareForInput();

    // The length rule: `text` against the limit of the field's current text.
    bool AcceptKey(const std::wstring& text, EditKey key) const;
    // Before a key changes anything: false swallows it.
    bool OnKeyDown(EditKey key) const { return AcceptKey(m_text, key); }
    // After the text changed to `text`: true when kept; refused changes go back to the last
    // accepted text with the caret at its end.
    bool OnChange(const std::wstring& text);
    // Focus arrives: false when the field gives it straight back.
    bool OnSetFocus();
    void OnKillFocus();

    // A key or paste as the field sees it: the key test, the edit at the selection, the
    // change test. Returns false when the key was swallowed.
    bool Type(EditKey key, const std::wstring& inserted = {});
    bool Paste(const std::wstring& inserted) { return Type(EditKey::eNone, inserted); }

    // Programmatic: no change test; a later refused change comes back to this text.
    void SetText(std::wstring text);
    const std::wstring& Text() const { return m_text; }
    void SetSelection(std::size_t start, std::size_t end);
    std::size_t SelectionStart() const { return m_selectionStart; }
    std::size_t SelectionEnd() const { return m_selectionEnd; }
    FieldFont Font() const { return m_font; }
    bool HintFlag() const { return m_hint; }
    void SetHintFlag(bool on) { m_hint = on; }
    // The hint text in the hint font: what the field draws as its hint.
    bool ShowsHint() const { return m_font == FieldFont::eHint && m_text == m_hintText; }
    const std::wstring& LastAcceptedText() const { return m_lastAccepted; }
    void SetEditable(bool editable) { m_editable = editable; }
    bool IsEditable() const { return m_editable; }
    void SetFocused(bool focused) { m_focused = focused; }
    bool IsFocused() const { return m_focused; }

private:
    bool HasSelection() const { return m_selectionEnd > m_selectionStart; }

    std::uint16_t m_language;
    common::IProjector* m_projector = nullptr;
    bool m_hint = true;
    std::wstring m_hintText;
    std::wstring m_lastAccepted;
    bool m_editable = true;
    bool m_focused = false;
    std::wstring m_text;
    std::size_t m_selectionStart = 0;
    std::size_t m_selectionEnd = 0;
    FieldFont m_font = FieldFont::eHint;
};

// The field itself: a line edit that shows what its rules say. The hint is drawn centred on
// as many lines as the field holds, as a multi-line field shows it.
class CPinOrIPEditControl : public QLineEdit {
public:
    explicit CPinOrIPEditControl(const UIFontNames& fonts, QWidget* parent = nullptr,
                                 std::uint16_t language = 0);

    void SetHintText(bool fromList) { m_rules.SetHintText(fromList); }
    const std::wstring& HintText() const { return m_rules.HintText(); }
    void CenterTextVertically();
    void SetProjector(common::IProjector* projector, bool keepText);
    common::IProjector* Projector() const { return m_rules.Projector(); }
    bool IsIdCodeText() const { return m_rules.IsIdCodeText(); }
    bool IsIPv4Text() const { return m_rules.IsIPv4Text(); }
    bool IsProjectorNameText() const { return m_rules.IsProjectorNameText(); }
    bool IsEmpty() const { return m_rules.IsEmpty(); }
    bool HintFlag() const { return m_rules.HintFlag(); }
    void SetHintFlag(bool on);
    void PrepareForInput();
    void SetEditable(bool editable) { m_rules.SetEditable(editable); }
    bool IsEditable() const { return m_rules.IsEditable(); }
    std::wstring Text() const { return m_rules.Text(); }
    // Programmatic text: no change test, the font stays.
    void SetText(const std::wstring& text);
    const CPinOrIPEditRules& Rules() const { return m_rules; }
    QFont FontFor(FieldFont kind) const;
    // The hint as it is drawn in the field now.
    HintLayout ShownHint() const;

    // Called when the field takes the focus (an editable field only).
    std::function<void()> onFocus;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnEdited(const QString& text);
    void Show();  // text, caret, font and colour from the rules
    QSize HintArea() const;

    CPinOrIPEditRules m_rules;
    QFont m_idFont, m_addressFont, m_nameFont, m_hintFont;
    QPointer<QWidget> m_previousFocus;
    bool m_showing = false;
};

}  // namespace tavex::pathwick::view
