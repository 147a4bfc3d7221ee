// The wireless LAN manager: service and client handle, adapters, the ad hoc projector list
// and the PC's current connection.
#include "model/discovery/WirelessLANManager.h"

#include <thread>

#include "common/Projector.h"
#include "common/log/AppLog.h"
#include "common/util/SystemUtility.h"
#include "common/util/TextUtility.h"
#include "model/discovery/ProjectorText.h"
#include "platform/netcfg/LinuxNetConfig.h"
#include "platform/wlan/NmWlanClient.h"

namespace tavex::pathwick::model {

using common::CProjector;
using tavex::common::AnsiToWide;
using tavex::common::CSynchronizerLock;
using enum tavex::common::LogLevel;
using tavex::common::WideToAnsi;
namespace wlan = platform::wlan;

namespace {

// This is the most status polls made after a start request. With each wait capped at 10000 ms, the
// worst case is about 100 × 10 s, or 1000 s.
constexpr int kServiceQueries = 100;
// A service may ask for any wait between two status queries; never more than this.
constexpr std::chrono::milliseconds kMaxServiceWaitHint{10000};
// ClosedHandle returns this for every call, and DeleteWLANHandle returns it when no handle exists.
constexpr wlan::ErrorCode kErrorInvalidHandle = 6;

// Fails every call: stands in while no client handle is open.
class ClosedHandle : public wlan::IWlanHandle {
public:
    // Every method fails with the same code, so callers that go through Handle() log and report a
    // missing handle as they would a failed call, with no null checks.
    wlan::ErrorCode Close() override { return kErrorInvalidHandle; }
    wlan::ErrorCode EnumInterfaces(std::vector<wlan::InterfaceInfo>&) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode Scan(const std::string&) override { return kErrorInvalidHandle; }
    wlan::ErrorCode GetAvailableNetworkList(const std::string&,
                                            std::vector<wlan::AvailableNetwork>&) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode QueryCurrentConnection(const std::string&,
                                           wlan::ConnectionAttributes&) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode QueryInterfaceState(const std::string&,
                                        std::optional<wlan::InterfaceState>&) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode SetProfile(const std::string&, const std::string&, bool) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode DeleteProfile(const std::string&, const std::string&) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode Connect(const std::string&, const std::string&,
                            const std::vector<std::uint8_t>&, wlan::BssType) override {
        return kErrorInvalidHandle;
    }
    wlan::ErrorCode Disconnect(const std::string&) override { return kErrorInvalidHandle; }
};

std::string GuidText(const GUID& guid) {
    return WideToAnsi(common::GuidToText(guid));
}

// Characters [first, first + count) of the text, as far as they exist.
std::wstring Field(const std::wstring& text, std::size_t first, std::size_t count) {
    // substr clamps the count to the text's end. A start at or past the end gives an empty text
    // instead of throwing, so Field(L"VTS0ab", 16, 16) is empty.
    return first >= text.size() ? std::wstring() : text.substr(first, count);
}

}  // namespace

// Bytes are read up to the first zero or at most 32, the largest SSID length. For example, {'A',
// 'B', 0, 'C'} gives L"AB".
std::wstring SsidText(const std::vector<std::uint8_t>& ssid) {
    std::string bytes;
    for (std::uint8_t b : ssid) {
        if (b == 0 || bytes.size() == 32) {
            break;
        }
        bytes.push_back(static_cast<char>(b));
    }
    return AnsiToWide(bytes);
}

WirelessLANPlatform MakeLinuxWirelessLANPlatform() {
    // No sleeper is set here, so Sleep falls back to a real std::this_thread::sleep_for.
    WirelessLANPlatform platform;
    platform.wlan = std::make_shared<wlan::NmWlanClient>();
    platform.service = std::make_shared<wlan::NmServiceControl>();
    platform.netConfig = std::make_shared<platform::netcfg::LinuxNetConfig>(
        platform::process::DefaultProcessRunner(),
        std::make_shared<platform::netcfg::NmDeviceQuery>());
    return platform;
}

CWirelessLANManager::CWirelessLANManager() : CWirelessLANManager(MakeLinuxWirelessLANPlatform()) {}

CWirelessLANManager::CWirelessLANManager(WirelessLANPlatform platform)
    : m_platform(std::move(platform)) {}

CWirelessLANManager::~CWirelessLANManager() = default;

wlan::IWlanHandle& CWirelessLANManager::Handle() {
    // One shared instance is enough because ClosedHandle holds no state.
    static ClosedHandle closed;
    return m_hWLANHandle ? *m_hWLANHandle : closed;
}

void CWirelessLANManager::Sleep(std::chrono::milliseconds time) {
    // A sleeper supplied in the platform replaces the real wait, so the service polling loop can
    // run without real delays.
    if (m_platform.sleeper) {
        m_platform.sleeper(time);
    } else {
        std::this_thread::sleep_for(time);
    }
}

std::string CWirelessLANManager::ServiceName() const {
    return m_bNT5 ? "WZCSVC" : "Wlansvc";
}

int CWirelessLANManager::ServiceFailureCode() const {
    return m_bNT5 ? 9 : 10;
}

void CWirelessLANManager::AddCallFailure(CResult& result, int code, wlan::ErrorCode platformCode) {
    // A timed-out request is reported with the service failure code rather than the code of the
    // call that timed out.
    if (platformCode == wlan::kErrorServiceRequestTimeout) {
        SKV_LOG(kLogError, L"The wireless service does not answer.\n");
        result.Add(ServiceFailureCode(), nullptr);
        return;
    }
    result.Add(code, nullptr);
}

std::wstring CWirelessLANManager::ProfileName(const std::wstring& ssid) const {
    // The "-adhoc" suffix matches the profile name that GetClientWlanConnectionInfo builds for an
    // independent network in the same mode.
    return m_bNT5 ? ssid + L"-adhoc" : ssid;
}

bool CWirelessLANManager::Open(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // m_bNT5 is set only here, and ServiceName, ServiceFailureCode and ProfileName read it, so
    // Open must come before the other calls.
    m_bNT5 = tavex::common::GetOSInformation().osVersion.majorVersion == 5;
    if (!IsWlanServiceRunning() && !StartWirelessZeroConfigurationService(result)) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    if (m_hWLANHandle) {
        // A failed close of the old handle adds code 34 to `result`, but Open goes on. It can
        // therefore return true with that code present.
        DeleteWLANHandle(result);
    }
    return CreateWLANHandle(result);
}

bool CWirelessLANManager::Close(CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (m_hWLANHandle) {
        DeleteWLANHandle(result);
    }
    // Close always returns true. A failed close shows up only as a code in `result`.
    return true;
}

bool CWirelessLANManager::IsWlanServiceRunning() {
    wlan::ServiceStatus status;
    // No service object, or a failed query, counts as not running, which sends Open to
    // StartWirelessZeroConfigurationService to report the failure.
    if (!m_platform.service || m_platform.service->QueryStatus(ServiceName(), status) != 0) {
        return false;
    }
    // Pending states count as running, so Open makes no second start request while one is under
    // way.
    return status.state == wlan::ServiceState::kRunning ||
           status.state == wlan::ServiceState::kStartPending ||
           status.state == wlan::ServiceState::kContinuePending;
}

bool CWirelessLANManager::StartWirelessZeroConfigurationService(CResult& result) {
    const int failureCode = ServiceFailureCode();
    if (!m_platform.service) {
        SKV_LOG(kLogError, L"OpenSCManager() failed. ret=%d\n", 0);
        result.Add(failureCode, nullptr);
        return false;
    }
    const std::string name = ServiceName();
    wlan::ServiceStatus status;
    wlan::ErrorCode code = m_platform.service->QueryStatus(name, status);
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"QueryServiceStatus() failed. ret=%d status.dwCurrentState\n",
                static_cast<int>(code));
        result.Add(failureCode, nullptr);
        return false;
    }
    code = m_platform.service->Start(name);
    // A service that is not running only gets a warning here. It still fails the test below and
    // adds the failure code.
    if (code == wlan::kErrorServiceNotStarted) {
        SKV_LOG(kLogWarning,
                L"NetworkManager is not running. It is not started here: it manages every "
                L"network interface, wired ones too.\n");
    }
    // A service that is already running counts as started, and the loop below then confirms its
    // state.
    if (code != wlan::kSuccess && code != wlan::kErrorServiceAlreadyRunning) {
        SKV_LOG(kLogError, L"StartService() failed. ret=%d\n", static_cast<int>(code));
        result.Add(failureCode, nullptr);
        return false;
    }
    for (int query = 0; query < kServiceQueries; ++query) {
        code = m_platform.service->QueryStatus(name, status);
        if (code != wlan::kSuccess) {
            SKV_LOG(kLogError, L"QueryServiceStatus() failed. ret=%d status.dwCurrentState\n",
                    static_cast<int>(code));
            result.Add(failureCode, nullptr);
            return false;
        }
        if (status.state == wlan::ServiceState::kRunning) {
            return true;
        }
        // Each wait follows the service's hint, capped at 10 s, so a hint of 30000 ms waits 10000
        // ms. A hint of 0 polls again at once.
        Sleep(std::min(std::chrono::milliseconds(status.waitHintMs), kMaxServiceWaitHint));
    }
    SKV_LOG(kLogError, L"StartWirelessZeroConfigurationService() failed.\n");
    // Code 6 marks a service that is still not running after kServiceQueries polls.
    result.Add(6, nullptr);
    return false;
}

