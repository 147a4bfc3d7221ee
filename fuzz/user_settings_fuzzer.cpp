// The settings store's user_settings.json: what loads is stored and loads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Projector.h"
#include "common/Result.h"
#include "common/util/PathUtility.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ProjectorText.h"
#include "model/discovery/SettingsEngine.h"

namespace {

using skv_fuzz::Check;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::CScopedProjectorList;
using tavex::pathwick::model::CSettingsEngine;

bool NotAdministrator() {
    return false;
}

bool FixedVersion(tavex::common::VersionNumber& version) {
    version = {1, 0, 0, 0};
    return true;
}

}  // namespace

// Runs once before any input. The last argument of setenv makes it replace any inherited value.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings folder lies below the application-data folder.
    setenv("XDG_CONFIG_HOME", skv_fuzz::RunFolder().c_str(), 1);
    return 0;
}

// The input is written as the settings file and loaded. A failed load must leave a code. A
// successful load must give exactly one record, which is stored, loaded again and compared by its
// text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = tavex::common::MakeFilePath(
        true, L"user_settings", L".json", tavex::common::MakeSettingsFolderPath());
    // The folder may not exist before the first input, and the file is written inside it.
    std::filesystem::create_directories(file.parent_path());
    skv_fuzz::WriteBytes(file, data, size);

    tavex::pathwick::model::SettingsPlatform platform;
    platform.isAdministrator = &NotAdministrator;
    platform.getProgramVersion = &FixedVersion;
    CSettingsEngine engine(nullptr, platform);
    CScopedProjectorList loaded;
    CResult result;
    if (!engine.LoadUserSettings(loaded.get(), result)) {
        Check(!result.GetCodes().empty(), "a failed load left no code");
        return 0;
    }
    Check(loaded.get().size() == 1 && loaded.get().front() != nullptr, "not one settings record");
    const std::wstring first = skv_fuzz::ProjectorText(*loaded.get().front());

    Check(engine.StoreUserSettings(loaded.get(), result), "storing loaded settings failed");
    CScopedProjectorList reloaded;
    Check(engine.LoadUserSettings(reloaded.get(), result), "stored settings do not load");
    Check(reloaded.get().size() == 1 && skv_fuzz::ProjectorText(*reloaded.get().front()) == first,
          "settings stored and loaded again differ");
    return 0;
}
