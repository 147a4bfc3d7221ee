#pragma once

#include <string>

#include "common/IPSettings.h"
#include "common/IProjector.h"
#include "common/Result.h"
#include "common/WlanConnectionInfo.h"

namespace tavex::pathwick::model {

// The file adhoc_settings.json: the PC's wireless state saved before it joins an ad hoc
// projector's network, read back to restore it.
class CWlanConnectionSettings {
public:
    CWlanConnectionSettings() = delete;

    // Writes the file unless it exists already (then true, nothing written). Code 61 when
    // it cannot be written.
    static bool SaveClientWlanSettings(const std::wstring& path,
                                       const common::IProjector* projector,
                                       const WlanConnectionInfo& connection,
                                       const IPSettings& ipSettings, common::CResult& result);
    // Reads and checks the file; code 62 when it cannot be read or a value is missing or
    // unusable. The outputs are filled only as far as the checks got.
    static bool LoadClientWlanSettings(const std::wstring& path, common::IProjector* projector,
                                       WlanConnectionInfo& connection, IPSettings& ipSettings,
                                       common::CResult& result);
    // Absolute path of the file in the work folder; empty without an application-data folder.
    static std::wstring GetAdHocSettingsFilePath();

    // True when the SSID starts like a projector's ad hoc network ("VTS0" or "VTS1").
    static bool HasProjectorSsidPrefix(const std::wstring& ssid);
};

}  // namespace tavex::pathwick::model
