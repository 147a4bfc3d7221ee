#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

namespace tavex::platform::ui {

// One scripted answer, consumed by the next dialog in order.
struct ScriptedAnswer {
    enum class Kind { eFolder, eFolderCancel, eOk, eCancel };
    Kind kind;
    std::wstring folder;  // for eFolder
};

// One dialog the program showed.
struct ShownDialog {
    enum class Kind { eFolder, eMessage };
    Kind kind;
    std::wstring text;     // prompt or message text
    std::wstring caption;  // message caption; start folder for a folder chooser
    bool answered;         // false when the script had no fitting answer
};

// Answers dialogs from a list instead of a user. A dialog whose next answer is missing
// or of the other kind is cancelled (and the answer stays for the next dialog).
class CScriptedDialogs : public IDialogs {
public:
    explicit CScriptedDialogs(std::vector<ScriptedAnswer> answers,
                              std::filesystem::path recordFile = {});

    // Script text, one answer a line: "folder <path>", "folder-cancel", "ok" or "cancel";
    // empty lines and lines starting with '#' are skipped. nullopt on an unknown line.
    static std::optional<std::vector<ScriptedAnswer>> ParseScript(const std::string& text);
    // One recorded dialog as a line: kind, text and caption separated by tabs, with
    // backslash, tab and line breaks escaped.
    static std::string FormatRecord(const ShownDialog& dialog);

    std::optional<std::wstring> ChooseFolder(const std::wstring& prompt,
                                             const std::wstring& startFolder) override;
    bool AskOkCancel(const std::wstring& text, const std::wstring& caption) override;

    const std::vector<ShownDialog>& Shown() const { return m_shown; }

private:
    std::optional<ScriptedAnswer> Take(bool folder);
    void Record(ShownDialog dialog);

    std::deque<ScriptedAnswer> m_answers;
    std::vector<ShownDialog> m_shown;
    std::filesystem::path m_recordFile;
};

}  // namespace tavex::platform::ui
