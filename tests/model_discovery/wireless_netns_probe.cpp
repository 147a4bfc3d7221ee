// Runs the wireless LAN manager's IP settings operations on the Linux adapters of the network
// namespace it is started in, and prints what they gave:
//   wireless_netns_probe get GUID
//   wireless_netns_probe set GUID IP MASK GATEWAY LIMIT_MS ip|nothing|sleep
//   wireless_netns_probe adhoc GUID
//   wireless_netns_probe restore GUID FILE  (save the state to FILE, switch to the ad hoc
//                                            address, then load FILE and put the state back)
// Output: "ok=<0|1> codes=<c,...> ip=... mask=... gw=... dhcp=<0|1> server=... children=<n>".
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "common/ProjectorImpl.h"
#include "common/util/TextUtility.h"
#include "model/discovery/WirelessLANManager.h"
#include "model/discovery/WlanConnectionSettings.h"
#include "platform/netcfg/LinuxNetConfig.h"
#include "platform/process/FakeProcessRunner.h"
#include "platform/wlan/FakeWlan.h"

namespace {

using tavex::common::AnsiToWide;
using tavex::common::WideToAnsi;
using tavex::pathwick::common::CProjectorImpl;
using tavex::pathwick::common::CResult;
using tavex::pathwick::model::CWirelessLANManager;
using tavex::pathwick::model::CWlanConnectionSettings;
using tavex::pathwick::model::IPSettings;
using tavex::pathwick::model::WirelessLANPlatform;
using tavex::pathwick::model::WlanConnectionInfo;
namespace process = platform::process;

// Runs a long sleep in place of every command.
class SleepingRunner : public process::IProcessRunner {
public:
    process::RunResult Run(const std::vector<std::string>&,
                           const process::RunOptions& options) override {
        return m_real.Run({"sleep", "30"}, options);
    }
    std::vector<process::ProcessEntry> ListProcesses() override { return {}; }

private:
    process::ProcessRunner m_real;
};

// Children of this process that were never reaped.
int UnreapedChildren() {
    int count = 0;
    siginfo_t info{};
    while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
        ++count;
        waitpid(info.si_pid, nullptr, 0);
        info = {};
    }
    return count;
}

// The ad hoc round trip through the saved file; the file is deleted once the state is back.
bool SaveSwitchAndRestore(CWirelessLANManager& manager, const std::wstring& guid,
                          const std::string& path, CResult& result) {
    CProjectorImpl projector;
    projector.SetWlanAdapterGuidText(guid);
    projector.SetWlanAdapterName(L"wl0");
    projector.SetSSID(L"VTS0PROBE");
    IPSettings before;
    if (!manager.GetClientIPSettings(guid, before, result) ||
        !CWlanConnectionSettings::SaveClientWlanSettings(AnsiToWide(path), &projector, {}, before,
                                                         result) ||
        !manager.SetAdHocIPSettings(guid, result)) {
        return false;
    }
    CProjectorImpl record;
    WlanConnectionInfo connection;
    IPSettings saved;
    if (!CWlanConnectionSettings::LoadClientWlanSettings(AnsiToWide(path), &record, connection,
                                                         saved, result) ||
        !manager.SetClientIPSettings(record.GetWlanAdapterGuidText(), saved, result)) {
        return false;
    }
    std::filesystem::remove(path);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: wireless_netns_probe get|set|adhoc GUID ...\n";
        return 2;
    }
    const std::string command = argv[1];
    const std::wstring guid = AnsiToWide(argv[2]);
    std::unique_ptr<process::IProcessRunner> runner;
    const std::string runnerName = argc > 7 ? argv[7] : "ip";
    if (runnerName == "nothing") {
        runner = std::make_unique<process::FakeProcessRunner>();
    } else if (runnerName == "sleep") {
        runner = std::make_unique<SleepingRunner>();
    } else {
        runner = std::make_unique<process::ProcessRunner>();
    }
    WirelessLANPlatform platform;
    platform.wlan = std::make_shared<platform::wlan::FakeWlanClient>();
    platform.service = std::make_shared<platform::wlan::FakeServiceControl>();
    // No NetworkManager here: changes go through ip.
    platform.netConfig = std::make_shared<platform::netcfg::LinuxNetConfig>(
        *runner, std::make_shared<platform::netcfg::NmDeviceQuery>("unix:path=/nonexistent"));
    platform.verifyTime = std::chrono::milliseconds(1000);
    if (argc > 6) {
        platform.commandTimeLimit = std::chrono::milliseconds(std::stol(argv[6]));
    }
    CWirelessLANManager manager(std::move(platform));

    CResult result;
    bool ok = false;
    if (command == "set" && argc > 5) {
        IPSettings requested;
        requested.ipAddress = AnsiToWide(argv[3]);
        requested.subnetMask = AnsiToWide(argv[4]);
        requested.defaultGateway = AnsiToWide(argv[5]);
        ok = manager.SetClientIPSettings(guid, requested, result);
    } else if (command == "restore" && argc > 3) {
        ok = SaveSwitchAndRestore(manager, guid, argv[3], result);
    } else if (command == "adhoc") {
        ok = manager.SetAdHocIPSettings(guid, result);
    } else {
        ok = true;
    }
    IPSettings record;
    CResult readResult;
    const bool read = manager.GetClientIPSettings(guid, record, readResult);
    if (command == "get") {
        ok = read;
        result = readResult;
    }
    std::string codes;
    for (int code : result.GetCodes()) {
        codes += (codes.empty() ? "" : ",") + std::to_string(code);
    }
    std::cout << "ok=" << ok << " codes=" << codes << " ip=" << WideToAnsi(record.ipAddress)
              << " mask=" << WideToAnsi(record.subnetMask)
              << " gw=" << WideToAnsi(record.defaultGateway) << " dhcp=" << record.dhcpEnabled
              << " server=" << WideToAnsi(record.dhcpServer) << " children=" << UnreapedChildren()
              << "\n";
    return 0;
}
