/*
 * Decides, as pure functions of the text and the selection, what the limited edit fields accept.
 * ByteLength measures a text in UTF-8 bytes. CByteLimitFilter compares that length against the
 * room left once the selection is replaced. CInputControlFilter admits only printable ASCII, and
 * spaces only when allowed. Each check returns a Verdict for the widget to act on.
 */
#include "slidepress/app/EditFilters.h"

#include <algorithm>
#include <cstdint>

namespace slidepress::app {

namespace {

// UTF-8 length of one code point: for example U+00E9 takes 2 bytes and U+20AC takes 3.
std::size_t CharBytes(wchar_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    if (v < 0x80) {
        return 1;
    }
    if (v < 0x800) {
        return 2;
    }
    if (v < 0x10000) {
        return 3;
    }
    return 4;
}

}  // namespace

std::size_t ByteLength(const std::wstring& text) {
    std::size_t bytes = 0;
    for (wchar_t c : text) {
        bytes += CharBytes(c);
    }
    return bytes;
}

bool IsControlCharacter(wchar_t c) {
    const auto v = static_cast<std::uint32_t>(c);
    return v < 0x20 || v == 0x7F;
}

std::wstring SingleLinePaste(const std::wstring& text) {
    std::wstring line = text.substr(0, text.find_first_of(L"\r\n"));
    std::erase_if(line, IsControlCharacter);
    return line;
}

long long CByteLimitFilter::Room(const EditField& field) const {
    // Both ends are clamped to the text, so a selection reaching past the end counts only the
    // characters that exist.
    const std::size_t start = std::min(field.selectionStart, field.text.size());
    const std::size_t length = std::min(field.selectionLength, field.text.size() - start);
    const std::size_t selected = ByteLength(field.text.substr(start, length));
    // For example, limit 4, text "a" plus U+00E9 (3 bytes) with U+00E9 selected (2 bytes) gives a
    // room of 4 + 2 - 3 = 3.
    return static_cast<long long>(m_limit) + static_cast<long long>(selected) -
           static_cast<long long>(ByteLength(field.text));
}

Verdict CByteLimitFilter::OnChar(wchar_t c, const EditField& field) const {
    if (m_limit == 0 || IsControlCharacter(c)) {
        return Verdict::eAccept;
    }
    const long long room = Room(field);
    const auto bytes = static_cast<long long>(CharBytes(c));
    // With a room of 3, a 3-byte character is accepted but a 4-byte one beeps; a one-byte
    // character only fails when room is 0 or less, and then silently.
    if (bytes > 1 && bytes > room) {
        return Verdict::eRefuseAndBeep;
    }
    if (room <= 0) {
        return Verdict::eRefuse;
    }
    return Verdict::eAccept;
}

Verdict CByteLimitFilter::OnPaste(const std::optional<std::wstring>& text,
                                  const EditField& field) const {
    if (!text) {
        return Verdict::eRefuseAndBeep;
    }
    if (m_limit == 0) {
        return Verdict::eAccept;
    }
    // The whole text must fit; no part of a pasted text is ever taken.
    return static_cast<long long>(ByteLength(*text)) <= Room(field) ? Verdict::eAccept
                                                                    : Verdict::eRefuseAndBeep;
}

Verdict CByteLimitFilter::OnReplaceAll(const std::wstring& text) const {
    // An empty field has no selection and no bytes, so the room is the limit itself.
    return OnPaste(text, EditField{});
}

Verdict CInputControlFilter::OnChar(wchar_t c) const {
    const auto v = static_cast<std::uint32_t>(c);
    // Any character from 0x80 on is refused before the control check, so only ASCII control
    // characters pass unchecked.
    if (v >= 0x80) {
        return Verdict::eRefuse;
    }
    if (IsControlCharacter(c)) {
        return Verdict::eAccept;
    }
    if (c == L' ') {
        return m_spacesAllowed ? Verdict::eAccept : Verdict::eRefuse;
    }
    return v >= 0x21 && v <= 0x7E ? Verdict::eAccept : Verdict::eRefuse;
}

Verdict CInputControlFilter::OnPaste(const std::optional<std::wstring>& text) const {
    if (!text) {
        return Verdict::eRefuse;
    }
    for (wchar_t c : *text) {
        // Control characters in a pasted text are not refused here; only non-ASCII characters and
        // spaces that are not allowed are.
        if (static_cast<std::uint32_t>(c) >= 0x80 || (c == L' ' && !m_spacesAllowed)) {
            return Verdict::eRefuse;
        }
    }
    return Verdict::eAccept;
}

}  // namespace slidepress::app
