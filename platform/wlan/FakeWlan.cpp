/*
 * In-memory doubles of the wireless client and the service control. FakeWlanClient and each
 * FakeWlanHandle it opens share one State through a shared_ptr, so tests script results and read
 * calls back through the client while handles use the same data, and a handle may outlive its
 * client. Each handle operation records a description, looks up the error scripted for its
 * FakeOperation (success by default), and answers from the State's data only on success.
 * FakeServiceControl has its own lock and replays its scripted statuses in order.
 */
#include "platform/wlan/FakeWlan.h"

namespace platform::wlan {

namespace {
// Answered by a closed handle to any call, a second Close included.
constexpr ErrorCode kErrorInvalidHandle = 6;
}

// Shared by the client and its handles; the mutex guards every field.
struct FakeWlanClient::State {
    std::mutex mutex;
    ErrorCode openResult = kSuccess;
    std::map<FakeOperation, ErrorCode> results;
    std::vector<InterfaceInfo> interfaces;
    std::vector<std::vector<AvailableNetwork>> networkLists;
    // Counts every lookup and can pass the end of the script; lookups clamp it to the last list.
    std::size_t nextList = 0;
    // Holds one connected state by default, so an unscripted test sees a connected interface.
    std::vector<std::optional<InterfaceState>> states{InterfaceState::kConnected};
    std::size_t nextState = 0;
    std::optional<ConnectionAttributes> connection;
    std::function<void(const std::string&)> observer;
    std::vector<std::string> calls;
    std::map<std::string, StoredProfile> profiles;
    // openCount counts successful opens; openHandles falls on Close, or when a handle is destroyed
    // without one.
    int openCount = 0;
    int openHandles = 0;

    // Records the call and answers its scripted result.
    ErrorCode Record(FakeOperation operation, const std::string& description) {
        // The observer is copied under the lock and called after it is released, so an observer
        // may call back into the client without a deadlock.
        std::function<void(const std::string&)> notify;
        ErrorCode code = kSuccess;
        {
            std::lock_guard lock(mutex);
            calls.push_back(description);
            auto it = results.find(operation);
            code = it == results.end() ? kSuccess : it->second;
            notify = observer;
        }
        if (notify) {
            notify(description);
        }
        return code;
    }
};

class FakeWlanHandle : public IWlanHandle {
public:
    explicit FakeWlanHandle(std::shared_ptr<FakeWlanClient::State> state)
        : m_state(std::move(state)) {}
    // A handle destroyed without Close still gives back its count, so OpenHandles returns to its
    // earlier value.
    ~FakeWlanHandle() override {
        if (!m_closed) {
            std::lock_guard lock(m_state->mutex);
            --m_state->openHandles;
        }
    }

