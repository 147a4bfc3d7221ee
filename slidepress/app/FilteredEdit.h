#pragma once
// Line edits that pass every typed, composed or pasted text through a filter first; a paste
// is taken up to its first line break.

#include <functional>
#include <optional>
#include <string>

#include <QClipboard>
#include <QLineEdit>

#include "slidepress/app/EditFilters.h"

namespace slidepress::app {

class CFilteredEdit : public QLineEdit {
public:
    explicit CFilteredEdit(QWidget* parent = nullptr);

    // Replaces the beep (QApplication::beep), e.g. to count beeps in a test.
    static void SetBeeper(std::function<void()> beeper);
    static void Beep();

    // The field's text and selection as the filters see them.
    EditField Field() const;
    // Pastes from the clipboard (or the X selection) through the filter.
    void FilteredPaste(QClipboard::Mode mode = QClipboard::Clipboard);

protected:
    virtual Verdict FilterChar(wchar_t c) const = 0;
    virtual Verdict FilterInsert(const std::optional<std::wstring>& text) const = 0;

    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool Apply(Verdict verdict);
    // Sends the menu action through FilteredPaste when it is the standard Paste.
    bool TakeOverPaste(QAction* action);
};

// The source path field: a limit in bytes of the 8-bit code page.
class CByteLimitEdit : public CFilteredEdit {
public:
    explicit CByteLimitEdit(QWidget* parent = nullptr) : CFilteredEdit(parent) {}
    void SetLimit(std::size_t bytes) { m_filter.SetLimit(bytes); }
    const CByteLimitFilter& Filter() const { return m_filter; }
    // Runs after a typed or pasted text was refused for want of room, e.g. to tell the user.
    void SetOnOverLimit(std::function<void()> onOverLimit) {
        m_onOverLimit = std::move(onOverLimit);
    }

protected:
    Verdict FilterChar(wchar_t c) const override { return Told(m_filter.OnChar(c, Field())); }
    Verdict FilterInsert(const std::optional<std::wstring>& text) const override {
        return text ? Told(m_filter.OnPaste(text, Field())) : m_filter.OnPaste(text, Field());
    }

private:
    Verdict Told(Verdict verdict) const;

    CByteLimitFilter m_filter;
    std::function<void()> m_onOverLimit;
};

// A text field without a limit of its own beyond its length.
class CSingleLineEdit : public CFilteredEdit {
public:
    explicit CSingleLineEdit(QWidget* parent = nullptr) : CFilteredEdit(parent) {}

protected:
    Verdict FilterChar(wchar_t /*c*/) const override { return Verdict::eAccept; }
    Verdict FilterInsert(const std::optional<std::wstring>& text) const override {
        return text ? Verdict::eAccept : Verdict::eRefuse;
    }
};

// The password field: printable ASCII, spaces when allowed.
class CInputControlEdit : public CFilteredEdit {
public:
    explicit CInputControlEdit(QWidget* parent = nullptr);
    void SetSpacesAllowed(bool allowed) { m_filter.SetSpacesAllowed(allowed); }

protected:
    Verdict FilterChar(wchar_t c) const override { return m_filter.OnChar(c); }
    Verdict FilterInsert(const std::optional<std::wstring>& text) const override {
        return m_filter.OnPaste(text);
    }

private:
    CInputControlFilter m_filter;
};

}  // namespace slidepress::app
