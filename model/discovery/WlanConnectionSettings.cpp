/*
 * Saves the PC's wireless state to a key/value file before it joins a projector's ad hoc network,
 * and reads it back with checks so it can be restored. Saving happens once: an existing file is
 * left alone, so the state from before the first join is kept. Loading checks four groups in a
 * fixed order (adapter, previous connection, addresses, projector profile to delete), and each
 * group fills its outputs before the next is checked. The first group that fails ends the load
 * with code 62. Every value is stored as ANSI text, and the SSID as its bytes up to the first
 * zero.
 */
#include "model/discovery/WlanConnectionSettings.h"

#include <algorithm>
#include <charconv>

#include "common/Guid.h"
#include "common/Validators.h"
#include "common/log/AppLog.h"
#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/SimpleData.h"
#include "common/util/TextUtility.h"

namespace tavex::pathwick::model {
namespace {

using tavex::common::AnsiToWide;
using tavex::common::CSimpleDataImpl;
using tavex::common::kLogError;
using tavex::common::WideToAnsi;

// Key names shared by Save and Load; a file written with other spellings fails to load.
constexpr char kKeyAdapterGUID[] = "wlan_adapter_guid";
constexpr char kKeyAdapterName[] = "wlan_adapter_name";
constexpr char kKeyProfileName[] = "profile_name";
constexpr char kKeyDot11Ssid[] = "dot11_ssid";
constexpr char kKeyDot11BssType[] = "dot11_bss_type";
constexpr char kKeyIpAddress[] = "ip_address";
constexpr char kKeySubnetMask[] = "subnet_mask";
constexpr char kKeyGateway[] = "gateway";
constexpr char kKeyEnabledDHCP[] = "enabled_dhcp";
constexpr char kKeyProfileNameToDelete[] = "profile_to_delete";

// Result codes: 61 when the file cannot be written, 62 when it cannot be read or checked.
constexpr int kCodeSaveFailed = 61;
constexpr int kCodeLoadFailed = 62;

// The 802.11 SSID limit; Load rejects a longer saved SSID.
constexpr std::size_t kMaxSsidBytes = 32;

// The SSID's bytes up to the first zero byte.
std::string SsidToText(const DOT11_SSID& ssid) {
    // The length is capped at the array size, so an oversized uSSIDLength cannot read past it.
    // Example: length 6 holding "VTS0", 0, "x" gives "VTS0".
    const std::size_t length = std::min<std::size_t>(ssid.uSSIDLength, ssid.ucSSID.size());
    const auto* begin = ssid.ucSSID.data();
    const auto* end = std::find(begin, begin + length, std::uint8_t{0});
    return std::string(begin, end);
}

// An empty text, or a dotted IPv4 address.
bool IsEmptyOrIPv4(const std::string& text) {
    // Empty passes here because the callers decide separately whether a value is required.
    return text.empty() || common::IsValidIPv4Address(AnsiToWide(text));
}

// The decimal number of the text when it is 1, 2 or 3; 0 for anything else.
std::int32_t BssTypeFromText(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // The whole text must parse. "2" gives 2, while "2x", "4", "-1" and "" all give 0.
    return error == std::errc() && last == end && value >= 1 && value <= 3 ? value : 0;
}

// Adds only code 62 and logs nothing; each caller logs its own cause.
bool Fail(common::CResult& result) {
    result.Add(kCodeLoadFailed, nullptr);
    return false;
}

}  // namespace

bool CWlanConnectionSettings::HasProjectorSsidPrefix(const std::wstring& ssid) {
    // Case-sensitive, so "vts0..." is not a projector network.
    return ssid.starts_with(L"VTS0") || ssid.starts_with(L"VTS1");
}

std::wstring CWlanConnectionSettings::GetAdHocSettingsFilePath() {
    return tavex::common::MakeFilePath(true, L"adhoc_settings", L".json",
                                       tavex::common::MakeWorkFolderPath());
}

bool CWlanConnectionSettings::SaveClientWlanSettings(const std::wstring& path,
                                                     const common::IProjector* projector,
                                                     const WlanConnectionInfo& connection,
                                                     const IPSettings& ipSettings,
                                                     common::CResult& result) {
    // The first saved state counts until the file is deleted.
    if (tavex::common::FileExists(path))
        return true;

    // All values are set in memory and written by the single Save below.
    CSimpleDataImpl data(path);
    // A null projector stores an empty adapter GUID, name and profile to delete. Load rejects such
    // a file at its first check.
    data.SetValue(kKeyAdapterGUID,
                  projector != nullptr ? WideToAnsi(projector->GetWlanAdapterGuidText()) : "");
    data.SetValue(kKeyAdapterName,
                  projector != nullptr ? WideToAnsi(projector->GetWlanAdapterName()) : "");
    data.SetValue(kKeyProfileName, WideToAnsi(connection.profileName));
    data.SetValue(kKeyDot11Ssid, SsidToText(connection.ssid));
    // Stored as a decimal; Load keeps only 1 to 3 and turns anything else into 0.
    data.SetValue(kKeyDot11BssType, std::to_string(connection.bssType));
    data.SetValue(kKeyIpAddress, WideToAnsi(ipSettings.ipAddress));
    data.SetValue(kKeySubnetMask, WideToAnsi(ipSettings.subnetMask));
    data.SetValue(kKeyGateway, WideToAnsi(ipSettings.defaultGateway));
    // Load treats every text but "true" as DHCP off.
    data.SetValue(kKeyEnabledDHCP, ipSettings.dhcpEnabled != 0 ? "true" : "false");
    data.SetValue(kKeyProfileNameToDelete,
                  projector != nullptr ? WideToAnsi(projector->GetSSID()) : "");
    if (!data.Save()) {
        SKV_LOG(kLogError, L"ISimpleData->Save() is failed.\n");
        result.Add(kCodeSaveFailed, nullptr);
        return false;
    }
    return true;
}

bool CWlanConnectionSettings::LoadClientWlanSettings(const std::wstring& path,
                                                     common::IProjector* projector,
                                                     WlanConnectionInfo& connection,
                                                     IPSettings& ipSettings,
                                                     common::CResult& result) {
    CSimpleDataImpl data(path);
    // A missing or unreadable file fails here with code 62.
    if (!data.Load()) {
        SKV_LOG(kLogError, L"ISimpleData->Load() is failed.\n");
        return Fail(result);
    }

    // The adapter: both texts, and a GUID that parses (the restore addresses the adapter by it).
    const std::string adapterGuid = data.GetValue(kKeyAdapterGUID);
    const std::string adapterName = data.GetValue(kKeyAdapterName);
    // Parsed only to validate the text; the projector receives the text, not the parsed GUID.
    common::GUID guid;
    if (adapterGuid.empty() || adapterName.empty() ||
        !common::GuidFromText(AnsiToWide(adapterGuid), guid)) {
        SKV_LOG(kLogError,
                L"ISimpleData->GetValue(kKeyAdapterGUID/kKeyAdapterName) is failed. "
                L"adapterGUID=%s adapterName=%s\n",
                AnsiToWide(adapterGuid).c_str(), AnsiToWide(adapterName).c_str());
        return Fail(result);
    }
    // Set before the later checks run, so a load that fails afterwards still leaves the adapter
    // written into the projector.
    if (projector != nullptr) {
        projector->SetWlanAdapterGuidText(AnsiToWide(adapterGuid));
        projector->SetWlanAdapterName(AnsiToWide(adapterName));
    }

    // The connection the PC had; none when the profile name is empty.
    const std::string profileName = data.GetValue(kKeyProfileName);
    const std::string ssid = data.GetValue(kKeyDot11Ssid);
    const std::string bssType = data.GetValue(kKeyDot11BssType);
    // With an empty profile name, `connection` keeps whatever the caller passed in.
    if (!profileName.empty()) {
        if (ssid.empty() || ssid.size() > kMaxSsidBytes || bssType.empty()) {
            SKV_LOG(kLogError,
                    L"ISimpleData->GetValue(kKeyProfileName/kKeyDot11Ssid/kKeyDot11BssType) is "
                    L"failed. profileName=%s ssid=%s bssType=%s\n",
                    AnsiToWide(profileName).c_str(), AnsiToWide(ssid).c_str(),
                    AnsiToWide(bssType).c_str());
            return Fail(result);
        }
        connection.profileName = AnsiToWide(profileName);
        // Zeroed first so bytes past the length are 0. The 32-byte check above bounds the copy.
        connection.ssid = DOT11_SSID{};
        connection.ssid.uSSIDLength = static_cast<std::uint32_t>(ssid.size());
        std::copy(ssid.begin(), ssid.end(), connection.ssid.ucSSID.begin());
        // An unparsable BSS type is not rejected; it becomes 0.
        connection.bssType = BssTypeFromText(bssType);
    }

    // The adapter's addresses: required unless DHCP gives them; every one given must be IPv4.
    const std::string ipAddress = data.GetValue(kKeyIpAddress);
    const std::string subnetMask = data.GetValue(kKeySubnetMask);
    const std::string gateway = data.GetValue(kKeyGateway);
    const std::string enabledDhcp = data.GetValue(kKeyEnabledDHCP);
    const bool dhcp = enabledDhcp == "true";
    // A fixed setting needs its address and mask; none of the three is an adapter that had no
    // address, restored by clearing it.
    const bool noAddress = ipAddress.empty() && subnetMask.empty() && gateway.empty();
    const bool fixedIncomplete = (ipAddress.empty() || subnetMask.empty()) && !noAddress;
    if ((!dhcp && fixedIncomplete) || !IsEmptyOrIPv4(ipAddress) || !IsEmptyOrIPv4(subnetMask) ||
        !IsEmptyOrIPv4(gateway)) {
        SKV_LOG(kLogError,
                L"ISimpleData->GetValue(kKeyIpAddress/kKeySubnetMask/kKeyGateway/kKeyEnabledDHCP/"
                L"kKeyDHCPIpAddress) is failed. ipAddress=%s subnetMask=%s gateway=%s "
                L"enabledDhcp=%s dhcpIpAddress=%s\n",
                AnsiToWide(ipAddress).c_str(), AnsiToWide(subnetMask).c_str(),
                AnsiToWide(gateway).c_str(), AnsiToWide(enabledDhcp).c_str(), L"");
        return Fail(result);
    }
    // Only non-empty values overwrite, so empty ones keep the caller's fields.
    if (!ipAddress.empty())
        ipSettings.ipAddress = AnsiToWide(ipAddress);
    if (!subnetMask.empty())
        ipSettings.subnetMask = AnsiToWide(subnetMask);
    if (!gateway.empty())
        ipSettings.defaultGateway = AnsiToWide(gateway);
    // The DHCP flag changes only when the key has a value.
    if (!enabledDhcp.empty())
        ipSettings.dhcpEnabled = dhcp ? 1 : 0;

    // The projector profile the restore deletes: only ever one of a projector's networks.
    const std::string profileToDelete = data.GetValue(kKeyProfileNameToDelete);
    // Guards the delete step so the restore can only remove a profile named like a projector
    // network.
    if (profileToDelete.empty() || !HasProjectorSsidPrefix(AnsiToWide(profileToDelete))) {
        SKV_LOG(kLogError,
                L"ISimpleData->GetValue(kKeyProfileNameToDelete) is failed. profile=%s\n",
                AnsiToWide(profileToDelete).c_str());
        return Fail(result);
    }
    if (projector != nullptr)
        projector->SetSSID(AnsiToWide(profileToDelete));
    return true;
}

}  // namespace tavex::pathwick::model
