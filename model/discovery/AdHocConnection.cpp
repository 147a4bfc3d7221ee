// Joining a projector's ad hoc network: the profile documents, connect, the wait for the
// connection and the adapter's link-local address.
#include <cstdio>

#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"
#include "model/discovery/WirelessLANManager.h"

namespace tavex::pathwick::model {

using tavex::common::AnsiToWide;
using tavex::common::CSynchronizerLock;
using enum tavex::common::LogLevel;
using tavex::common::ReplaceAll;
using tavex::common::WideToAnsi;
namespace wlan = platform::wlan;

namespace {

constexpr int kNetworkLookups = 8;
constexpr std::chrono::milliseconds kLookupPause{4000};
constexpr int kStateReads = 32;
constexpr std::chrono::milliseconds kStatePause{1000};
constexpr std::chrono::milliseconds kSettlePause{5000};
constexpr std::size_t kMacAddressLength = 6;

// Braced placeholders are filled in with ReplaceAll. The head is always followed by exactly one of
// the two tails.
constexpr wchar_t kProfileHead[] =
    L"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>"
    L"<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">"
    L"    <name>{FILE_NAME_STRING}</name>"
    L"    <SSIDConfig>"
    L"        <SSID>"
    L"            <name>{SSID_STRING}</name>"
    L"        </SSID>"
    L"        <nonBroadcast>false</nonBroadcast>"
    L"    </SSIDConfig>"
    L"    <connectionType>IBSS</connectionType>"
    L"    <connectionMode>manual</connectionMode>"
    L"    <MSM>"
    L"        <security>"
    L"            <authEncryption>"
    L"                <authentication>{AUTH_TYPE}</authentication>";

constexpr wchar_t kOpenTail[] =
    L"                <encryption>none</encryption>"
    L"            </authEncryption>"
    L"        </security>"
    L"    </MSM>"
    L"</WLANProfile>";

// Adds the key material and key index placeholders, which the open tail lacks.
constexpr wchar_t kWepTail[] =
    L"                <encryption>WEP</encryption>"
    L"            </authEncryption>"
    L"            <sharedKey>"
    L"                <keyType>networkKey</keyType>"
    L"                <protected>false</protected>"
    L"                <keyMaterial>{KEY_STRING}</keyMaterial>"
    L"            </sharedKey>"
    L"            <keyIndex>{KEY_INDEX_STRING}</keyIndex>"
    L"        </security>"
    L"    </MSM>"
    L"</WLANProfile>";

// Text as XML character data in a US-ASCII document: markup characters and everything outside
// printable ASCII become references, so a received SSID can only ever be a name.
std::wstring EscapeProfileText(const std::wstring& text) {
    // For example, L"a<b" becomes "a&lt;b" and a tab becomes "&#x9;".
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            default:
                // Control characters and everything above '~', including all non-ASCII, become hex
                // references. Sixteen wide characters hold the longest one, "&#xFFFFFFFF;", plus
                // its terminator.
                if (c < 0x20 || c > 0x7E) {
                    wchar_t reference[16];
                    std::swprintf(reference, 16, L"&#x%X;", static_cast<unsigned>(c));
                    out += reference;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Sets authentication to "open" and puts the escaped SSID in both the profile name and the SSID
// name. The WEP profile passes through here as well.
void FillSsid(std::wstring& profile, const std::wstring& ssid) {
    const std::wstring escaped = EscapeProfileText(ssid);
    ReplaceAll(profile, L"{AUTH_TYPE}", L"open");
    ReplaceAll(profile, L"{FILE_NAME_STRING}", escaped);
    ReplaceAll(profile, L"{SSID_STRING}", escaped);
}

// A null pointer means the caller gave no cancel flag.
bool IsCanceled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load();
}

}  // namespace

std::wstring CWirelessLANManager::MakeOpenProfileXml(const std::wstring& ssid) {
    std::wstring profile = std::wstring(kProfileHead) + kOpenTail;
    FillSsid(profile, ssid);
    return profile;
}

// The network key comes from m_platform.networkKey, is widened and escaped, and uses index 0. The
// key placeholders are filled before the SSID fields.
std::wstring CWirelessLANManager::MakeWepProfileXml(const std::wstring& ssid) const {
    std::wstring profile = std::wstring(kProfileHead) + kWepTail;
    ReplaceAll(profile, L"{KEY_STRING}", EscapeProfileText(AnsiToWide(m_platform.networkKey)));
    ReplaceAll(profile, L"{KEY_INDEX_STRING}", L"0");
    FillSsid(profile, ssid);
    return profile;
}

// Under the lock, an SSID starting with "VTS0" gets the WEP profile and any other SSID gets the
// open one. After the profile is set, up to 8 lookups run 4 s apart. Each lookup connects to the
// first independent network whose SSID matches exactly; otherwise it rescans and waits.
bool CWirelessLANManager::ConnectWirelessLAN(GUID interfaceGuid, std::wstring ssid, CResult& result,
                                             const std::atomic<bool>* cancel) {
    CSynchronizerLock lock(&m_synchronizer);
    const std::string guid = WideToAnsi(common::GuidToText(interfaceGuid));
    const std::wstring profile =
        ssid.rfind(L"VTS0", 0) == 0 ? MakeWepProfileXml(ssid) : MakeOpenProfileXml(ssid);
    wlan::ErrorCode code = Handle().SetProfile(guid, WideToAnsi(profile), true);
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanSetProfile() is failed. ret=%d\n", static_cast<int>(code));
        // The result gets code 40 when the profile call reports no match, and 39 for any other
        // failure.
        AddCallFailure(result, code == wlan::kErrorNoMatch ? 40 : 39, code);
        return false;
    }
    const std::string profileName = WideToAnsi(ProfileName(ssid));
    for (int lookup = 0; lookup < kNetworkLookups; ++lookup) {
        std::vector<wlan::AvailableNetwork> networks;
        code = Handle().GetAvailableNetworkList(guid, networks);
        if (code != wlan::kSuccess) {
            SKV_LOG(kLogError, L"WlanGetAvailableNetworkList() is failed. ret=%d\n",
                    static_cast<int>(code));
            AddCallFailure(result, 41, code);
            return false;
        }
        bool connected = false;
        for (const wlan::AvailableNetwork& network : networks) {
            if (network.bssType != wlan::BssType::kIndependent || SsidText(network.ssid) != ssid) {
                continue;
            }
            code = Handle().Connect(guid, profileName, network.ssid, network.bssType);
            if (code != wlan::kSuccess) {
                SKV_LOG(kLogError, L"WlanConnect() is failed. ret=%d\n", static_cast<int>(code));
                AddCallFailure(result, 37, code);
                return false;
            }
            connected = true;
            break;
        }
        // Cancel is checked after the connect attempt, so a canceled call returns false even when
        // the connect was just issued.
        if (IsCanceled(cancel)) {
            SKV_LOG(kLogDebug, L"ConnectWirelessLAN() is canceled.\n");
            return false;
        }
        if (connected) {
            return true;
        }
        SKV_LOG(kLogDebug, L"%s is not found. We will retry again.\n", ssid.c_str());
        // A failed rescan ends the attempt with false.
        if (!StartAdHocProjectorsScan(interfaceGuid, result)) {
            return false;
        }
        Sleep(kLookupPause);
    }
    // After all lookups find no matching network, the result gets code 43.
    SKV_LOG(kLogError, L"%s is not found.\n", ssid.c_str());
    result.Add(43, nullptr);
    return false;
}

// Polls the interface state up to 32 times, 1 s apart. A connected state returns true, after a 5 s
// settle pause unless m_bNT5 is set. A failed query or a missing state adds code 36.
bool CWirelessLANManager::WaitForConnectWirelessLAN(GUID interfaceGuid, CResult& result,
                                                    const std::atomic<bool>* cancel) {
    CSynchronizerLock lock(&m_synchronizer);
    const std::string guid = WideToAnsi(common::GuidToText(interfaceGuid));
    for (int read = 1; read <= kStateReads; ++read) {
        std::optional<wlan::InterfaceState> state;
        const wlan::ErrorCode code = Handle().QueryInterfaceState(guid, state);
        if (code != wlan::kSuccess) {
            SKV_LOG(kLogError, L"WlanQueryInterface() is failed. GetLastError()=%d\n",
                    static_cast<int>(code));
            AddCallFailure(result, 36, code);
            return false;
        }
        if (!state) {
            SKV_LOG(kLogError,
                    L"WlanQueryInterface() is failed. opCode == wlan_opcode_value_type_invalid "
                    L"GetLastError()=%d\n",
                    0);
            result.Add(36, nullptr);
            return false;
        }
        if (*state == wlan::InterfaceState::kConnected) {
            if (!m_bNT5) {
                Sleep(kSettlePause);
            }
            return true;
        }
        // The timeout check comes before the cancel check, so on the last read the result gets
        // code 42 even when cancel is set.
        if (read == kStateReads) {
            SKV_LOG(kLogError, L"WlanQueryInterface() is failed. Timeout occurred.\n");
            result.Add(42, nullptr);
            return false;
        }
        if (IsCanceled(cancel)) {
            SKV_LOG(kLogDebug, L"WaitForConnectWirelessLAN() is canceled.\n");
            return false;
        }
        Sleep(kStatePause);
    }
    return false;
}

bool CWirelessLANManager::SetAdHocIPSettings(std::wstring adapterGuid, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    IPSettings settings;
    settings.subnetMask = L"255.255.0.0";
    settings.dhcpEnabled = 0;
    if (!GetAdHocIPAddress(result, adapterGuid, settings.ipAddress)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    return SetClientIPSettings(adapterGuid, settings, result);
}

bool CWirelessLANManager::GetAdHocIPAddress(CResult& result, const std::wstring& adapterGuid,
                                            std::wstring& address) {
    unsigned char mac[kMacAddressLength] = {};
    if (!GetDeviceMacAddress(result, adapterGuid, mac, sizeof mac)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    wchar_t text[32];
    // For example, a MAC address ending 0x1A 0x2B gives 169.254.26.43.
    std::swprintf(text, 32, L"169.254.%d.%d", mac[4], mac[5]);
    address = text;
    return true;
}

bool CWirelessLANManager::GetDeviceMacAddress(CResult& result, const std::wstring& adapterGuid,
                                              unsigned char* buffer, std::size_t size) {
    // The buffer must hold the 6 MAC bytes; otherwise the result gets code 1.
    if (buffer == nullptr || size < kMacAddressLength) {
        SKV_LOG(kLogError, L"Mac address size not correct.(dwSize=%d)", static_cast<int>(size));
        result.Add(1, nullptr);
        return false;
    }
    std::vector<platform::netcfg::AdapterInfo> adapters;
    // A missing network configuration or a failed adapter listing adds code 45.
    if (!m_platform.netConfig || !m_platform.netConfig->ListAdapters(adapters)) {
        SKV_LOG(kLogError, L"GetAdaptersInfo() is failed.\n");
        result.Add(45, nullptr);
        return false;
    }
    const std::string guid = WideToAnsi(adapterGuid);
    for (const auto& adapter : adapters) {
        if (adapter.guidText == guid) {
            std::copy_n(adapter.mac.begin(), kMacAddressLength, buffer);
            return true;
        }
    }
    // When no adapter has this GUID, the function returns false and adds no code to the result.
    return false;
}

}  // namespace tavex::pathwick::model
