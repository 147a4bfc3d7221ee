#pragma once
// The message boxes and file choosers Slidepress asks the user with. Dialogs reach them
// through these interfaces so that a test can answer them.

#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace slidepress::app {

enum class MessageIcon { eInformation, eError };

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // A modal message with an OK button.
    virtual void Show(QWidget* parent, const std::wstring& text, MessageIcon icon,
                      const std::wstring& caption) = 0;
};

class IFileChoosers {
public:
    virtual ~IFileChoosers() = default;
    // A presentation to open; nullopt when cancelled.
    virtual std::optional<std::wstring> ChooseSourceFile(QWidget* parent,
                                                         const std::wstring& current) = 0;
    // A folder; nullopt when cancelled.
    virtual std::optional<std::wstring> ChooseFolder(QWidget* parent,
                                                     const std::wstring& current) = 0;
};

// Environment variable naming a file to which every message shown is appended as a line
// "information|error <TAB> text <TAB> caption" (line breaks as "\n"), for tests.
inline constexpr const char* kMessageRecordVariable = "SLIDEPRESS_MESSAGE_RECORD";

// Qt message boxes.
class CQtMessageBoxes : public IMessageBoxes {
public:
    void Show(QWidget* parent, const std::wstring& text, MessageIcon icon,
              const std::wstring& caption) override;
};

// Qt's own (not the desktop's) file dialogs, so they look and behave the same everywhere.
class CQtFileChoosers : public IFileChoosers {
public:
    std::optional<std::wstring> ChooseSourceFile(QWidget* parent,
                                                 const std::wstring& current) override;
    std::optional<std::wstring> ChooseFolder(QWidget* parent, const std::wstring& current) override;
};

// The record line of one message.
std::string MessageRecordLine(const std::wstring& text, MessageIcon icon,
                              const std::wstring& caption);

}  // namespace slidepress::app
