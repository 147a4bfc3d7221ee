// The settings store's projection_history.json: a history that loads is stored and loads back
// the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ProjectionHistorySettings.h"
#include "common/Result.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ProjectorText.h"
#include "model/discovery/ProjectionHistoryFile.h"

namespace {

using skv_fuzz::Check;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CProjectionHistoryFile;
using tavex::pathwick::model::CProjectionHistorySettings;

// Joins the settings fields with '|' and each projector's text on its own line, so two histories
// can be compared with one string equality.
std::wstring HistoryText(const CProjectionHistorySettings& history) {
    std::wstring text = history.directInput + L"|" + std::to_wstring(history.mainViewMode) + L"|" +
                        std::to_wstring(history.discoveryMode) + L"|" +
                        (history.useIPRange ? L"1" : L"0") + L"|" + history.ipRangeStart + L"|" +
                        history.ipRangeEnd;
    for (const auto* projector : history.projectors)
        text += L"\n" + skv_fuzz::ProjectorText(*projector);
    return text;
}

}  // namespace

// The input is written as the history file and loaded. A failed load must leave a code. A
// successful load may keep at most kMaxLoadedProjectors projectors, and is then stored to a second
// file, loaded back and compared by text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "projection_history.json";
    const std::filesystem::path again = skv_fuzz::RunFolder() / "projection_history_again.json";
    skv_fuzz::WriteBytes(file, data, size);

    CProjectionHistorySettings history;
    CResult result;
    if (!CProjectionHistoryFile::LoadProjectionHistorySettings(file.wstring(), history, result)) {
        Check(!result.GetCodes().empty(), "a failed load left no code");
        return 0;
    }
    Check(history.projectors.size() <= CProjectionHistoryFile::kMaxLoadedProjectors,
          "more projectors than the history keeps");
    // A history marked notLoaded skips the store and reload round trip.
    if (history.notLoaded)
        return 0;
    Check(CProjectionHistoryFile::StoreProjectionHistorySettings(again.wstring(), history, result),
          "storing a loaded history failed");
    CProjectionHistorySettings reloaded;
    Check(CProjectionHistoryFile::LoadProjectionHistorySettings(again.wstring(), reloaded, result),
          "a stored history does not load");
    Check(HistoryText(reloaded) == HistoryText(history), "a history stored and loaded differs");
    return 0;
}
