/*
 * Keeps a flat JSON object in memory behind a private struct and moves it to and from one file.
 * Load reads the whole file and accepts it only when it holds one object followed by nothing but
 * whitespace. Save prints the members with local writers that escape strings themselves and leave
 * only the other scalars to picojson. SetValue and GetValue touch only the in-memory object, so a
 * change reaches the file only through Save.
 */
#include "common/util/SimpleData.h"

#include <picojson.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/util/FileUtility.h"

namespace tavex::common {
namespace {

// JSON string escaping as common JSON tools print it: '/' and bytes from 0x80 are kept.
void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

// Recurses through arrays and objects so that every string and key, at any depth, goes through
// AppendJsonString; no spaces or newlines are written.
void AppendJson(std::string& out, const picojson::value& value) {
    if (value.is<std::string>()) {
        AppendJsonString(out, value.get<std::string>());
    } else if (value.is<picojson::array>()) {
        out += '[';
        bool first = true;
        for (const picojson::value& item : value.get<picojson::array>()) {
            out += first ? "" : ",";
            first = false;
            AppendJson(out, item);
        }
        out += ']';
    } else if (value.is<picojson::object>()) {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.get<picojson::object>()) {
            out += first ? "" : ",";
            first = false;
            AppendJsonString(out, key);
            out += ':';
            AppendJson(out, item);
        }
        out += '}';
    } else {
        out += value.serialize();  // null, true, false, numbers
    }
}

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

struct CSimpleDataImpl::Object {
    picojson::object members;  // ordered by the bytes of the key
};

CSimpleDataImpl::CSimpleDataImpl(std::wstring path)
    : m_path(std::move(path)), m_object(std::make_unique<Object>()) {}

CSimpleDataImpl::~CSimpleDataImpl() = default;

bool CSimpleDataImpl::Load() {
    // Cleared first so that every failed return below leaves the object empty.
    m_object->members.clear();
    std::size_t size = 0;
    // This call passes no buffer, and only the size it reports is used; a size of zero ends the
    // load with false.
    ReadFileBytes(m_path, nullptr, size);
    if (size == 0) {
        return false;
    }
    std::vector<std::uint8_t> bytes(size + 1);
    std::size_t capacity = bytes.size();
    if (!ReadFileBytes(m_path, bytes.data(), capacity)) {
        return false;
    }
    // The text is only the first capacity bytes, so the count left in capacity by the second read
    // sets the JSON length, not the buffer size.
    const std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(capacity));
    picojson::value root;
    std::string error;
    auto rest = text.begin();
    try {
        rest = picojson::parse(root, text.begin(), text.end(), &error);
    } catch (const std::exception&) {
        return false;  // a number outside the range of a double
    }
    // picojson stops right after the first value; skipping trailing JSON whitespace and then
    // requiring the end rejects input such as two objects in a row.
    while (rest != text.end() && IsJsonSpace(*rest)) {
        ++rest;
    }
    if (!error.empty() || rest != text.end() || !root.is<picojson::object>()) {
        return false;
    }
    m_object->members = std::move(root.get<picojson::object>());
    return true;
}

bool CSimpleDataImpl::Save() {
    std::string text;
    AppendJson(text, picojson::value(m_object->members));
    return WriteAnsiText(m_path, text.c_str());
}

void CSimpleDataImpl::SetValue(const std::string& key, const std::string& value) {
    // Replaces any existing member with that key, whatever its JSON type.
    m_object->members[key] = picojson::value(value);
}

std::string CSimpleDataImpl::GetValue(const std::string& key) {
    const auto found = m_object->members.find(key);
    // A member holding a number, boolean, array, object or null reads as empty, the same as a
    // missing one.
    if (found == m_object->members.end() || !found->second.is<std::string>()) {
        return {};
    }
    return found->second.get<std::string>();
}

}  // namespace tavex::common
