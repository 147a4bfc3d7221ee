#pragma once

#include <cstdint>
#include <string>

#include "common/IProjector.h"

namespace tavex::pathwick::model {

// What the main view last showed and the projectors of the last projection, carried between
// the view, the controller and the settings store.
class CProjectionHistorySettings {
public:
    CProjectionHistorySettings() = default;
    CProjectionHistorySettings(const CProjectionHistorySettings& other);
    CProjectionHistorySettings& operator=(const CProjectionHistorySettings& other);
    ~CProjectionHistorySettings();

    // Empties every text, sets both modes to 0 and the range flag to false, deletes every
    // projector and marks the record as not loaded.
    void Clear();

    common::ProjectorList projectors;  // owned, in the order last projected to
    std::wstring directInput;
    std::int32_t mainViewMode = 0;
    std::int32_t discoveryMode = 0;
    bool useIPRange = false;
    std::wstring ipRangeStart;
    std::wstring ipRangeEnd;
    bool notLoaded = true;
};

}  // namespace tavex::pathwick::model
