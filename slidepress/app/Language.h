#pragma once
// The UI language of Slidepress: the locale's language when it is one of the supported
// locales, English otherwise.

#include <string>
#include <string_view>

namespace slidepress::app {

// The Windows locale id of a POSIX locale name such as "de_CH.UTF-8@euro"; 0 when unknown.
unsigned LcidFromLocaleName(std::string_view name);
// True for the locales whose language Slidepress shows.
bool IsSupportedLocale(unsigned lcid);
// The string table language for a locale: one of the eight tables, 1033 when unsupported.
unsigned UiLanguageForLocale(unsigned lcid);
// The messages locale of the environment: the first of LANGUAGE (its first entry), LC_ALL,
// LC_MESSAGES and LANG that is set.
std::string LocaleNameFromEnvironment();
// UiLanguageForLocale of the environment's locale.
unsigned ChooseUiLanguage();

}  // namespace slidepress::app
