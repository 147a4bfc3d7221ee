/*
 * Builds one comparable text from a projector record's getters, so two records compare equal
 * exactly when their texts do.
 */
#pragma once

#include <string>

#include "common/IProjector.h"

namespace skv_fuzz {

// Every field of a projector record as one text, for comparing records.
inline std::wstring ProjectorText(const tavex::pathwick::common::IProjector& p) {
    const auto flag = [](bool on) { return on ? L"1" : L"0"; };
    const auto version = p.GetVersion();
    // Fields are joined by "|", boolean pairs run together as "1"/"0" digits, and the version ends
    // it as four dotted decimals.
    return p.GetCode() + L"|" + p.GetName() + L"|" + p.GetIPAddress() + L"|" + p.GetPort() + L"|" +
           flag(p.GetHighResolution()) + flag(p.GetSound()) + L"|" + p.GetWlanAdapterName() + L"|" +
           p.GetWlanAdapterGuidText() + L"|" + p.GetSSID() + L"|" + p.GetProjectorID() + L"|" +
           p.GetInternalUniqueID() + L"|" + flag(p.IsInfrastructure()) +
           flag(p.GetStoreProjectionHistory()) + L"|" + std::to_wstring(version.major) + L"." +
           std::to_wstring(version.minor) + L"." + std::to_wstring(version.build) + L"." +
           std::to_wstring(version.revision);
}

}  // namespace skv_fuzz
