#pragma once

#include <cstdint>
#include <string>

class QWidget;

namespace tavex::pathwick::view {

// The normal and the bold face name every dialog of the view uses.
struct UIFontNames {
    std::wstring normal;
    std::wstring bold;
    bool operator==(const UIFontNames&) const = default;
};

// Chosen by UI language and Windows major version: Japanese "Meiryo", simplified Chinese
// "Microsoft YaHei" (empty names, the default face, on version 5), everything else "Arial".
UIFontNames GetUIFontNames();
// The same for a given language id.
UIFontNames UIFontNamesFor(std::uint16_t language);

// Gives a control the bold heading font: the pair's bold face, weight 700, a character
// height of 9 points at the screen's DPI.
void SetBoldControlFont(const UIFontNames& names, QWidget* control);

// The heading font's height in pixels at a DPI: 9 x dpi / 72, rounded.
int BoldHeadingPixelHeight(int dpi);

}  // namespace tavex::pathwick::view
