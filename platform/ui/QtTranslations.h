#pragma once
// Qt's own texts (standard buttons, file dialogs) in the program's UI language.

#include <cstdint>
#include <memory>

class QTranslator;

namespace tavex::platform::ui {

// Installs Qt's translations for a UI language, given as a Windows language id (its primary
// language counts), while it lives; English, an unknown language or missing files install
// nothing. Made after the application object, on the UI thread.
class CQtTranslations {
public:
    explicit CQtTranslations(std::uint16_t languageId);
    ~CQtTranslations();
    CQtTranslations(const CQtTranslations&) = delete;
    CQtTranslations& operator=(const CQtTranslations&) = delete;

    bool Installed() const { return m_translator != nullptr; }

private:
    std::unique_ptr<QTranslator> m_translator;
};

}  // namespace tavex::platform::ui