    // The close is recorded and counted even when a scripted error is returned, and the handle
    // stays closed from then on.
    ErrorCode Close() override {
        if (m_closed) {
            return kErrorInvalidHandle;
        }
        const ErrorCode code = m_state->Record(FakeOperation::kClose, "Close");
        m_closed = true;
        std::lock_guard lock(m_state->mutex);
        --m_state->openHandles;
        return code;
    }
    // The output is cleared first, so a failure leaves it empty.
    ErrorCode EnumInterfaces(std::vector<InterfaceInfo>& interfaces) override {
        interfaces.clear();
        if (ErrorCode code = Call(FakeOperation::kEnumInterfaces, "EnumInterfaces");
            code != kSuccess) {
            return code;
        }
        std::lock_guard lock(m_state->mutex);
        interfaces = m_state->interfaces;
        return kSuccess;
    }
    ErrorCode Scan(const std::string& guid) override {
        return Call(FakeOperation::kScan, "Scan " + guid);
    }
    ErrorCode GetAvailableNetworkList(const std::string& guid,
                                      std::vector<AvailableNetwork>& networks) override {
        networks.clear();
        if (ErrorCode code = Call(FakeOperation::kGetAvailableNetworkList, "NetworkList " + guid);
            code != kSuccess) {
            return code;
        }
        std::lock_guard lock(m_state->mutex);
        auto& lists = m_state->networkLists;
        if (!lists.empty()) {
            // Example: with lists A and B, lookups give A, B, B, B; nextList keeps counting, and
            // the clamp keeps the index in range.
            networks = lists[std::min(m_state->nextList, lists.size() - 1)];
            ++m_state->nextList;
        }
        return kSuccess;
    }
    ErrorCode QueryCurrentConnection(const std::string& guid,
                                     ConnectionAttributes& connection) override {
        connection = {};
        if (ErrorCode code =
                Call(FakeOperation::kQueryCurrentConnection, "QueryConnection " + guid);
            code != kSuccess) {
            return code;
        }
        std::lock_guard lock(m_state->mutex);
        // Without a scripted connection the answer is kErrorInvalidState, as the NetworkManager
        // handle answers for an interface with no active connection.
        if (!m_state->connection) {
            return kErrorInvalidState;
        }
        connection = *m_state->connection;
        return kSuccess;
    }
    ErrorCode QueryInterfaceState(const std::string& guid,
                                  std::optional<InterfaceState>& state) override {
        state.reset();
        if (ErrorCode code = Call(FakeOperation::kQueryInterfaceState, "QueryState " + guid);
            code != kSuccess) {
            return code;
        }
        std::lock_guard lock(m_state->mutex);
        auto& states = m_state->states;
        // An empty script leaves state unset and still answers success.
        if (!states.empty()) {
            state = states[std::min(m_state->nextState, states.size() - 1)];
            ++m_state->nextState;
        }
        return kSuccess;
    }
    ErrorCode SetProfile(const std::string& guid, const std::string& xml, bool overwrite) override {
        if (ErrorCode code = Call(FakeOperation::kSetProfile,
                                  "SetProfile " + guid + (overwrite ? " overwrite" : ""));
            code != kSuccess) {
            return code;
        }
        // The key is the text between the first <name> and the first </name>, 6 being the length
        // of "<name>"; without both tags the key is empty.
        const auto start = xml.find("<name>");
        const auto end = xml.find("</name>");
        const std::string name = start == std::string::npos || end == std::string::npos
                                     ? ""
                                     : xml.substr(start + 6, end - start - 6);
        std::lock_guard lock(m_state->mutex);
        // A profile with the same name is replaced whatever overwrite says; the flag shows only in
        // the recorded call.
        m_state->profiles[name] = {guid, xml};
        return kSuccess;
    }
    ErrorCode DeleteProfile(const std::string& guid, const std::string& name) override {
        if (ErrorCode code =
                Call(FakeOperation::kDeleteProfile, "DeleteProfile " + guid + " " + name);
            code != kSuccess) {
            return code;
        }
        std::lock_guard lock(m_state->mutex);
        // Deleting a name that was never stored gives kErrorNotFound.
        return m_state->profiles.erase(name) > 0 ? kSuccess : kErrorNotFound;
    }
    ErrorCode Connect(const std::string& guid, const std::string& name,
                      const std::vector<std::uint8_t>& ssid, BssType type) override {
        // The SSID bytes are appended as raw characters and the BSS type as its enum number.
        return Call(FakeOperation::kConnect, "Connect " + guid + " " + name +
                                                 " ssid=" + std::string(ssid.begin(), ssid.end()) +
                                                 " type=" + std::to_string(static_cast<int>(type)));
    }
    ErrorCode Disconnect(const std::string& guid) override {
        return Call(FakeOperation::kDisconnect, "Disconnect " + guid);
    }

private:
    // A closed handle answers kErrorInvalidHandle without recording the call.
    ErrorCode Call(FakeOperation operation, const std::string& description) {
        if (m_closed) {
            return kErrorInvalidHandle;
        }
        return m_state->Record(operation, description);
    }

