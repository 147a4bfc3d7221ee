// The tests expect the English string table: fix the UI language before any test reads it.
#include <cstdlib>

namespace {

const bool kEnglishEnvironment = [] {
    ::unsetenv("LANGUAGE");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "en_US.UTF-8", 1);
    return true;
}();

}  // namespace