bool CWirelessLANManager::CreateWLANHandle(CResult& result) {
    std::unique_ptr<wlan::IWlanHandle> handle;
    const wlan::ErrorCode code =
        m_platform.wlan ? m_platform.wlan->OpenHandle(handle) : wlan::kErrorServiceNotActive;
    if (code != wlan::kSuccess || !handle) {
        SKV_LOG(kLogError, L"WlanOpenHandle() failed. ret=%d, Handle=%d GetLastError()=%d\n",
                static_cast<int>(code), 0, static_cast<int>(code));
        result.Add(33, nullptr);
        return false;
    }
    // The handle is stored only on success, so after a failure m_hWLANHandle stays as it was.
    m_hWLANHandle = std::move(handle);
    return true;
}

bool CWirelessLANManager::DeleteWLANHandle(CResult& result) {
    // The handle is moved out first, so m_hWLANHandle is null afterwards even when Close fails.
    // The old handle is destroyed when this scope ends.
    std::unique_ptr<wlan::IWlanHandle> handle = std::move(m_hWLANHandle);
    const wlan::ErrorCode code = handle ? handle->Close() : kErrorInvalidHandle;
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanCloseHandle() failed. ret=%d, GetLastError()=%d\n",
                static_cast<int>(code), static_cast<int>(code));
        result.Add(34, nullptr);
        return false;
    }
    return true;
}