    std::shared_ptr<FakeWlanClient::State> m_state;
    bool m_closed = false;
};

FakeWlanClient::FakeWlanClient() : m_state(std::make_shared<State>()) {}

// The Open call is recorded even when a scripted failure refuses the handle; the counts rise only
// on success.
ErrorCode FakeWlanClient::OpenHandle(std::unique_ptr<IWlanHandle>& handle) {
    handle.reset();
    std::lock_guard lock(m_state->mutex);
    m_state->calls.push_back("Open");
    if (m_state->openResult != kSuccess) {
        return m_state->openResult;
    }
    ++m_state->openCount;
    ++m_state->openHandles;
    // Each handle holds its own reference to the State.
    handle = std::make_unique<FakeWlanHandle>(m_state);
    return kSuccess;
}

void FakeWlanClient::SetOpenResult(ErrorCode code) {
    std::lock_guard lock(m_state->mutex);
    m_state->openResult = code;
}
void FakeWlanClient::SetResult(FakeOperation operation, ErrorCode code) {
    std::lock_guard lock(m_state->mutex);
    m_state->results[operation] = code;
}
void FakeWlanClient::SetInterfaces(std::vector<InterfaceInfo> interfaces) {
    std::lock_guard lock(m_state->mutex);
    m_state->interfaces = std::move(interfaces);
}
// Resetting the cursor makes a new script start at its first list.
void FakeWlanClient::SetNetworkLists(std::vector<std::vector<AvailableNetwork>> lists) {
    std::lock_guard lock(m_state->mutex);
    m_state->networkLists = std::move(lists);
    m_state->nextList = 0;
}
void FakeWlanClient::SetStates(std::vector<std::optional<InterfaceState>> states) {
    std::lock_guard lock(m_state->mutex);
    m_state->states = std::move(states);
    m_state->nextState = 0;
}
void FakeWlanClient::SetCurrentConnection(std::optional<ConnectionAttributes> connection) {
    std::lock_guard lock(m_state->mutex);
    m_state->connection = std::move(connection);
}
void FakeWlanClient::SetObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(m_state->mutex);
    m_state->observer = std::move(observer);
}
std::vector<std::string> FakeWlanClient::Calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}
int FakeWlanClient::OpenCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->openCount;
}
int FakeWlanClient::OpenHandles() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->openHandles;
}
std::map<std::string, FakeWlanClient::StoredProfile> FakeWlanClient::Profiles() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->profiles;
}

// Resetting m_next replays the new statuses from the start.
void FakeServiceControl::SetStatuses(std::vector<ServiceStatus> statuses) {
    std::lock_guard lock(m_mutex);
    m_statuses = std::move(statuses);
    m_next = 0;
}
void FakeServiceControl::SetQueryResult(ErrorCode code) {
    std::lock_guard lock(m_mutex);
    m_queryResult = code;
}
void FakeServiceControl::SetStartResult(ErrorCode code) {
    std::lock_guard lock(m_mutex);
    m_startResult = code;
}
// A failing query records its call but leaves status and the cursor unchanged.
ErrorCode FakeServiceControl::QueryStatus(const std::string& serviceName, ServiceStatus& status) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("Query " + serviceName);
    if (m_queryResult != kSuccess) {
        return m_queryResult;
    }
    // An empty script answers a default status; otherwise the cursor is clamped to the last
    // status.
    status =
        m_statuses.empty() ? ServiceStatus{} : m_statuses[std::min(m_next, m_statuses.size() - 1)];
    ++m_next;
    return kSuccess;
}
// Only records the call and answers the scripted result; no status changes.
ErrorCode FakeServiceControl::Start(const std::string& serviceName) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back("Start " + serviceName);
    return m_startResult;
}
std::vector<std::string> FakeServiceControl::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

}  // namespace platform::wlan
