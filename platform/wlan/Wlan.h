#pragma once
// The wireless client as the wireless LAN manager needs it: a client handle, interfaces named
// by braced GUID text, scans, visible networks, profiles, connect and disconnect, and the
// wireless service. Results are the platform's error numbers (0 is success).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::wlan {

using ErrorCode = std::uint32_t;

inline constexpr ErrorCode kSuccess = 0;
inline constexpr ErrorCode kErrorAccessDenied = 5;
inline constexpr ErrorCode kErrorGenFailure = 31;
inline constexpr ErrorCode kErrorInvalidParameter = 87;
inline constexpr ErrorCode kErrorServiceRequestTimeout = 1053;  // holds its name, never answers
inline constexpr ErrorCode kErrorServiceAlreadyRunning = 1056;
inline constexpr ErrorCode kErrorServiceNotStarted = 1058;  // stopped, and left so on purpose
inline constexpr ErrorCode kErrorServiceNotActive = 1062;
inline constexpr ErrorCode kErrorNotFound = 1168;
inline constexpr ErrorCode kErrorNoMatch = 1169;  // the interface cannot take the profile
inline constexpr ErrorCode kErrorBadProfile = 1206;
inline constexpr ErrorCode kErrorInvalidState = 5023;  // the interface is not connected

enum class BssType : std::int32_t { kUnknown = 0, kInfrastructure = 1, kIndependent = 2 };

enum class InterfaceState : std::int32_t {
    kNotReady = 0,
    kConnected = 1,
    kAdHocNetworkFormed = 2,
    kDisconnecting = 3,
    kDisconnected = 4,
    kAssociating = 5,
    kDiscovering = 6,
    kAuthenticating = 7,
};

struct InterfaceInfo {
    std::string guidText;     // braced, upper case, stable between runs
    std::string description;  // shown to the user
};

struct AvailableNetwork {
    std::vector<std::uint8_t> ssid;  // at most 32 bytes
    BssType bssType = BssType::kUnknown;
};

struct ConnectionAttributes {
    std::string profileName;
    std::vector<std::uint8_t> ssid;
    BssType bssType = BssType::kUnknown;
};

class IWlanHandle {
public:
    // Closes quietly when Close was not called.
    virtual ~IWlanHandle() = default;
    virtual ErrorCode Close() = 0;
    virtual ErrorCode EnumInterfaces(std::vector<InterfaceInfo>& interfaces) = 0;
    virtual ErrorCode Scan(const std::string& interfaceGuid) = 0;
    virtual ErrorCode GetAvailableNetworkList(const std::string& interfaceGuid,
                                              std::vector<AvailableNetwork>& networks) = 0;
    // kErrorInvalidState when the interface is not connected.
    virtual ErrorCode QueryCurrentConnection(const std::string& interfaceGuid,
                                             ConnectionAttributes& connection) = 0;
    // `state` stays empty when the platform gave no valid value.
    virtual ErrorCode QueryInterfaceState(const std::string& interfaceGuid,
                                          std::optional<InterfaceState>& state) = 0;
    // Stores a profile given as profile XML (version 1 of the profile schema).
    virtual ErrorCode SetProfile(const std::string& interfaceGuid, const std::string& profileXml,
                                 bool overwrite) = 0;
    virtual ErrorCode DeleteProfile(const std::string& interfaceGuid,
                                    const std::string& profileName) = 0;
    // Connects with a stored profile.
    virtual ErrorCode Connect(const std::string& interfaceGuid, const std::string& profileName,
                              const std::vector<std::uint8_t>& ssid, BssType bssType) = 0;
    virtual ErrorCode Disconnect(const std::string& interfaceGuid) = 0;
};

class IWlanClient {
public:
    virtual ~IWlanClient() = default;
    virtual ErrorCode OpenHandle(std::unique_ptr<IWlanHandle>& handle) = 0;
};

enum class ServiceState : std::int32_t {
    kStopped = 1,
    kStartPending = 2,
    kStopPending = 3,
    kRunning = 4,
    kContinuePending = 5,
    kPausePending = 6,
    kPaused = 7,
};

struct ServiceStatus {
    ServiceState state = ServiceState::kStopped;
    std::uint32_t waitHintMs = 0;
};

class IServiceControl {
public:
    virtual ~IServiceControl() = default;
    // Services are named as on the original platform ("Wlansvc", "WZCSVC").
    virtual ErrorCode QueryStatus(const std::string& serviceName, ServiceStatus& status) = 0;
    virtual ErrorCode Start(const std::string& serviceName) = 0;
};

}  // namespace platform::wlan
