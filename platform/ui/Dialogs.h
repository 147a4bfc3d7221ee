#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tavex::platform::ui {

// The standard dialogs a program asks the user with. Calls are made on the UI thread.
class IDialogs {
public:
    virtual ~IDialogs() = default;
    // A folder chooser with the prompt above it, starting in startFolder when that
    // exists. The chosen folder's path, or nullopt when the user cancelled.
    virtual std::optional<std::wstring> ChooseFolder(const std::wstring& prompt,
                                                     const std::wstring& startFolder) = 0;
    // A message box with an information icon and the buttons OK and Cancel, kept on top
    // of other windows. True when the user chose OK.
    virtual bool AskOkCancel(const std::wstring& text, const std::wstring& caption) = 0;
};

// Environment variable naming an answer script; when it is set, CreateDialogs returns a
// scripted backend (see ScriptedDialogs.h) instead of the Qt one.
inline constexpr const char* kDialogScriptVariable = "SKYVANE_UI_SCRIPT";
// Environment variable naming the file where the scripted backend records each dialog.
inline constexpr const char* kDialogRecordVariable = "SKYVANE_UI_RECORD";

// The Qt backend, or the scripted one when kDialogScriptVariable is set. The Qt backend
// creates the application object, named programName, when there is none yet.
std::unique_ptr<IDialogs> CreateDialogs(const std::string& programName);

}  // namespace tavex::platform::ui
