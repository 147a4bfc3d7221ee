/*
 * Gives CProjectionHistorySettings value semantics over its owned projector list. Copying builds
 * new records from the source's records, and destruction or Clear deletes the records it holds.
 */
#include "common/ProjectionHistorySettings.h"

#include "common/Projector.h"

namespace tavex::pathwick::model {

using common::CProjector;

CProjectionHistorySettings::CProjectionHistorySettings(const CProjectionHistorySettings& other)
    : directInput(other.directInput),
      mainViewMode(other.mainViewMode),
      discoveryMode(other.discoveryMode),
      useIPRange(other.useIPRange),
      ipRangeStart(other.ipRangeStart),
      ipRangeEnd(other.ipRangeEnd),
      notLoaded(other.notLoaded) {
    // The new object's list starts empty, so appending deep copies is enough here.
    CProjector::AppendProjectorList(projectors, other.projectors);
}

CProjectionHistorySettings& CProjectionHistorySettings::operator=(
    const CProjectionHistorySettings& other) {
    // Without this check, CopyProjectorList would delete the list's records before copying from
    // them.
    if (this == &other)
        return *this;
    CProjector::CopyProjectorList(projectors, other.projectors);
    directInput = other.directInput;
    mainViewMode = other.mainViewMode;
    discoveryMode = other.discoveryMode;
    useIPRange = other.useIPRange;
    ipRangeStart = other.ipRangeStart;
    ipRangeEnd = other.ipRangeEnd;
    notLoaded = other.notLoaded;
    return *this;
}

CProjectionHistorySettings::~CProjectionHistorySettings() {
    CProjector::ClearProjectorList(projectors);
}

void CProjectionHistorySettings::Clear() {
    CProjector::ClearProjectorList(projectors);
    directInput.clear();
    mainViewMode = 0;
    discoveryMode = 0;
    useIPRange = false;
    ipRangeStart.clear();
    ipRangeEnd.clear();
    notLoaded = true;
}

}  // namespace tavex::pathwick::model
