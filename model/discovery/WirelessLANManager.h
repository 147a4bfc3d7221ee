#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/util/Synchronizer.h"
#include "model/discovery/IWirelessLANManager.h"
#include "platform/netcfg/NetConfig.h"
#include "platform/wlan/Wlan.h"

namespace tavex::pathwick::model {

using WlanSleeper = std::function<void(std::chrono::milliseconds)>;

// The network key every projector's WEP ad hoc network uses unless configured otherwise.
inline constexpr char kDefaultProjectorNetworkKey[] = "Kp7mWq2xLd5Vz";

// What the manager runs on, and its tunable times.
struct WirelessLANPlatform {
    std::shared_ptr<platform::wlan::IWlanClient> wlan;
    std::shared_ptr<platform::wlan::IServiceControl> service;
    std::shared_ptr<platform::netcfg::INetConfig> netConfig;
    WlanSleeper sleeper;  // null: the calling thread sleeps
    // Limit for one address change to run.
    std::chrono::milliseconds commandTimeLimit{300000};
    // How long an applied address change may take to read back.
    std::chrono::milliseconds verifyTime{5000};
    std::string networkKey = kDefaultProjectorNetworkKey;
};

// NetworkManager, the machine's adapters, nmcli and ip.
WirelessLANPlatform MakeLinuxWirelessLANPlatform();

// The wireless client of the program: service and handle, adapters, the ad hoc projector
// list, joining a projector's ad hoc network and the adapter's IP settings. One recursive lock
// guards the client handle and every operation that uses it.
class CWirelessLANManager : public IWirelessLANManager {
public:
    // On the Linux platform.
    CWirelessLANManager();
    explicit CWirelessLANManager(WirelessLANPlatform platform);
    ~CWirelessLANManager() override;
    CWirelessLANManager(const CWirelessLANManager&) = delete;
    CWirelessLANManager& operator=(const CWirelessLANManager&) = delete;

    bool GetClientIPSettings(std::wstring adapterGuid, IPSettings& ipSettings,
                             CResult& result) override;
    bool SetClientIPSettings(std::wstring adapterGuid, const IPSettings& ipSettings,
                             CResult& result) override;
    bool GetClientWlanConnectionInfo(GUID interfaceGuid, WlanConnectionInfo& connection,
                                     CResult& result) override;
    bool ResetClientWlanConnection(GUID interfaceGuid, const WlanConnectionInfo& connection,
                                   CResult& result) override;
    bool SetAdHocIPSettings(std::wstring adapterGuid, CResult& result) override;
    bool ConnectWirelessLAN(GUID interfaceGuid, std::wstring ssid, CResult& result,
                            const std::atomic<bool>* cancel) override;
    bool DisconnectWirelessLAN(GUID interfaceGuid, CResult& result) override;
    bool WaitForConnectWirelessLAN(GUID interfaceGuid, CResult& result,
                                   const std::atomic<bool>* cancel) override;
    bool DeleteProfile(GUID interfaceGuid, std::wstring ssid, CResult& result) override;

    bool Open(CResult& result) override;
    bool Close(CResult& result) override;
    bool GetWLANAdapterList(CResult& result, ProjectorList& adapters) override;
    bool GetSelectedWLANAdapter(CResult& result, const IProjector* settings,
                                IProjector* selected) override;
    bool StartAdHocProjectorsScan(GUID interfaceGuid, CResult& result) override;
    bool FindAdHocProjectors(ProjectorList& projectors, CResult& result,
                             GUID interfaceGuid) override;

    // Profile documents for a projector's network; the SSID is escaped as XML text.
    std::wstring MakeWepProfileXml(const std::wstring& ssid) const;
    static std::wstring MakeOpenProfileXml(const std::wstring& ssid);
    // A projector record for a "VTS0"/"VTS1" network; null for any other SSID.
    static IProjector* MakeAdHocProjector(const std::wstring& ssid);
    // The netsh command text the change corresponds to; written to the log.
    std::string MakeNetshCommand(const std::string& quotedName, const IPSettings& ipSettings) const;
    bool GetDeviceMacAddress(CResult& result, const std::wstring& adapterGuid,
                             unsigned char* buffer, std::size_t size);
    bool GetAdHocIPAddress(CResult& result, const std::wstring& adapterGuid, std::wstring& address);

private:
    bool IsWlanServiceRunning();
    bool StartWirelessZeroConfigurationService(CResult& result);
    bool CreateWLANHandle(CResult& result);
    bool DeleteWLANHandle(CResult& result);
    std::string ServiceName() const;
    // Result code of a failed wireless service: 9 on NT 5.x, 10 otherwise.
    int ServiceFailureCode() const;
    // A platform call failed: adds `code`, or, when the wireless service left the call
    // unanswered, the service's failure as a start reports it.
    void AddCallFailure(CResult& result, int code, platform::wlan::ErrorCode platformCode);
    std::wstring ProfileName(const std::wstring& ssid) const;
    // The client handle; a closed stand-in that fails every call while none is open.
    platform::wlan::IWlanHandle& Handle();

    bool GetRegistryIPSettings(const std::string& adapterName, IPSettings& ipSettings);
    bool ExecuteNetshCommand(const std::string& adapterName, const std::string& quotedName,
                             const IPSettings& ipSettings, CResult& result);
    bool VerifyNetshResult(const std::wstring& adapterGuid, const IPSettings& requested,
                           CResult& result);
    void Sleep(std::chrono::milliseconds time);

    tavex::common::CSynchronizerImpl m_synchronizer;
    std::unique_ptr<platform::wlan::IWlanHandle> m_hWLANHandle;
    bool m_bNT5 = false;
    WirelessLANPlatform m_platform;
};

// Text of an SSID: its bytes up to the first zero byte, from the ANSI code page.
std::wstring SsidText(const std::vector<std::uint8_t>& ssid);

}  // namespace tavex::pathwick::model
