/*
 * Provides the Qt Widgets dialogs and the factory that chooses between them and scripted answers.
 * CFolderChooserDialog embeds a non-native QFileDialog under a plain-text label, keeps the folder
 * from fileSelected, and ends its own modal run when the chooser finishes. CreateDialogs reads the
 * script environment variable. When it is unset or empty, the result is CQtDialogs. Otherwise the
 * named file is parsed into answers for CScriptedDialogs, with an optional record file.
 */
#include "platform/ui/QtDialogs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/ui/ScriptedDialogs.h"

namespace tavex::platform::ui {

CFolderChooserDialog::CFolderChooserDialog(const QString& prompt, const QString& startFolder) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(prompt, this);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    SetControl(kPrompt, label);

    auto* chooser = new QFileDialog(this);
    chooser->setWindowFlags(Qt::Widget);  // embedded, not a window of its own
    chooser->setOption(QFileDialog::DontUseNativeDialog, true);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setFileMode(QFileDialog::Directory);
    // A start folder that does not exist falls back to the user's home folder.
    chooser->setDirectory(QDir(startFolder).exists() ? startFolder : QDir::homePath());
    layout->addWidget(chooser);
    chooser->setVisible(true);  // a dialog starts hidden, also as a child widget
    SetControl(kChooser, chooser);

    connect(chooser, &QFileDialog::fileSelected, this,
            [this](const QString& folder) { m_chosen = folder; });
    // The chooser's own result, accepted or rejected, ends the outer dialog with that same result.
    connect(chooser, &QFileDialog::finished, this, [this](int result) { done(result); });
}

std::optional<QString> CFolderChooserDialog::Choose() {
    // Cleared first so a folder from an earlier run is never returned; an accepted run with no
    // folder selected also gives nullopt.
    m_chosen.clear();
    if (RunModal() != QDialog::Accepted || m_chosen.isEmpty()) {
        return std::nullopt;
    }
    return m_chosen;
}

std::optional<std::wstring> CQtDialogs::ChooseFolder(const std::wstring& prompt,
                                                     const std::wstring& startFolder) {
    CFolderChooserDialog dialog(QString::fromStdWString(prompt),
                                QString::fromStdWString(startFolder));
    const auto folder = dialog.Choose();
    if (!folder) {
        return std::nullopt;
    }
    // Converted to the platform's separators, for example backslashes on Windows.
    return QDir::toNativeSeparators(*folder).toStdWString();
}

bool CQtDialogs::AskOkCancel(const std::wstring& text, const std::wstring& caption) {
    QMessageBox box(QMessageBox::Information, QString::fromStdWString(caption),
                    QString::fromStdWString(text), QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // The box has no owner window; the stay-on-top flag keeps it above other windows. Any way of
    // closing other than Ok returns false.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box.exec() == QMessageBox::Ok;
}

std::unique_ptr<IDialogs> CreateDialogs(const std::string& programName) {
    // The variable holds the path of a script file; a set, non-empty value switches every dialog
    // to scripted answers.
    const char* script = std::getenv(kDialogScriptVariable);
    if (script == nullptr || script[0] == '\0') {
        return std::make_unique<CQtDialogs>(programName);
    }
    // A file that cannot be opened reads as empty text, which parses to an empty answer list.
    std::ifstream in(script, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // An unreadable or unknown script answers nothing: every dialog is cancelled.
    auto answers = CScriptedDialogs::ParseScript(text).value_or(std::vector<ScriptedAnswer>{});
    const char* record = std::getenv(kDialogRecordVariable);
    // With the record variable unset, the path is empty and no record file is written.
    return std::make_unique<CScriptedDialogs>(std::move(answers), record != nullptr ? record : "");
}

}  // namespace tavex::platform::ui
