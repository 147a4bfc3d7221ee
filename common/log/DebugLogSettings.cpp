/*
 * Reads the debug log's settings from a key-value file, or creates that file from the current
 * field values when it is missing, and builds the log file's path. Each key overrides its field
 * only when present and non-empty. Numbers go through a range check, so out-of-range text falls
 * back instead of being used.
 */
#include "common/log/DebugLogSettings.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/SimpleData.h"
#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

// The C library's decimal reading: text that is not a number reads as 0.
long long DecimalValue(const std::string& text) {
    // errno is cleared first so that ERANGE can only come from this call. An overflowing value
    // reads as -1, which any range starting at 0 rejects; leading digits count, so "12abc" reads
    // as 12.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : value;
}

// Accepts low..high inclusive; the callers' bounds of 0..5, 0..3 and 0..255 keep the cast to 32
// bits exact.
std::optional<std::int32_t> InRange(const std::string& text, long long low, long long high) {
    const long long value = DecimalValue(text);
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

CDebugLogSettings::CDebugLogSettings(std::wstring defaultLogFolder)
    : logFolder(std::move(defaultLogFolder)) {}

void CDebugLogSettings::Load(const std::wstring& settingsPath) {
    CSimpleDataImpl data(settingsPath);
    unreadableFile = false;
    // A failed load with no file on disk writes the current field values out as the nine keys, so
    // the next run reads them back.
    if (!data.Load()) {
        if (FileExists(settingsPath)) {
            // The user's file, perhaps mistyped: never replaced by the defaults.
            unreadableFile = true;
            return;
        }
        data.SetValue("log_level", std::to_string(level));
        data.SetValue("log_output", std::to_string(output));
        data.SetValue("log_path", WideToAnsi(logFolder));
        data.SetValue("log_path_relative", folderIsRelative ? "true" : "false");
        data.SetValue("log_filename", WideToAnsi(fileNamePart));
        data.SetValue("log_size", std::to_string(size));
        data.SetValue("log_folder_size", std::to_string(folderSize));
        data.SetValue("log_compress", compress ? "true" : "false");
        data.SetValue("log_encrypt", encrypt ? "true" : "false");
        data.Save();
        return;
    }
    std::string value = data.GetValue("log_level");
    // An out-of-range level or output keeps the value already held.
    if (!value.empty())
        level = InRange(value, 0, 5).value_or(level);
    value = data.GetValue("log_output");
    if (!value.empty())
        output = InRange(value, 0, 3).value_or(output);
    value = data.GetValue("log_path");
    if (!value.empty())
        logFolder = AnsiToWide(value);
    value = data.GetValue("log_path_relative");
    // Only the exact text "true" turns a flag on; any other non-empty text turns it off.
    if (!value.empty())
        folderIsRelative = value == "true";
    value = data.GetValue("log_filename");
    if (!value.empty())
        fileNamePart = AnsiToWide(value);
    value = data.GetValue("log_size");
    // An out-of-range size falls back to 10 rather than to the current value; the folder size
    // below does the same.
    if (!value.empty())
        size = InRange(value, 0, 255).value_or(10);
    value = data.GetValue("log_folder_size");
    if (!value.empty())
        folderSize = InRange(value, 0, 255).value_or(10);
    value = data.GetValue("log_compress");
    if (!value.empty())
        compress = value == "true";
    value = data.GetValue("log_encrypt");
    if (!value.empty())
        encrypt = value == "true";
    value = data.GetValue("log_key");
    if (!value.empty())
        keyText = AnsiToWide(value);
}

std::wstring CDebugLogSettings::LogFilePath() const {
    // With part "svc" the stem is "app_svc", giving app_svc.log.
    std::wstring stem = L"app";
    if (!fileNamePart.empty())
        stem += L"_" + fileNamePart;
    return MakeFilePath(folderIsRelative, stem, L".log", logFolder);
}

}  // namespace tavex::common