bool CWirelessLANManager::GetWLANAdapterList(CResult& result, ProjectorList& adapters) {
    CSynchronizerLock lock(&m_synchronizer);
    std::vector<wlan::InterfaceInfo> interfaces;
    // Without an open handle, ClosedHandle's error reaches AddCallFailure and adds code 35.
    const wlan::ErrorCode code = Handle().EnumInterfaces(interfaces);
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanEnumInterfaces() is failed. ret=%d\n", static_cast<int>(code));
        AddCallFailure(result, 35, code);
        return false;
    }
    if (interfaces.empty()) {
        SKV_LOG(kLogTrace, L"No wireless interface.\n");
        // An empty adapter list counts as a failure with code 75. This lets GetSelectedWLANAdapter
        // take front() safely.
        result.Add(75, nullptr);
        return false;
    }
    // The records are appended without clearing `adapters`, and the caller owns each new one.
    for (const wlan::InterfaceInfo& info : interfaces) {
        IProjector* adapter = CProjector::CreateProjector();
        adapter->SetWlanAdapterName(AnsiToWide(info.description));
        adapter->SetWlanAdapterGuidText(AnsiToWide(info.guidText));
        adapters.push_back(adapter);
    }
    return true;
}

bool CWirelessLANManager::GetSelectedWLANAdapter(CResult& result, const IProjector* settings,
                                                 IProjector* selected) {
    CSynchronizerLock lock(&m_synchronizer);
    if (selected == nullptr) {
        SKV_LOG(kLogFatal, L"selected == NULL\n");
        result.Add(3, nullptr);
        return false;
    }
    common::CScopedProjectorList adapters;
    // GetWLANAdapterList takes the lock again while it is held here, so this path needs
    // m_synchronizer to allow re-entry by the same thread.
    if (!GetWLANAdapterList(result, adapters.get())) {
        SKV_LOG(kLogTrace, L"\n");
        return false;
    }
    // With no settings the stored GUID text is empty, so only an adapter with an empty GUID text
    // would match. Otherwise the first adapter is chosen.
    const std::wstring stored = settings != nullptr ? settings->GetWlanAdapterGuidText() : L"";
    for (const IProjector* adapter : adapters.get()) {
        if (adapter->GetWlanAdapterGuidText() == stored) {
            selected->SetWlanAdapterGuidText(stored);
            selected->SetWlanAdapterName(adapter->GetWlanAdapterName());
            return true;
        }
    }
    // The list cannot be empty here because GetWLANAdapterList returned false for that case.
    const IProjector* first = adapters.get().front();
    selected->SetWlanAdapterGuidText(first->GetWlanAdapterGuidText());
    selected->SetWlanAdapterName(first->GetWlanAdapterName());
    return true;
}

