/*
 * Maps a face name to a list of fallback families and builds QFont objects from it; a trailing "
 * Bold" is stripped before the lookup, and MakeFont turns it into the bold flag.
 */
#include "platform/ui/UiFont.h"

namespace tavex::platform::ui {

namespace {

// Example: "Meiryo Bold" gives "Meiryo" with bold true. Bold may be null when only the base name
// is wanted.
QString BaseFace(const QString& faceName, bool* bold) {
    const QString suffix = QStringLiteral(" Bold");
    const bool isBold = faceName.endsWith(suffix);
    if (bold != nullptr) {
        *bold = isBold;
    }
    return isBold ? faceName.left(faceName.size() - suffix.size()) : faceName;
}

}  // namespace

QStringList FontFamiliesFor(const QString& faceName) {
    const QString base = BaseFace(faceName, nullptr);
    QStringList families;
    // A name that is empty or only " Bold" adds no family of its own, so the list holds just the
    // sans-serif family.
    if (!base.isEmpty()) {
        families << base;
    }
    if (base == QStringLiteral("Arial")) {
        families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");
    } else if (base == QStringLiteral("Meiryo")) {
        families << QStringLiteral("IPAPGothic") << QStringLiteral("IPAGothic")
                 << QStringLiteral("Noto Sans CJK JP");
    } else if (base == QStringLiteral("Microsoft YaHei")) {
        families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC");
    }
    families << QStringLiteral("sans-serif");
    return families;
}

QFont MakeFont(const QString& faceName, int pointSize) {
    bool bold = false;
    BaseFace(faceName, &bold);
    QFont font;
    font.setFamilies(FontFamiliesFor(faceName));
    font.setPointSize(pointSize);
    font.setBold(bold);
    return font;
}

// Here bold comes only from the argument; a " Bold" suffix only affects the family lookup.
QFont MakePixelFont(const QString& faceName, int pixelSize, bool bold) {
    QFont font;
    font.setFamilies(FontFamiliesFor(faceName));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

}  // namespace tavex::platform::ui
