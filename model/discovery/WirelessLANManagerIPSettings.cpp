// The IPv4 settings of the wireless adapter: read, applied and read back.
#include "common/log/AppLog.h"
#include "common/util/TextUtility.h"
#include "model/discovery/WirelessLANManager.h"

namespace tavex::pathwick::model {

using tavex::common::AnsiToWide;
using tavex::common::CSynchronizerLock;
using enum tavex::common::LogLevel;
using tavex::common::WideToAnsi;
namespace netcfg = platform::netcfg;

namespace {

constexpr std::chrono::milliseconds kVerifyPause{250};

std::wstring AddressOrEmpty(const std::string& address) {
    return address == "0.0.0.0" ? std::wstring() : AnsiToWide(address);
}

// The adapter's GUID text must match exactly, and the first match wins. The pointer points into
// `adapters`, so it is valid only while that vector lives.
const netcfg::AdapterInfo* FindAdapter(const std::vector<netcfg::AdapterInfo>& adapters,
                                       const std::wstring& adapterGuid) {
    const std::string guid = WideToAnsi(adapterGuid);
    for (const auto& adapter : adapters) {
        if (adapter.guidText == guid) {
            return &adapter;
        }
    }
    return nullptr;
}

// For a DHCP request, only the DHCP flag is compared. For a fixed request, the three addresses are
// compared and the actual DHCP flag and DHCP server are ignored.
bool SameSettings(const IPSettings& requested, const IPSettings& actual) {
    if (requested.dhcpEnabled != 0) {
        return actual.dhcpEnabled != 0;
    }
    return actual.ipAddress == requested.ipAddress && actual.subnetMask == requested.subnetMask &&
           actual.defaultGateway == requested.defaultGateway;
}

}  // namespace

bool CWirelessLANManager::GetClientIPSettings(std::wstring adapterGuid, IPSettings& ipSettings,
                                              CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // Cleared first, so an adapter that is not found leaves all fields empty and DHCP off.
    ipSettings = IPSettings{};
    std::vector<netcfg::AdapterInfo> adapters;
    if (!m_platform.netConfig || !m_platform.netConfig->ListAdapters(adapters)) {
        SKV_LOG(kLogError, L"GetAdaptersInfo() is failed.\n");
        // Code 45 is added both when no network configuration exists and when listing fails.
        result.Add(45, nullptr);
        return false;
    }
    const netcfg::AdapterInfo* adapter = FindAdapter(adapters, adapterGuid);
    if (adapter != nullptr) {
        ipSettings.ipAddress = AddressOrEmpty(adapter->ipAddress);
        ipSettings.subnetMask = AddressOrEmpty(adapter->subnetMask);
        ipSettings.defaultGateway = AddressOrEmpty(adapter->gateway);
        ipSettings.dhcpEnabled = adapter->dhcpEnabled ? 1 : 0;
        ipSettings.dhcpServer = adapter->dhcpEnabled ? AddressOrEmpty(adapter->dhcpServer) : L"";
    }
    // A fixed adapter that reports neither an address nor a mask falls back to its configured
    // addresses. An adapter that is not found also lands here and returns false without adding a
    // result code.
    if (ipSettings.dhcpEnabled == 0 && ipSettings.ipAddress.empty() &&
        ipSettings.subnetMask.empty()) {
        return adapter != nullptr && GetRegistryIPSettings(adapter->name, ipSettings);
    }
    return true;
}

// Called only after GetClientIPSettings has checked `netConfig`; it dereferences it unchecked.
// More than one configured address, mask or gateway makes the result false, with `ipSettings` left
// as it was.
bool CWirelessLANManager::GetRegistryIPSettings(const std::string& adapterName,
                                                IPSettings& ipSettings) {
    netcfg::ConfiguredAddresses configured;
    if (!m_platform.netConfig->ReadConfiguredAddresses(adapterName, configured)) {
        return false;
    }
    // One address per value at most.
    if (configured.ipAddresses.size() > 1 || configured.subnetMasks.size() > 1 ||
        configured.gateways.size() > 1) {
        return false;
    }
    auto first = [](const std::vector<std::string>& values) {
        return values.empty() ? std::wstring() : AnsiToWide(values.front());
    };
    ipSettings.ipAddress = first(configured.ipAddresses);
    ipSettings.subnetMask = first(configured.subnetMasks);
    ipSettings.defaultGateway = first(configured.gateways);
    return true;
}

std::string CWirelessLANManager::MakeNetshCommand(const std::string& quotedName,
                                                  const IPSettings& ipSettings) const {
    std::string command =
        m_bNT5 ? "netsh interface ip set address " : "netsh interface ipv4 set address ";
    command += quotedName + " ";
    if (ipSettings.dhcpEnabled != 0) {
        return command + "source=dhcp";
    }
    command += "static " + WideToAnsi(ipSettings.ipAddress) + " " +
               WideToAnsi(ipSettings.subnetMask) + " " + WideToAnsi(ipSettings.defaultGateway);
    if (m_bNT5) {
        command += ipSettings.defaultGateway.empty() ? " none" : " 0";
    }
    return command;
}

bool CWirelessLANManager::SetClientIPSettings(std::wstring adapterGuid,
                                              const IPSettings& ipSettings, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    std::vector<netcfg::AdapterInfo> adapters;
    const netcfg::AdapterInfo* adapter = nullptr;
    if (m_platform.netConfig && m_platform.netConfig->ListAdapters(adapters)) {
        adapter = FindAdapter(adapters, adapterGuid);
    }
    // A failed listing and an unknown GUID both give code 49.
    if (adapter == nullptr) {
        SKV_LOG(kLogError, L"RegOpenKeyExA() is failed.\n");
        result.Add(49, nullptr);
        return false;
    }
    const std::string quotedName = "\"" + adapter->name + "\"";
    if (!ExecuteNetshCommand(adapter->name, quotedName, ipSettings, result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // A change counts as done only once a read-back shows it.
    return VerifyNetshResult(adapterGuid, ipSettings, result);
}

bool CWirelessLANManager::ExecuteNetshCommand(const std::string& adapterName,
                                              const std::string& quotedName,
                                              const IPSettings& ipSettings, CResult& result) {
    SKV_LOG(kLogDebug, L"%S\n", MakeNetshCommand(quotedName, ipSettings).c_str());
    netcfg::AddressChange change;
    change.dhcp = ipSettings.dhcpEnabled != 0;
    // Addresses are left empty for DHCP, so only the flag is applied.
    if (!change.dhcp) {
        change.ipAddress = WideToAnsi(ipSettings.ipAddress);
        change.subnetMask = WideToAnsi(ipSettings.subnetMask);
        change.gateway = WideToAnsi(ipSettings.defaultGateway);
    }
    switch (m_platform.netConfig->Apply(adapterName, change, m_platform.commandTimeLimit)) {
        case netcfg::ApplyStatus::kApplied:
            return true;
        case netcfg::ApplyStatus::kTimedOut:
            SKV_LOG(kLogError, L"WaitForSingleObject() is timeouted.\n");
            result.Add(66, nullptr);
            return false;
        case netcfg::ApplyStatus::kInvalid:
        case netcfg::ApplyStatus::kNotStarted:
            // These two, and any status outside the enum, fall through to code 51.
            break;
    }
    SKV_LOG(kLogError, L"CreateProcessA() is failed.\n");
    result.Add(51, nullptr);
    return false;
}

bool CWirelessLANManager::VerifyNetshResult(const std::wstring& adapterGuid,
                                            const IPSettings& requested, CResult& result) {
    // The network service applies a change a moment after the command ends: read it back
    // until it shows or the time is up.
    const auto reads = 1 + m_platform.verifyTime / kVerifyPause;
    CResult lastRead;
    for (auto read = 1; read <= reads; ++read) {
        // Cleared on each read, so only the failures of the last read are appended to `result`.
        lastRead.Clear();
        IPSettings actual;
        if (GetClientIPSettings(adapterGuid, actual, lastRead) && SameSettings(requested, actual)) {
            return true;
        }
        if (read < reads) {
            Sleep(kVerifyPause);
        }
    }
    result.Append(lastRead);
    SKV_LOG(kLogError, L"The IP settings read back differ from the requested ones.\n");
    result.Add(67, nullptr);
    return false;
}

}  // namespace tavex::pathwick::model
