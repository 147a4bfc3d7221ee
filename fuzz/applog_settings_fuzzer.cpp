// The debug log's settings file: every value read stays in its range, and a file that cannot
// be read is replaced by one holding the defaults, which reads back as those defaults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/log/DebugLogSettings.h"
#include "fuzz/FuzzSupport.h"

namespace {

using skv_fuzz::Check;
using tavex::common::CDebugLogSettings;

const std::wstring kDefaultFolder = L"log";

bool Same(const CDebugLogSettings& a, const CDebugLogSettings& b) {
    return a.level == b.level && a.output == b.output && a.logFolder == b.logFolder &&
           a.folderIsRelative == b.folderIsRelative && a.fileNamePart == b.fileNamePart &&
           a.size == b.size && a.folderSize == b.folderSize && a.compress == b.compress &&
           a.encrypt == b.encrypt && a.keyText == b.keyText;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Relative log folders lie below the application-data folder.
    setenv("XDG_CONFIG_HOME", skv_fuzz::RunFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "applog_settings.json";
    skv_fuzz::WriteBytes(file, data, size);
    const std::string written(reinterpret_cast<const char*>(data), size);

    CDebugLogSettings settings(kDefaultFolder);
    settings.Load(file.wstring());
    Check(settings.level >= 0 && settings.level <= 5, "log_level out of range");
    Check(settings.output >= 0 && settings.output <= 3, "log_output out of range");
    Check(settings.size >= 0 && settings.size <= 255, "log_size out of range");
    Check(settings.folderSize >= 0 && settings.folderSize <= 255, "log_folder_size out of range");
    settings.LogFilePath();

    const bool replaced = skv_fuzz::ReadBytes(file) != written;
    CDebugLogSettings again(kDefaultFolder);
    again.Load(file.wstring());
    Check(Same(settings, again), "the file read twice gives different settings");
    if (replaced)
        Check(Same(again, CDebugLogSettings(kDefaultFolder)), "a replaced file holds no defaults");
    return 0;
}