bool CWirelessLANManager::StartAdHocProjectorsScan(GUID interfaceGuid, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    // This only asks for a scan. The networks it finds are read later by FindAdHocProjectors.
    const wlan::ErrorCode code = Handle().Scan(GuidText(interfaceGuid));
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanScan() is failed. ret = %d\n", static_cast<int>(code));
        AddCallFailure(result, 44, code);
        return false;
    }
    return true;
}

IProjector* CWirelessLANManager::MakeAdHocProjector(const std::wstring& ssid) {
    // A shorter SSID gives a shorter prefix, which fails both comparisons and is skipped.
    const std::wstring prefix = ssid.substr(0, 4);
    if (prefix != L"VTS0" && prefix != L"VTS1") {
        return nullptr;
    }
    IProjector* record = CProjector::CreateProjector();
    record->SetProjectorID(prefix);
    // The SSID itself stays exact; what the windows show of it is cleaned.
    if (prefix == L"VTS0") {
        // In a VTS0 SSID the name occupies characters 16 to 31 and there is no code.
        record->SetName(ProjectorDisplayText(Field(ssid, 16, 16), kMaxProjectorNameChars));
    } else {
        // In a VTS1 SSID the code is characters 4 to 7 and the name starts at 8, so "VTS1ABCDhall"
        // gives code "ABCD" and name "hall".
        record->SetCode(ProjectorDisplayText(Field(ssid, 4, 4), kMaxProjectorCodeChars));
        record->SetName(ProjectorDisplayText(Field(ssid, 8, 16), kMaxProjectorNameChars));
    }
    // Every ad hoc record gets the same fixed link-local address. The SSID, not the address, tells
    // records apart.
    record->SetIPAddress(L"169.254.0.1");
    record->SetSSID(ssid);
    record->SetInternalUniqueID(ssid);
    return record;
}

bool CWirelessLANManager::FindAdHocProjectors(ProjectorList& projectors, CResult& result,
                                              GUID interfaceGuid) {
    CSynchronizerLock lock(&m_synchronizer);
    // The handle is checked directly rather than through Handle(), so a missing handle gives code
    // 3 instead of a call failure.
    if (!m_hWLANHandle) {
        SKV_LOG(kLogFatal, L"m_hWLANHandle == NULL Invalid Sequence.\n");
        result.Add(3, nullptr);
        return false;
    }
    std::vector<wlan::AvailableNetwork> networks;
    const wlan::ErrorCode code =
        m_hWLANHandle->GetAvailableNetworkList(GuidText(interfaceGuid), networks);
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogWarning,
                L"ret != ERROR_SUCCESS WlanGetAvailableNetworkList() is failed. ret = %d\n",
                static_cast<int>(code));
        AddCallFailure(result, 41, code);
        return false;
    }
    for (const wlan::AvailableNetwork& network : networks) {
        std::unique_ptr<IProjector> record(MakeAdHocProjector(SsidText(network.ssid)));
        if (!record) {
            continue;
        }
        bool known = false;
        // The check also covers records added earlier in this loop. Because the list is not
        // cleared, repeated calls only add new projectors.
        for (const IProjector* existing : projectors) {
            if (existing != nullptr && existing->Equals(record.get())) {
                known = true;
                break;
            }
        }
        if (!known) {
            // Ownership passes to the caller's list. Records that are skipped are freed by the
            // unique_ptr.
            projectors.push_back(record.release());
        }
    }
    return true;
}

