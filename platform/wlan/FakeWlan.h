#pragma once
// Test doubles: a wireless client and a service kept in memory, scripted by the test and
// recording every call.

#include <functional>
#include <map>
#include <mutex>

#include "platform/wlan/Wlan.h"

namespace platform::wlan {

enum class FakeOperation {
    kClose,
    kEnumInterfaces,
    kScan,
    kGetAvailableNetworkList,
    kQueryCurrentConnection,
    kQueryInterfaceState,
    kSetProfile,
    kDeleteProfile,
    kConnect,
    kDisconnect,
};

class FakeWlanClient : public IWlanClient {
public:
    struct StoredProfile {
        std::string interfaceGuid;
        std::string xml;
    };

    FakeWlanClient();
    ErrorCode OpenHandle(std::unique_ptr<IWlanHandle>& handle) override;

    void SetOpenResult(ErrorCode code);
    void SetResult(FakeOperation operation, ErrorCode code);
    void SetInterfaces(std::vector<InterfaceInfo> interfaces);
    // One list per lookup, in order; the last one stays for every further lookup.
    void SetNetworkLists(std::vector<std::vector<AvailableNetwork>> lists);
    // One value per state read; the last one stays.
    void SetStates(std::vector<std::optional<InterfaceState>> states);
    // Empty: the interface is not connected.
    void SetCurrentConnection(std::optional<ConnectionAttributes> connection);
    // Called with each call's description, outside the fake's lock.
    void SetObserver(std::function<void(const std::string&)> observer);

    // "Scan {GUID}", "Connect {GUID} name", ... in call order.
    std::vector<std::string> Calls() const;
    int OpenCount() const;
    int OpenHandles() const;
    // Profiles stored by SetProfile, keyed by the profile name of DeleteProfile/Connect: the
    // fake reads the name from the document's first name element.
    std::map<std::string, StoredProfile> Profiles() const;

private:
    friend class FakeWlanHandle;
    struct State;
    std::shared_ptr<State> m_state;
};

class FakeServiceControl : public IServiceControl {
public:
    // One status per query; the last one stays.
    void SetStatuses(std::vector<ServiceStatus> statuses);
    void SetQueryResult(ErrorCode code);
    void SetStartResult(ErrorCode code);

    ErrorCode QueryStatus(const std::string& serviceName, ServiceStatus& status) override;
    ErrorCode Start(const std::string& serviceName) override;

    // "Query name" and "Start name" in call order.
    std::vector<std::string> Calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<ServiceStatus> m_statuses{{ServiceState::kRunning, 0}};
    std::size_t m_next = 0;
    ErrorCode m_queryResult = kSuccess;
    ErrorCode m_startResult = kSuccess;
    std::vector<std::string> m_calls;
};

}  // namespace platform::wlan
