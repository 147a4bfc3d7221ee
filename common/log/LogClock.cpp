/*
 * Reads the wall clock once per call and renders it in local time to the millisecond, either
 * readable or as the 17 digits used to name archive folders.
 */
#include "common/log/LogClock.h"

#include <ctime>
#include <cwchar>

namespace tavex::common {
namespace {

struct LocalNow {
    struct tm fields {};
    int millisecond = 0;
};

LocalNow Now() {
    LocalNow now;
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    // localtime_r fills this call's own struct, so concurrent calls do not overwrite each other's
    // fields.
    localtime_r(&ts.tv_sec, &now.fields);
    // Nanoseconds truncated to whole milliseconds, 0..999.
    now.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
}

}  // namespace

std::wstring LocalTimeText() {
    const LocalNow n = Now();
    wchar_t text[64];
    swprintf(text, 64, L"%04d/%02d/%02d %02d:%02d:%02d.%03d", n.fields.tm_year + 1900,
             n.fields.tm_mon + 1, n.fields.tm_mday, n.fields.tm_hour, n.fields.tm_min,
             n.fields.tm_sec, n.millisecond);
    return text;
}

std::wstring LocalTimeStamp() {
    const LocalNow n = Now();
    wchar_t text[64];
    // Fixed widths give 17 digits for years 1000..9999, so such stamps sort by time as text.
    swprintf(text, 64, L"%04d%02d%02d%02d%02d%02d%03d", n.fields.tm_year + 1900,
             n.fields.tm_mon + 1, n.fields.tm_mday, n.fields.tm_hour, n.fields.tm_min,
             n.fields.tm_sec, n.millisecond);
    return text;
}

}  // namespace tavex::common
