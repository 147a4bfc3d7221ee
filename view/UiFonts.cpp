/*
 * Picks the dialog font pair from the UI language and the OS major version, and gives a control a
 * bold heading font whose pixel height is scaled from the screen DPI.
 */
#include "view/UiFonts.h"

#include <cstdint>

#include <QWidget>

#include "common/util/SystemUtility.h"
#include "platform/ui/Dpi.h"
#include "platform/ui/UiFont.h"

namespace tavex::pathwick::view {

UIFontNames GetUIFontNames() {
    // Filled in by GetUILanguage; when that call fails, the Arial pair is returned without looking
    // at the OS version.
    std::uint16_t language = 0;
    return tavex::common::GetUILanguage(language) ? UIFontNamesFor(language)
                                                  : UIFontNames{L"Arial", L"Arial Bold"};
}

UIFontNames UIFontNamesFor(std::uint16_t language) {
    const bool version5 = tavex::common::GetOSInformation().osVersion.majorVersion == 5;
    if (language == 1041 && !version5) {
        return {L"Meiryo", L"Meiryo Bold"};
    }
    if (language == 2052 || language == 4100) {
        if (version5) {
            return {L"", L""};
        }
        return {L"Microsoft YaHei", L"Microsoft YaHei Bold"};
    }
    return {L"Arial", L"Arial Bold"};
}

int BoldHeadingPixelHeight(int dpi) {
    // Adding 36, half of 72, rounds to the nearest pixel: 100 dpi gives 936 / 72 = 13 for an exact
    // 12.5, and 96 dpi gives 12.
    return (9 * dpi + 36) / 72;
}

void SetBoldControlFont(const UIFontNames& names, QWidget* control) {
    if (control == nullptr) {
        return;
    }
    const int dpi = platform::ui::GetScreenDpi();
    // A DPI of 0 or below falls back to 96, which gives 12 pixels.
    QFont font = platform::ui::MakePixelFont(QString::fromStdWString(names.bold),
                                             BoldHeadingPixelHeight(dpi > 0 ? dpi : 96), true);
    font.setWeight(QFont::Bold);
    font.setStyleStrategy(QFont::PreferAntialias);
    control->setFont(font);
    control->update();
}

}  // namespace tavex::pathwick::view
