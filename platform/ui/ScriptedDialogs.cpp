/*
 * Replaces user dialogs with answers from a script, for runs without a user. ParseScript turns the
 * script text into an ordered answer list. Each ChooseFolder or AskOkCancel call takes the front
 * answer through Take, but only when its kind fits the dialog. Record then appends the dialog to
 * m_shown and, when a record file is set, writes it to that file as a FormatRecord line. Answers
 * are used strictly in order, and a mismatch takes nothing.
 */
#include "platform/ui/ScriptedDialogs.h"

#include <fstream>
#include <sstream>

#include <QString>

namespace tavex::platform::ui {

namespace {

std::string ToUtf8(const std::wstring& text) {
    return QString::fromStdWString(text).toStdString();
}

// Escaping works on UTF-8 bytes; multibyte sequences never contain these ASCII bytes, so they pass
// unchanged, and each record stays one tab-separated line.
std::string Escape(const std::wstring& text) {
    std::string out;
    for (char c : ToUtf8(text)) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace

CScriptedDialogs::CScriptedDialogs(std::vector<ScriptedAnswer> answers,
                                   std::filesystem::path recordFile)
    : m_answers(answers.begin(), answers.end()), m_recordFile(std::move(recordFile)) {}

std::optional<std::vector<ScriptedAnswer>> CScriptedDialogs::ParseScript(const std::string& text) {
    std::vector<ScriptedAnswer> answers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Dropping a trailing carriage return lets scripts with CRLF line ends parse like LF ones.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line == "ok") {
            answers.push_back({ScriptedAnswer::Kind::eOk, {}});
        } else if (line == "cancel") {
            answers.push_back({ScriptedAnswer::Kind::eCancel, {}});
        } else if (line == "folder-cancel") {
            answers.push_back({ScriptedAnswer::Kind::eFolderCancel, {}});
        } else if (line.rfind("folder ", 0) == 0 && line.size() > 7) {
            answers.push_back({ScriptedAnswer::Kind::eFolder,
                               QString::fromStdString(line.substr(7)).toStdWString()});
        } else {
            // One unknown line rejects the whole script instead of being skipped.
            return std::nullopt;
        }
    }
    return answers;
}

std::string CScriptedDialogs::FormatRecord(const ShownDialog& dialog) {
    std::string line = dialog.kind == ShownDialog::Kind::eFolder ? "folder" : "message";
    // Example: a message "a<tab>b" with caption "X" and no answer gives
    // message<tab>a\tb<tab>X<tab>unanswered, with the inner tab written as backslash and t.
    line += "\t" + Escape(dialog.text) + "\t" + Escape(dialog.caption);
    if (!dialog.answered) {
        line += "\tunanswered";
    }
    return line;
}

std::optional<ScriptedAnswer> CScriptedDialogs::Take(bool folder) {
    if (m_answers.empty()) {
        return std::nullopt;
    }
    const auto kind = m_answers.front().kind;
    const bool isFolder =
        kind == ScriptedAnswer::Kind::eFolder || kind == ScriptedAnswer::Kind::eFolderCancel;
    // A mismatching answer stays at the front, so it keeps every later dialog of this kind
    // unanswered until a dialog of its own kind takes it.
    if (isFolder != folder) {
        return std::nullopt;
    }
    auto answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void CScriptedDialogs::Record(ShownDialog dialog) {
    if (!m_recordFile.empty()) {
        // The file is opened in append mode for each dialog, so lines accumulate across calls; a
        // failed write is not reported.
        std::ofstream out(m_recordFile, std::ios::app | std::ios::binary);
        out << FormatRecord(dialog) << '\n';
    }
    m_shown.push_back(std::move(dialog));
}

std::optional<std::wstring> CScriptedDialogs::ChooseFolder(const std::wstring& prompt,
                                                           const std::wstring& startFolder) {
    const auto answer = Take(true);
    // A folder-cancel answer still counts as answered; the caption field holds the start folder.
    Record({ShownDialog::Kind::eFolder, prompt, startFolder, answer.has_value()});
    if (!answer || answer->kind != ScriptedAnswer::Kind::eFolder) {
        return std::nullopt;
    }
    return answer->folder;
}

bool CScriptedDialogs::AskOkCancel(const std::wstring& text, const std::wstring& caption) {
    const auto answer = Take(false);
    Record({ShownDialog::Kind::eMessage, text, caption, answer.has_value()});
    // Only an eOk answer gives true; a cancel answer or no fitting answer gives false.
    return answer && answer->kind == ScriptedAnswer::Kind::eOk;
}

}  // namespace tavex::platform::ui
