#pragma once
// What the input-limiting edit controls let through, as plain functions of the text. The
// 8-bit code page is UTF-8: a character takes one to four bytes, and the controls get whole
// characters, so no half character is ever pending.

#include <cstddef>
#include <optional>
#include <string>

namespace slidepress::app {

enum class Verdict {
    eAccept,         // the edit control takes it
    eRefuse,         // dropped silently
    eRefuseAndBeep,  // dropped with a beep
};

// Bytes of the text in the 8-bit code page.
std::size_t ByteLength(const std::wstring& text);
// A control character (line feed, backspace, delete ...): always passed on.
bool IsControlCharacter(wchar_t c);
// What a single-line field takes of a pasted text: the text up to its first line break,
// without the control characters (tabs ...) left in it.
std::wstring SingleLinePaste(const std::wstring& text);

// The field as the user sees it: its text and the selected range, in characters.
struct EditField {
    std::wstring text;
    std::size_t selectionStart = 0;
    std::size_t selectionLength = 0;
};

// Keeps a text within a number of bytes (0: no limit).
class CByteLimitFilter {
public:
    explicit CByteLimitFilter(std::size_t limit = 0) : m_limit(limit) {}
    void SetLimit(std::size_t limit) { m_limit = limit; }
    std::size_t Limit() const { return m_limit; }

    // limit + bytes of the selection - bytes of the whole text.
    long long Room(const EditField& field) const;
    // One typed character: a character of several bytes that does not fit beeps; a one-byte
    // character without room is dropped silently; control characters always pass.
    Verdict OnChar(wchar_t c, const EditField& field) const;
    // A paste (or a typed or composed text of several characters) replacing the selection:
    // taken whole when it fits, otherwise (or with no text at all) a beep and nothing.
    Verdict OnPaste(const std::optional<std::wstring>& text, const EditField& field) const;
    // A text replacing the whole field, such as a dropped file's path.
    Verdict OnReplaceAll(const std::wstring& text) const;

private:
    std::size_t m_limit;
};

// Printable ASCII only; spaces only when allowed.
class CInputControlFilter {
public:
    explicit CInputControlFilter(bool spacesAllowed = false) : m_spacesAllowed(spacesAllowed) {}
    void SetSpacesAllowed(bool allowed) { m_spacesAllowed = allowed; }
    bool SpacesAllowed() const { return m_spacesAllowed; }

    Verdict OnChar(wchar_t c) const;
    // Refused whole when a character is outside ASCII or a space that is not allowed; no
    // text pastes nothing.
    Verdict OnPaste(const std::optional<std::wstring>& text) const;

private:
    bool m_spacesAllowed;
};

}  // namespace slidepress::app
