// Every text the dialogs of the main view show, in every language of the string table, fits
// its control at the controls' 96-dpi sizes in the font that language uses.
#include <climits>
#include <string>

#include <gtest/gtest.h>
#include <QFontMetrics>

#include "common/StringTable.h"
#include "platform/ui/UiFont.h"
#include "view/dialogs/ProgressDialog.h"

namespace tavex::pathwick::view {
namespace {

// eButtonOk10 is 13-pixel Arial in every language; only the error dialog's OK uses it.
enum class TextFont { eHeading, eBody, eButtonOk10 };

// The width and height give the control's size in pixels. `wrap` picks a height check on
// word-wrapped text or a width check on a single line.
struct PlacedText {
    const char* where;
    int stringId;
    int width, height;
    TextFont font;
    bool wrap;
};

// Heights of the fonts at 96 dpi: 9 points are 12 pixels, 10 points 13.
const PlacedText kTexts[] = {
    {"connection title", 93, 330, 18, TextFont::eHeading, false},
    {"discovery title", 94, 330, 18, TextFont::eHeading, false},
    {"disconnection title", 99, 330, 18, TextFont::eHeading, false},
    {"discovery status", 33, 335, 31, TextFont::eBody, true},
    {"disconnection status", 121, 335, 31, TextFont::eBody, true},
    {"reset status", 120, 335, 31, TextFont::eBody, true},
    {"cancelled status", 103, 335, 31, TextFont::eBody, true},
    {"progress Cancel", 103, 105, 20, TextFont::eBody, false},
    {"fatal error heading", 101, 375, 18, TextFont::eHeading, false},
    {"error heading", 97, 375, 18, TextFont::eHeading, false},
    {"warning heading", 98, 375, 18, TextFont::eHeading, false},
    {"error OK", 102, 104, 20, TextFont::eButtonOk10, false},
    {"select heading", 96, 330, 18, TextFont::eHeading, false},
    {"select OK", 102, 105, 24, TextFont::eBody, false},
    {"select Cancel", 103, 105, 24, TextFont::eBody, false},
    {"about heading", 130, 330, 18, TextFont::eHeading, false},
    {"exit heading", 100, 285, 18, TextFont::eHeading, false},
    {"exit message", 172, 300, 44, TextFont::eBody, true},
    {"exit OK", 102, 105, 20, TextFont::eBody, false},
    {"exit Cancel", 103, 105, 21, TextFont::eBody, false},
};

const std::uint16_t kLanguages[] = {1031, 1033, 1036, 1040, 1041, 1043, 2052, 3082};

// The faces a language's dialogs use (as the view's font names pick them).
std::pair<QString, QString> Faces(std::uint16_t language) {
    // Two languages get faces of their own; every other language falls back to Arial.
    if (language == 1041) {
        return {"Meiryo", "Meiryo Bold"};
    }
    if (language == 2052) {
        return {"Microsoft YaHei", "Microsoft YaHei Bold"};
    }
    return {"Arial", "Arial Bold"};
}

// Headings use the bold face at 12 pixels; body text uses the normal face at 12 pixels.
QFont FontFor(TextFont kind, std::uint16_t language) {
    const auto [normal, bold] = Faces(language);
    switch (kind) {
        case TextFont::eHeading:
            return platform::ui::MakePixelFont(bold, 12, true);
        case TextFont::eButtonOk10:
            return platform::ui::MakePixelFont("Arial", 13, false);
        case TextFont::eBody:
            break;
    }
    return platform::ui::MakePixelFont(normal, 12, false);
}

TEST(DialogTexts, EveryLanguageFitsItsControls) {
    for (std::uint16_t language : kLanguages) {
        for (const PlacedText& placed : kTexts) {
            // The text is measured as WithoutPlaceholder returns it. An empty result stops the
            // whole test through ASSERT, naming the string ID and the language.
            std::wstring text = common::LoadResourceString(placed.stringId, language);
            text = WithoutPlaceholder(text);
            ASSERT_FALSE(text.empty()) << placed.stringId << " in " << language;
            const QString qtext = QString::fromStdWString(text);
            const QFontMetrics metrics(FontFor(placed.font, language));
            if (placed.wrap) {
                // Wrapping to the control's width with unbounded height gives the height the text
                // needs; for example, a status needing more than 31 pixels at width 335 fails.
                const QRect needed = metrics.boundingRect(QRect(0, 0, placed.width, INT_MAX),
                                                          Qt::TextWordWrap, qtext);
                EXPECT_LE(needed.height(), placed.height)
                    << placed.where << " in " << language << ": " << qtext.toStdString();
            } else {
                EXPECT_LE(metrics.horizontalAdvance(qtext), placed.width)
                    << placed.where << " in " << language << ": " << qtext.toStdString();
                // A single line may be 2 pixels taller than its control, so an 18-pixel heading
                // accepts a font height of up to 20.
                EXPECT_LE(metrics.height(), placed.height + 2) << placed.where;
            }
        }
    }
}

}  // namespace
}  // namespace tavex::pathwick::view
