#pragma once

#include <cstdint>
#include <string>

#include "common/IProjector.h"
#include "common/ProjectionHistorySettings.h"
#include "common/Result.h"
#include "common/util/SimpleData.h"

namespace tavex::pathwick::model {

// The file projection_history.json: writes a CProjectionHistorySettings record and reads
// it back, checking every value.
class CProjectionHistoryFile {
public:
    CProjectionHistoryFile() = delete;

    // At most this many projectors are read back.
    static constexpr int kMaxLoadedProjectors = 4;

    // Rewrites the file from the record. A text that the reader would refuse is written
    // empty, so one odd value never costs the whole history. Code 79 when it cannot be saved.
    static bool StoreProjectionHistorySettings(const std::wstring& path,
                                               const CProjectionHistorySettings& history,
                                               common::CResult& result);
    // No file: true, the record untouched. A file that cannot be parsed: code 78, false, the
    // file kept. A value that breaks its rule: code 78, false, the record cleared and the
    // file deleted. Otherwise the record holds the file's values and counts as loaded.
    static bool LoadProjectionHistorySettings(const std::wstring& path,
                                              CProjectionHistorySettings& history,
                                              common::CResult& result);
    static void Clear(CProjectionHistorySettings& history) { history.Clear(); }
    // Absolute path of the file in the settings folder; empty without an application-data
    // folder.
    static std::wstring GetProjectionHistoryFilePath();

    // The text must end with a digit; its leading decimal number is taken.
    static bool ConvertStringToNumber(const std::wstring& text, std::int32_t& number);
    static bool ConvertNumberToString(std::int32_t number, std::wstring& text);

private:
    using Data = tavex::common::ISimpleData;

    static bool LoadDirectInput(Data& data, CProjectionHistorySettings& history,
                                common::CResult& result);
    static bool LoadUIWindowMode(Data& data, CProjectionHistorySettings& history,
                                 common::CResult& result);
    static bool LoadUIDiscoveryMode(Data& data, CProjectionHistorySettings& history,
                                    common::CResult& result);
    static bool LoadUseIPRangeFlag(Data& data, CProjectionHistorySettings& history,
                                   common::CResult& result);
    static bool LoadIPRangeStart(Data& data, CProjectionHistorySettings& history,
                                 common::CResult& result);
    static bool LoadIPRangeEnd(Data& data, CProjectionHistorySettings& history,
                               common::CResult& result);
    // Reads entry `index` (from 1). False on a broken value; `present` is false when the
    // entry's name, code and IP address are all empty (the list ends there).
    static bool LoadProjector(Data& data, int index, common::IProjector* projector, bool& present,
                              common::CResult& result);
    static bool LoadProjectorInfo(Data& data, int index, common::IProjector* projector,
                                  bool& present, common::CResult& result);
    static bool LoadProjectorPort(Data& data, int index, common::IProjector* projector,
                                  common::CResult& result);
    static bool LoadProjectorSSID(Data& data, int index, common::IProjector* projector,
                                  common::CResult& result);
    static bool LoadProjectorInternalUniqueID(Data& data, int index, common::IProjector* projector,
                                              common::CResult& result);
    static bool LoadProjectorIsInfraPJFlag(Data& data, int index, common::IProjector* projector,
                                           common::CResult& result);
};

}  // namespace tavex::pathwick::model
