/*
 * Maps the environment's locale to the string table language to show. LocaleNameFromEnvironment
 * picks a POSIX locale name, and LcidFromLocaleName looks it up in kLocales. UiLanguageForLocale
 * then checks the id against kSupported and folds it to the table id of its primary language.
 * ChooseUiLanguage chains the three, and anything not matched along the way ends as 1033.
 */
#include "slidepress/app/Language.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace slidepress::app {

namespace {

struct LocaleRow {
    const char* name;  // language, or language_TERRITORY
    unsigned lcid;
};

// Every supported locale, plus the bare languages (taken as their main country).
constexpr LocaleRow kLocales[] = {
    {"ja", 1041},     {"ja_JP", 1041},  {"de", 1031},     {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"fr", 1036},     {"fr_FR", 1036},
    {"fy_NL", 1122},  {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},
    {"fr_MC", 6156},  {"fr_RE", 8204},  {"fr_CD", 9228},  {"fr_SN", 10252}, {"fr_CM", 11276},
    {"fr_CI", 12300}, {"fr_ML", 13324}, {"fr_MA", 14348}, {"fr_HT", 15372}, {"it", 1040},
    {"it_IT", 1040},  {"it_CH", 2064},  {"es", 3082},     {"es_ES", 3082},  {"es_MX", 2058},
    {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},  {"es_DO", 7178},  {"es_VE", 8202},
    {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298}, {"es_CL", 13322},
    {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418}, {"es_HN", 18442},
    {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"nl", 1043},     {"nl_NL", 1043},
    {"nl_BE", 2067},  {"zh", 2052},     {"zh_CN", 2052},  {"zh_SG", 4100},
};

constexpr unsigned kSupported[] = {
    1041,  1031,  2055,  3079,  4103,  5127,  1036,  1122,  2060,  3084,  4108,  5132,  6156,
    7180,  8204,  9228,  10252, 11276, 12300, 13324, 14348, 15372, 58380, 1040,  2064,  1034,
    2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250, 11274, 12298, 13322, 14346,
    15370, 16394, 17418, 18442, 19466, 20490, 21514, 58378, 1043,  2067,  2052,  4100,
};

}  // namespace

unsigned LcidFromLocaleName(std::string_view name) {
    // Drop ".codeset" and "@modifier".
    const auto end = name.find_first_of(".@");
    if (end != std::string_view::npos) {
        name = name.substr(0, end);
    }
    for (const auto& row : kLocales) {
        // The comparison is exact and case-sensitive, so names such as "C", "POSIX" or "" match no
        // row and give 0.
        if (name == row.name) {
            return row.lcid;
        }
    }
    return 0;
}

bool IsSupportedLocale(unsigned lcid) {
    // 0 is not in kSupported, so a locale name that is not in kLocales always ends in English.
    return std::find(std::begin(kSupported), std::end(kSupported), lcid) != std::end(kSupported);
}

unsigned UiLanguageForLocale(unsigned lcid) {
    if (!IsSupportedLocale(lcid)) {
        return 1033;
    }
    // For example, 2055 is 0x807, and 0x807 & 0x3FF = 0x07, which gives 1031; es_MX's 2058 (0x80A)
    // gives 0x0A and so 3082.
    switch (lcid & 0x3FF) {  // the primary language
        case 0x11:
            return 1041;
        case 0x07:
            return 1031;
        case 0x0C:
            return 1036;
        case 0x10:
            return 1040;
        case 0x0A:
            return 3082;
        case 0x13:
            return 1043;
        case 0x04:
            return 2052;
        default:
            return 1033;
    }
}

std::string LocaleNameFromEnvironment() {
    if (const char* language = std::getenv("LANGUAGE"); language != nullptr && *language != 0) {
        std::string first(language);
        // "de_CH:en" yields "de_CH". Without a colon, find returns npos and the whole value is
        // kept. A LANGUAGE that is set but empty falls through to the variables below.
        return first.substr(0, first.find(':'));
    }
    // The first of these that is set and non-empty wins. If none is, "" is returned, which ends as
    // 1033.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != 0) {
            return value;
        }
    }
    return {};
}

unsigned ChooseUiLanguage() {
    return UiLanguageForLocale(LcidFromLocaleName(LocaleNameFromEnvironment()));
}

}  // namespace slidepress::app