bool CWirelessLANManager::GetClientWlanConnectionInfo(GUID interfaceGuid,
                                                      WlanConnectionInfo& connection,
                                                      CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (!m_hWLANHandle) {
        // Without a handle this returns false with no code in `result`.
        return false;
    }
    // The reset zeroes the SSID bytes and profile name. A disconnected interface is then reported
    // as an empty profile, which ResetClientWlanConnection treats as a request to disconnect.
    connection = WlanConnectionInfo{};
    wlan::ConnectionAttributes attributes;
    const wlan::ErrorCode code =
        m_hWLANHandle->QueryCurrentConnection(GuidText(interfaceGuid), attributes);
    if (code == wlan::kErrorInvalidState) {
        // The invalid-state error means the interface has no connection, and this counts as
        // success.
        return true;  // not connected
    }
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanQueryInterface() is failed. ret = %d\n", static_cast<int>(code));
        AddCallFailure(result, 36, code);
        return false;
    }
    // At most 32 bytes are copied, so the copy stays inside ucSSID.
    const std::size_t length = std::min<std::size_t>(attributes.ssid.size(), 32);
    connection.ssid.uSSIDLength = static_cast<std::uint32_t>(length);
    std::copy_n(attributes.ssid.begin(), length, connection.ssid.ucSSID.begin());
    connection.bssType = static_cast<std::int32_t>(attributes.bssType);
    // In this mode the profile name is rebuilt from the SSID rather than taken from the
    // attributes, and other network types fail with code 6.
    if (m_bNT5) {
        if (attributes.bssType != wlan::BssType::kInfrastructure &&
            attributes.bssType != wlan::BssType::kIndependent) {
            SKV_LOG(kLogFatal, L"info.GetDot11BssType()=%d\n", connection.bssType);
            result.Add(6, nullptr);
            return false;
        }
        const std::vector<std::uint8_t> bytes(connection.ssid.ucSSID.begin(),
                                              connection.ssid.ucSSID.end());
        // The whole array is passed, but the zeroing at the start makes SsidText stop at the real
        // SSID's end.
        connection.profileName = SsidText(bytes);
        if (attributes.bssType == wlan::BssType::kIndependent) {
            connection.profileName += L"-adhoc";
        }
    } else {
        connection.profileName = AnsiToWide(attributes.profileName);
    }
    return true;
}

bool CWirelessLANManager::ResetClientWlanConnection(GUID interfaceGuid,
                                                    const WlanConnectionInfo& connection,
                                                    CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    if (!m_hWLANHandle) {
        SKV_LOG(kLogFatal, L"m_hWLANHandle == NULL\n");
        result.Add(3, nullptr);
        return false;
    }
    const std::string guid = GuidText(interfaceGuid);
    if (connection.profileName.empty()) {
        // An empty profile means there was no earlier connection. The result of Disconnect is
        // ignored and true is returned.
        m_hWLANHandle->Disconnect(guid);
        return true;
    }
    // The length is capped at 32 so that begin() + length stays inside ucSSID.
    const std::size_t length = std::min<std::size_t>(connection.ssid.uSSIDLength, 32);
    const std::vector<std::uint8_t> ssid(connection.ssid.ucSSID.begin(),
                                         connection.ssid.ucSSID.begin() + length);
    const wlan::ErrorCode code =
        m_hWLANHandle->Connect(guid, WideToAnsi(connection.profileName), ssid,
                               static_cast<wlan::BssType>(connection.bssType));
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanConnect() is failed. ret=%d\n", static_cast<int>(code));
        AddCallFailure(result, 37, code);
        return false;
    }
    return true;
}

bool CWirelessLANManager::DisconnectWirelessLAN(GUID interfaceGuid, CResult& result) {
    CSynchronizerLock lock(&m_synchronizer);
    const wlan::ErrorCode code = Handle().Disconnect(GuidText(interfaceGuid));
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogError, L"WlanDisconnect() is failed. GetLastError()=%d\n",
                static_cast<int>(code));
        // The handle comes from Handle(), so a missing handle also ends here with code 38.
        AddCallFailure(result, 38, code);
        return false;
    }
    return true;
}

bool CWirelessLANManager::DeleteProfile(GUID interfaceGuid, std::wstring ssid, CResult&) {
    CSynchronizerLock lock(&m_synchronizer);
    // The name comes from ProfileName, so in the NT5 mode the "-adhoc" suffix is added.
    const wlan::ErrorCode code =
        Handle().DeleteProfile(GuidText(interfaceGuid), WideToAnsi(ProfileName(ssid)));
    if (code != wlan::kSuccess) {
        SKV_LOG(kLogWarning, L"WlanDeleteProfile() is failed. GetLastError()=%d\n",
                static_cast<int>(code));
        // A failed delete is only logged as a warning and returns false. No code is added to the
        // result.
        return false;
    }
    return true;
}

}  // namespace tavex::pathwick::model
