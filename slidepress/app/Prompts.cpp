/*
 * Implements the Qt message box and the file choosers behind the prompt interfaces, plus the test
 * record. Show first appends a tab-separated line from MessageRecordLine when
 * kMessageRecordVariable names a file, then runs a modal box. The choosers open Qt's non-native
 * dialogs at a folder derived from the field's current value and return the first chosen path, or
 * nullopt when cancelled.
 */
#include "slidepress/app/Prompts.h"

#include <cstdlib>
#include <fstream>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "slidepress/app/Strings.h"

namespace slidepress::app {

namespace {

// Works on the UTF-8 bytes. Bytes of multibyte characters never equal these ASCII codes, so they
// pass through unchanged, while line breaks and tabs are escaped so each message stays on one
// tab-separated record line.
std::string Escaped(const std::wstring& text) {
    std::string out;
    for (char c : QString::fromStdWString(text).toStdString()) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QString StartFolder(const std::wstring& current) {
    const QFileInfo info(QString::fromStdWString(current));
    // A folder starts in itself. For "/home/u/a.pptx", when that is no folder but /home/u exists,
    // the dialog starts in "/home/u". An empty value or a missing parent gives an empty string.
    if (!current.empty() && info.isDir()) {
        return info.absoluteFilePath();
    }
    if (!current.empty() && info.absoluteDir().exists()) {
        return info.absolutePath();
    }
    return {};
}

}  // namespace

std::string MessageRecordLine(const std::wstring& text, MessageIcon icon,
                              const std::wstring& caption) {
    // Every icon other than eError is recorded as "information".
    return std::string(icon == MessageIcon::eError ? "error" : "information") + "\t" +
           Escaped(text) + "\t" + Escaped(caption);
}

void CQtMessageBoxes::Show(QWidget* parent, const std::wstring& text, MessageIcon icon,
                           const std::wstring& caption) {
    if (const char* record = std::getenv(kMessageRecordVariable); record != nullptr && *record) {
        // The temporary stream closes at the end of the statement, so the line is written before
        // the modal box blocks. A file that cannot be opened leaves the stream failed and writes
        // nothing.
        std::ofstream(record, std::ios::app | std::ios::binary)
            << MessageRecordLine(text, icon, caption) << '\n';
    }
    QMessageBox box(icon == MessageIcon::eError ? QMessageBox::Critical : QMessageBox::Information,
                    QString::fromStdWString(caption), QString::fromStdWString(text),
                    QMessageBox::Ok, parent);
    // Plain text, so a message that looks like rich text is shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QStringLiteral("message"));
    box.exec();
}

std::optional<std::wstring> CQtFileChoosers::ChooseSourceFile(QWidget* parent,
                                                              const std::wstring& current) {
    QFileDialog dialog(parent, QString(), StartFolder(current),
                       QStringLiteral("PowerPoint File(*.ppt;*.pptx) (*.ppt *.pptx)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // Only an existing file can be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setObjectName(QStringLiteral("source-chooser"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first().toStdWString();
}

std::optional<std::wstring> CQtFileChoosers::ChooseFolder(QWidget* parent,
                                                          const std::wstring& current) {
    QFileDialog dialog(parent, QString(), StartFolder(current));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setObjectName(QStringLiteral("folder-chooser"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first().toStdWString();
}

}  // namespace slidepress::app
