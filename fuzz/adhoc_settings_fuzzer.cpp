// The settings store's adhoc_settings.json (the wireless connection saved before an ad hoc
// projection): what loads is saved and loads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ProjectorImpl.h"
#include "common/Result.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ProjectorText.h"
#include "model/discovery/WlanConnectionSettings.h"

namespace {

using skv_fuzz::Check;
using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CWlanConnectionSettings;
using tavex::pathwick::model::IPSettings;
using tavex::pathwick::model::WlanConnectionInfo;

// The three outputs of one load, kept together so a load and its reload can be compared through
// Text.
struct Saved {
    CProjectorImpl projector;
    WlanConnectionInfo connection;
    IPSettings ip;

    bool Load(const std::filesystem::path& file, CResult& result) {
        return CWlanConnectionSettings::LoadClientWlanSettings(file.wstring(), &projector,
                                                               connection, ip, result);
    }
    std::wstring Text() const {
        std::wstring text = skv_fuzz::ProjectorText(projector) + L"|" + connection.profileName +
                            L"|" + std::to_wstring(connection.bssType) + L"|" +
                            std::to_wstring(connection.ssid.uSSIDLength) + L"|";
        // Every byte of the SSID array is appended, not only the first uSSIDLength, so bytes past
        // the length also take part in the comparison.
        for (const std::uint8_t byte : connection.ssid.ucSSID)
            text += static_cast<wchar_t>(byte);
        return text + L"|" + ip.ipAddress + L"|" + ip.subnetMask + L"|" + ip.defaultGateway + L"|" +
               std::to_wstring(ip.dhcpEnabled) + L"|" + ip.dhcpServer;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = skv_fuzz::RunFolder() / "adhoc_settings.json";
    const std::filesystem::path again = skv_fuzz::RunFolder() / "adhoc_settings_again.json";
    // Each input overwrites the same file in the run folder.
    skv_fuzz::WriteBytes(file, data, size);
    // Removing the copy first means the second load can only read what this input's save wrote.
    std::filesystem::remove(again);

    Saved first;
    CResult result;
    if (!first.Load(file, result)) {
        // A rejected file must say why through at least one result code.
        Check(!result.GetCodes().empty(), "a failed load left no code");
        return 0;
    }
    // A loaded length may not exceed the SSID array it describes.
    Check(first.connection.ssid.uSSIDLength <= first.connection.ssid.ucSSID.size(),
          "an SSID length beyond its bytes");
    // The loaded values go back out unchanged, and reloading them must give the same Text.
    Check(CWlanConnectionSettings::SaveClientWlanSettings(again.wstring(), &first.projector,
                                                          first.connection, first.ip, result),
          "saving loaded settings failed");
    Saved second;
    Check(second.Load(again, result), "saved settings do not load");
    Check(second.Text() == first.Text(), "settings saved and loaded again differ");
    return 0;
}
