/*
 * Maps a Windows language id to the name of Qt's translation catalogue. While a CQtTranslations
 * lives, it keeps the loaded translator installed in the application. The destructor removes the
 * translator only if one was installed and the application object still exists.
 */
#include "platform/ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tavex::platform::ui {

namespace {

// Qt's catalogue name of the seven languages besides English.
const char* QtLocaleName(std::uint16_t languageId) {
    // The low ten bits are the primary language, so every sublanguage maps alike; for example
    // 0x0407 & 0x3FF gives 0x07, which gives "de".
    switch (languageId & 0x3FF) {
        case 0x11:
            return "ja";
        case 0x07:
            return "de";
        case 0x0C:
            return "fr";
        case 0x10:
            return "it";
        case 0x0A:
            return "es";
        case 0x13:
            return "nl";
        case 0x04:
            return "zh_CN";
        default:
            return nullptr;
    }
}

}  // namespace

CQtTranslations::CQtTranslations(std::uint16_t languageId) {
    const char* name = QtLocaleName(languageId);
    // Without an application object there is nothing to install into, so nothing is loaded.
    if (name == nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    auto translator = std::make_unique<QTranslator>();
    // "qt_<name>" gathers the catalogues of Qt's modules.
    if (translator->load(QStringLiteral("qt_") + QLatin1String(name),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get())) {
        // The translator is kept only when both loading and installing succeed, so Installed()
        // reports whether Qt's texts are translated; otherwise it is destroyed at the end of the
        // scope.
        m_translator = std::move(translator);
    }
}

CQtTranslations::~CQtTranslations() {
    // If the application object is already gone, there is no translator list to remove it from, so
    // removal is skipped.
    if (m_translator && QCoreApplication::instance() != nullptr) {
        QCoreApplication::removeTranslator(m_translator.get());
    }
}

}  // namespace tavex::platform::ui
