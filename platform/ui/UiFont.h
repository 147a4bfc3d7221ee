#pragma once

#include <QFont>
#include <QStringList>

namespace tavex::platform::ui {

// The installed families that stand in for a face name the program asks for ("Arial",
// "Meiryo", "Microsoft YaHei", each also with " Bold"), the asked name first, then what
// fontconfig offers for it, then the generic sans-serif family.
QStringList FontFamiliesFor(const QString& faceName);
// A font of that face at a size in points; a face name ending in " Bold" gives bold.
QFont MakeFont(const QString& faceName, int pointSize);
// The same at a size in pixels (the character height).
QFont MakePixelFont(const QString& faceName, int pixelSize, bool bold);

}  // namespace tavex::platform::ui
