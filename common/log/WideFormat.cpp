/*
 * Lets callers write Windows-style printf formats for the platform's wide printf.
 * TranslateWindowsFormat rewrites each directive's length modifier and string spelling.
 * FormatWindowsV then formats into a fixed buffer while Utf8CtypeScope makes narrow string
 * arguments decode as UTF-8 on this thread. FormatWindows is the variadic front of FormatWindowsV.
 */
#include "common/log/WideFormat.h"

#include <locale.h>
#include <clocale>
#include <cwchar>
#include <vector>

#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

bool IsFlag(wchar_t c) {
    return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0';
}
bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}
bool IsInteger(wchar_t c) {
    return c == L'd' || c == L'i' || c == L'u' || c == L'x' || c == L'X' || c == L'o';
}
bool IsFloating(wchar_t c) {
    return c == L'e' || c == L'E' || c == L'f' || c == L'F' || c == L'g' || c == L'G' ||
           c == L'a' || c == L'A';
}

// Makes the calling thread read narrow text as UTF-8 for its lifetime.
class Utf8CtypeScope {
public:
    Utf8CtypeScope() {
        // The locale is created once per process and kept, while selecting it is per thread; if it
        // cannot be created, the thread's locale is left as it is.
        static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (utf8 != static_cast<locale_t>(0))
            previous_ = uselocale(utf8);
    }
    Utf8CtypeScope(const Utf8CtypeScope&) = delete;
    Utf8CtypeScope& operator=(const Utf8CtypeScope&) = delete;
    // Restores the thread's previous locale, so the change lasts only for one formatting call.
    ~Utf8CtypeScope() {
        if (previous_ != static_cast<locale_t>(0))
            uselocale(previous_);
    }

private:
    locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace

// Copies plain text and each directive's flags, width and precision unchanged, and rewrites only
// the length modifier and the conversion letter.
std::wstring TranslateWindowsFormat(const wchar_t* format) {
    std::wstring out;
    if (format == nullptr)
        return out;
    const wchar_t* p = format;
    while (*p != L'\0') {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        out += *p++;
        // "%%" is copied as it is.
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        while (IsFlag(*p))
            out += *p++;
        if (*p == L'*') {
            out += *p++;
        } else {
            while (IsDigit(*p))
                out += *p++;
        }
        if (*p == L'.') {
            out += *p++;
            if (*p == L'*') {
                out += *p++;
            } else {
                while (IsDigit(*p))
                    out += *p++;
            }
        }
        // Length modifier, Windows spelling.
        std::wstring modifier;
        // Modifiers of several characters are tried before single letters, so "I64" is not read as
        // "I" followed by a width of 64.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            modifier = L"I64";
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            modifier = L"I32";
            p += 3;
        } else if (p[0] == L'l' && p[1] == L'l') {
            modifier = L"ll";
            p += 2;
        } else if (p[0] == L'h' && p[1] == L'h') {
            modifier = L"hh";
            p += 2;
        } else if (*p == L'I' || *p == L'l' || *p == L'h' || *p == L'w' || *p == L'L' ||
                   *p == L'z' || *p == L'j' || *p == L't') {
            modifier = std::wstring(1, *p++);
        }
        const wchar_t conversion = *p;
        // A format that ends inside a directive keeps what was read and stops; vswprintf then sees
        // the incomplete directive.
        if (conversion == L'\0') {
            out += modifier;
            break;
        }
        ++p;
        // %s and %c become %ls and %lc; only %hs and %hc stay narrow.
        if (conversion == L's' || conversion == L'c') {
            const bool narrow = modifier == L"h";
            out += narrow ? L"" : L"l";
            out += conversion;
        } else if (conversion == L'S' || conversion == L'C') {
            const bool wide = modifier == L"l" || modifier == L"w";
            out += wide ? L"l" : L"";
            out += conversion == L'S' ? L's' : L'c';
        } else if (IsInteger(conversion)) {
            if (modifier == L"I64" || modifier == L"ll") {
                out += L"ll";
            } else if (modifier == L"I") {
                out += L"z";
            } else if (modifier == L"h" || modifier == L"hh" || modifier == L"z" ||
                       modifier == L"j" || modifier == L"t") {
                out += modifier;
            }
            out += conversion;
        } else if (IsFloating(conversion)) {
            out += conversion;
        } else {
            // Other conversions such as %p keep their modifier as written.
            out += modifier;
            out += conversion;
        }
    }
    return out;
}

std::wstring FormatWindowsV(std::size_t capacity, const wchar_t* format, va_list args) {
    // A null format or zero capacity gives empty text without reading the arguments.
    if (format == nullptr || capacity == 0)
        return {};
    const std::wstring translated = TranslateWindowsFormat(format);
    std::vector<wchar_t> buffer(capacity, L'\0');
    {
        Utf8CtypeScope utf8;
        // Output that does not fit makes vswprintf fail; what fits is kept (cut).
        vswprintf(buffer.data(), capacity, translated.c_str(), args);
    }
    // Sets a terminator whatever vswprintf left behind; with capacity 10240 the result has at most
    // 10239 characters.
    buffer[capacity - 1] = L'\0';
    return std::wstring(buffer.data());
}

std::wstring FormatWindows(std::size_t capacity, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWindowsV(capacity, format, args);
    va_end(args);
    return text;
}

std::string WideToUtf8(const std::wstring& text) {
    return WideToAnsi(text);
}

}  // namespace tavex::common
