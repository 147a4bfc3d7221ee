#pragma once

#include <optional>
#include <string>

#include <QString>

#include "platform/ui/DialogBase.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UiApplication.h"

class QFileDialog;

namespace tavex::platform::ui {

// A folder chooser with a prompt text above it.
class CFolderChooserDialog : public CDialogBase {
public:
    enum ControlId { kPrompt = 1, kChooser = 2 };

    CFolderChooserDialog(const QString& prompt, const QString& startFolder);
    // Runs the dialog; the chosen folder, or nullopt when cancelled.
    std::optional<QString> Choose();

private:
    QString m_chosen;
};

// The Qt Widgets backend of IDialogs.
class CQtDialogs : public IDialogs {
public:
    explicit CQtDialogs(const std::string& programName = "skyvane") : m_application(programName) {}

    std::optional<std::wstring> ChooseFolder(const std::wstring& prompt,
                                             const std::wstring& startFolder) override;
    bool AskOkCancel(const std::wstring& text, const std::wstring& caption) override;

private:
    CUiApplication m_application;
};

}  // namespace tavex::platform::ui
