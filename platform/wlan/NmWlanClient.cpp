/*
 * Implements the wireless client and the service control over NetworkManager's D-Bus API. Each
 * NmWlanHandle owns a Bus and resolves an interface GUID again on every call: ListDevices walks
 * NetworkManager's Wi-Fi devices and derives a GUID from each one's MAC address, and FindDevice
 * picks the match. A profile becomes a NetworkManager connection whose UUID is derived from the
 * device GUID and the profile name, so SetProfile, DeleteProfile and Connect find the same
 * connection again; storing tries the in-memory settings methods first. Bus errors map to the
 * program's error codes, and a call left without a reply counts as a timeout. NmServiceControl
 * reports NetworkManager's state from its bus name and from systemd, and never starts it.
 */
#include "platform/wlan/NmWlanClient.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/netcfg/AdapterGuid.h"
#include "platform/netcfg/NmBus.h"
#include "platform/wlan/BssModes.h"
#include "platform/wlan/WlanProfile.h"

namespace platform::wlan {

namespace {

using netcfg::Bus;
using netcfg::BusError;
using netcfg::kNmDeviceInterface;
using netcfg::kNmInterface;
using netcfg::kNmPath;
using netcfg::kNmService;
using netcfg::kNmSettingsInterface;
using netcfg::kNmSettingsPath;
using netcfg::VariantPtr;
using netcfg::VariantText;
using netcfg::VariantUint;

constexpr char kWirelessInterface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kAccessPointInterface[] = "org.freedesktop.NetworkManager.AccessPoint";
constexpr char kActiveInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kConnectionInterface[] = "org.freedesktop.NetworkManager.Settings.Connection";
// Devices of any other type are skipped by ListDevices.
constexpr std::uint32_t kNmDeviceTypeWifi = 2;
constexpr std::uint32_t kNmWifiCapabilityAdHoc = 0x80;
// Longer byte strings are cut to this many bytes wherever Bytes reads an SSID.
constexpr std::size_t kMaxSsidBytes = 32;
constexpr ErrorCode kErrorInvalidHandle = 6;
constexpr char kUnknownMethodError[] = "org.freedesktop.DBus.Error.UnknownMethod";
// AddConnection2 and Update2: keep the connection in memory, never on disk.
constexpr std::uint32_t kNmFlagInMemory = 0x2;

// A settings method with an in-memory variant (newer) and the one that writes to disk.
struct StoreMethods {
    const char* inMemory;
    const char* inMemoryReply;
    const char* toDisk;
    const char* toDiskReply;
};
// The in-memory methods take the settings, a flag word and an empty options dictionary.
// AddConnection answers the new connection's path, and no reply type is given for Update.
constexpr StoreMethods kAdd{"AddConnection2", "(oa{sv})", "AddConnection", "(o)"};
constexpr StoreMethods kUpdate{"Update2", "(a{sv})", "Update", nullptr};
constexpr ErrorCode kErrorAlreadyExists = 183;

// The order matters: a missing reply is a timeout whatever the name; names that mention denial
// come next, then the names of an absent or lost service, and any other name is a general failure.
// An error without a name counts as the service being absent.
ErrorCode ToErrorCode(const BusError& error) {
    if (error.noReply) {
        return kErrorServiceRequestTimeout;  // a failure of the service, not its absence
    }
    const std::string& name = error.name;
    if (name.find("AccessDenied") != std::string::npos ||
        name.find("PermissionDenied") != std::string::npos ||
        name.find("NotAuthorized") != std::string::npos) {
        return kErrorAccessDenied;
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected" || name.empty()) {
        return kErrorServiceNotActive;
    }
    return kErrorGenFailure;
}

// A call that NetworkManager left unanswered: what it was part of fails with it, where another
// failure (an object gone meanwhile) is passed over.
bool Unanswered(const VariantPtr& reply, const BusError& error) {
    return !reply && error.noReply;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Only a byte-string variant yields bytes, cut to kMaxSsidBytes; null or any other type gives an
// empty vector.
std::vector<std::uint8_t> Bytes(GVariant* value) {
    std::vector<std::uint8_t> bytes;
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        gsize length = 0;
        const auto* data =
            static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &length, 1));
        bytes.assign(data, data + std::min<gsize>(length, kMaxSsidBytes));
    }
    return bytes;
}

// Returns a floating ay variant, which the builder that receives it takes over.
GVariant* ByteArray(const std::vector<std::uint8_t>& bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// Accepts either a reply tuple whose first child is the array or the array itself; null or any
// other shape gives no paths.
std::vector<std::string> ObjectPaths(GVariant* reply) {
    std::vector<std::string> paths;
    if (reply == nullptr) {
        return paths;
    }
    GVariant* array = reply;
    VariantPtr child;
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE)) {
        // The child is freed when child goes out of scope, so every path is copied out before
        // that.
        child.reset(g_variant_get_child_value(reply, 0));
        array = child.get();
    }
    if (!g_variant_is_of_type(array, G_VARIANT_TYPE_OBJECT_PATH_ARRAY)) {
        return paths;
    }
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const gchar* path = nullptr;
    // "&o" borrows each string from the array, and emplace_back copies it.
    while (g_variant_iter_next(&iter, "&o", &path)) {
        paths.emplace_back(path);
    }
    return paths;
}

// One setting group of a connection's settings, or null.
VariantPtr Group(GVariant* settings, const char* name) {
    // g_variant_lookup_value gives null when the group is missing or has another type.
    return VariantPtr(g_variant_lookup_value(settings, name, G_VARIANT_TYPE("a{sv}")));
}

std::string GroupText(GVariant* group, const char* key) {
    if (group == nullptr) {
        return "";
    }
    VariantPtr value(g_variant_lookup_value(group, key, G_VARIANT_TYPE_STRING));
    return VariantText(value.get());
}

// The name of the effective user, empty when it has none.
std::string EffectiveUserName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it states no limit, and 4096 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup and an unknown uid both give an empty name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr) {
        return "";
    }
    return found->pw_name;
}

// The user a stored connection belongs to: NetworkManager lets a user store a connection of
// their own (settings.modify.own) where a connection for everyone needs an administrator.
// Root stores one for everyone, as a connection limited to a user needs that user's session.
std::string ConnectionOwner() {
    return ::geteuid() == 0 ? "" : EffectiveUserName();
}

// Numbers not listed give no state, so the caller's optional stays empty.
std::optional<InterfaceState> StateFromNm(std::uint32_t nmState) {
    switch (nmState) {
        case 0:   // unknown
        case 10:  // unmanaged
        case 20:  // unavailable
            return InterfaceState::kNotReady;
        case 30:   // disconnected
        case 120:  // failed
            return InterfaceState::kDisconnected;
        case 40:  // prepare
        case 50:  // config
            return InterfaceState::kAssociating;
        case 60:  // need auth
        case 70:  // ip config
        case 80:  // ip check
        case 90:  // secondaries
            return InterfaceState::kAuthenticating;
        case 100:  // activated
            return InterfaceState::kConnected;
        case 110:  // deactivating
            return InterfaceState::kDisconnecting;
        default:
            return std::nullopt;
    }
}

struct Device {
    std::string path;
    std::string guidText;
    std::string interfaceName;
};

// Owns the bus connection; Close drops it, and every other method reaches ListDevices first, which
// then answers kErrorInvalidHandle.
class NmWlanHandle : public IWlanHandle {
public:
    explicit NmWlanHandle(std::unique_ptr<Bus> bus) : m_bus(std::move(bus)) {}

    // A second Close gives kErrorInvalidHandle.
    ErrorCode Close() override {
        if (!m_bus) {
            return kErrorInvalidHandle;
        }
        m_bus.reset();
        return kSuccess;
    }

    ErrorCode EnumInterfaces(std::vector<InterfaceInfo>& interfaces) override {
        interfaces.clear();
        std::vector<Device> devices;
        // Devices found before a failure are still copied out, alongside the failure code.
        const ErrorCode code = ListDevices(devices);
        for (const Device& device : devices) {
            interfaces.push_back({device.guidText, device.interfaceName});
        }
        return code;
    }

    ErrorCode Scan(const std::string& interfaceGuid) override {
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        BusError error;
        GVariantBuilder options;
        // RequestScan takes an options dictionary; an empty one asks for a plain scan.
        g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
        VariantPtr reply = m_bus->CallNm(device.path, kWirelessInterface, "RequestScan",
                                         g_variant_new("(a{sv})", &options), nullptr, error);
        // A scan refused because one ran a moment ago still leaves a fresh list.
        if (!reply && !EndsWith(error.name, ".NotAllowed")) {
            return ToErrorCode(error);
        }
        return kSuccess;
    }

    ErrorCode GetAvailableNetworkList(const std::string& interfaceGuid,
                                      std::vector<AvailableNetwork>& networks) override {
        networks.clear();
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        BusError error;
        VariantPtr reply = m_bus->CallNm(device.path, kWirelessInterface, "GetAllAccessPoints",
                                         nullptr, "(ao)", error);
        if (!reply) {
            return ToErrorCode(error);
        }
        // Each access point needs two property reads. A timeout on either ends the whole list,
        // while a point that vanished between listing and reading is skipped.
        for (const std::string& path : ObjectPaths(reply.get())) {
            BusError apError;
            VariantPtr ssid = m_bus->GetNmProperty(path, kAccessPointInterface, "Ssid", apError);
            if (Unanswered(ssid, apError)) {
                return kErrorServiceRequestTimeout;
            }
            VariantPtr mode = m_bus->GetNmProperty(path, kAccessPointInterface, "Mode", apError);
            if (Unanswered(mode, apError)) {
                return kErrorServiceRequestTimeout;
            }
            if (!ssid || !mode) {
                continue;  // gone meanwhile
            }
            // A missing mode number reads as 0, which BssTypeFromNmMode turns into kUnknown.
            networks.push_back({Bytes(ssid.get()), BssTypeFromNmMode(VariantUint(mode.get(), 0))});
        }
        return kSuccess;
    }

    ErrorCode QueryCurrentConnection(const std::string& interfaceGuid,
                                     ConnectionAttributes& connection) override {
        connection = {};
        std::string activePath;
        if (ErrorCode code = ActiveConnection(interfaceGuid, activePath); code != kSuccess) {
            return code;
        }
        if (activePath.empty()) {
            return kErrorInvalidState;
        }
        BusError error;
        // The active connection's Connection property holds the path of its stored settings.
        VariantPtr settingsPath =
            m_bus->GetNmProperty(activePath, kActiveInterface, "Connection", error);
        if (Unanswered(settingsPath, error)) {
            return kErrorServiceRequestTimeout;
        }
        if (!settingsPath) {
            return kErrorInvalidState;  // ended meanwhile
        }
        VariantPtr settings = GetSettings(VariantText(settingsPath.get()), error);
        if (!settings) {
            return ToErrorCode(error);
        }
        VariantPtr general = Group(settings.get(), "connection");
        VariantPtr wireless = Group(settings.get(), "802-11-wireless");
        connection.profileName = GroupText(general.get(), "id");
        if (wireless) {
            VariantPtr ssid(
                g_variant_lookup_value(wireless.get(), "ssid", G_VARIANT_TYPE_BYTESTRING));
            connection.ssid = Bytes(ssid.get());
        }
        // A missing mode, or no wireless group at all, gives empty text, which reads as
        // infrastructure.
        connection.bssType = BssTypeFromNmModeText(GroupText(wireless.get(), "mode"));
        return kSuccess;
    }

    ErrorCode QueryInterfaceState(const std::string& interfaceGuid,
                                  std::optional<InterfaceState>& state) override {
        state.reset();
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        BusError error;
        VariantPtr value = m_bus->GetNmProperty(device.path, kNmDeviceInterface, "State", error);
        if (!value) {
            return ToErrorCode(error);
        }
        // A value of another type leaves state empty and still answers success.
        if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
            state = StateFromNm(g_variant_get_uint32(value.get()));
        }
        return kSuccess;
    }

    ErrorCode SetProfile(const std::string& interfaceGuid, const std::string& profileXml,
                         bool overwrite) override {
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        // A profile that cannot be parsed is refused before anything is stored.
        const auto profile = ParseProfileXml(profileXml);
        if (!profile) {
            return kErrorBadProfile;
        }
        BusError error;
        // An ad hoc profile needs the device's ad hoc capability bit; without it kErrorNoMatch is
        // answered before anything is stored.
        if (profile->bssType == BssType::kIndependent) {
            VariantPtr caps = m_bus->GetNmProperty(device.path, kWirelessInterface,
                                                   "WirelessCapabilities", error);
            if (!caps) {
                return ToErrorCode(error);
            }
            if ((VariantUint(caps.get(), 0) & kNmWifiCapabilityAdHoc) == 0) {
                return kErrorNoMatch;
            }
        }
        const std::string uuid = ProfileUuid(device, profile->name);
        // BuildSettings returns a floating reference. Each early return sinks and drops it, and
        // StoreInMemory takes it over on both storing paths.
        GVariant* settings = BuildSettings(*profile, uuid, device.interfaceName);
        std::string existing;
        if (ErrorCode code = FindOurConnection(uuid, existing); code != kSuccess) {
            g_variant_unref(g_variant_ref_sink(settings));
            return code;
        }
        // A connection with this UUID is replaced only when overwrite is set; otherwise the answer
        // is kErrorAlreadyExists.
        if (!existing.empty()) {
            if (!overwrite) {
                g_variant_unref(g_variant_ref_sink(settings));
                return kErrorAlreadyExists;
            }
            VariantPtr reply =
                StoreInMemory(existing, kConnectionInterface, kUpdate, settings, error);
            return reply ? kSuccess : ToErrorCode(error);
        }
        VariantPtr reply =
            StoreInMemory(kNmSettingsPath, kNmSettingsInterface, kAdd, settings, error);
        return reply ? kSuccess : ToErrorCode(error);
    }

    ErrorCode DeleteProfile(const std::string& interfaceGuid,
                            const std::string& profileName) override {
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        std::string path;
        // Only a connection that carries the derived UUID is deleted; one made elsewhere under the
        // same name is left alone and gives kErrorNotFound.
        if (ErrorCode code = FindOurConnection(ProfileUuid(device, profileName), path);
            code != kSuccess) {
            return code;
        }
        if (path.empty()) {
            return kErrorNotFound;
        }
        BusError error;
        VariantPtr reply =
            m_bus->CallNm(path, kConnectionInterface, "Delete", nullptr, nullptr, error);
        return reply ? kSuccess : ToErrorCode(error);
    }

    ErrorCode Connect(const std::string& interfaceGuid, const std::string& profileName,
                      const std::vector<std::uint8_t>& ssid, BssType) override {
        // The BSS type argument is unused: the stored connection's settings decide the mode.
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        std::string connection;
        if (ErrorCode code = FindOurConnection(ProfileUuid(device, profileName), connection);
            code != kSuccess) {
            return code;
        }
        // Falls back to a connection with the profile's name that was not stored through
        // SetProfile, preferring one with the same SSID.
        if (connection.empty()) {
            if (ErrorCode code = FindConnectionById(profileName, ssid, connection);
                code != kSuccess) {
                return code;
            }
        }
        if (connection.empty()) {
            return kErrorNotFound;
        }
        BusError error;
        // The specific object "/" leaves the choice of access point to NetworkManager.
        VariantPtr reply = m_bus->CallNm(
            kNmPath, kNmInterface, "ActivateConnection",
            g_variant_new("(ooo)", connection.c_str(), device.path.c_str(), "/"), "(o)", error);
        return reply ? kSuccess : ToErrorCode(error);
    }

    ErrorCode Disconnect(const std::string& interfaceGuid) override {
        std::string activePath;
        if (ErrorCode code = ActiveConnection(interfaceGuid, activePath); code != kSuccess) {
            return code;
        }
        // No active connection counts as already disconnected.
        if (activePath.empty()) {
            return kSuccess;
        }
        BusError error;
        VariantPtr reply = m_bus->CallNm(kNmPath, kNmInterface, "DeactivateConnection",
                                         g_variant_new("(o)", activePath.c_str()), nullptr, error);
        // A connection that ended between reading it and deactivating it also counts as success.
        if (!reply && !EndsWith(error.name, ".ConnectionNotActive")) {
            return ToErrorCode(error);
        }
        return kSuccess;
    }

private:
    // The path of the interface's active connection; empty when it has none.
    ErrorCode ActiveConnection(const std::string& interfaceGuid, std::string& activePath) {
        activePath.clear();
        Device device;
        if (ErrorCode code = FindDevice(interfaceGuid, device); code != kSuccess) {
            return code;
        }
        BusError error;
        VariantPtr active =
            m_bus->GetNmProperty(device.path, kNmDeviceInterface, "ActiveConnection", error);
        if (!active) {
            return ToErrorCode(error);
        }
        activePath = VariantText(active.get());
        // NetworkManager reports "/" when there is no active connection, and it becomes empty text
        // here.
        if (activePath == "/") {
            activePath.clear();
        }
        return kSuccess;
    }

    // Stores connection settings in memory only where NetworkManager can (the newer method
    // with its in-memory flag), else through the older method, which writes them to disk.
    VariantPtr StoreInMemory(const std::string& path, const char* interface,
                             const StoreMethods& methods, GVariant* settings, BusError& error) {
        // The floating settings are sunk once, so both attempts can embed the same variant through
        // "@".
        const VariantPtr owned(g_variant_ref_sink(settings));
        VariantPtr reply =
            m_bus->CallNm(path, interface, methods.inMemory,
                          g_variant_new("(@a{sa{sv}}u@a{sv})", owned.get(), kNmFlagInMemory,
                                        g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                          methods.inMemoryReply, error);
        // Only an UnknownMethod error, from a NetworkManager without the in-memory method, leads
        // to the disk method; a success or any other failure is returned as it is.
        if (reply || error.name != kUnknownMethodError) {
            return reply;
        }
        // The error is cleared so that the second call's failure is not mixed with the first
        // one's.
        error = {};
        return m_bus->CallNm(path, interface, methods.toDisk,
                             g_variant_new("(@a{sa{sv}})", owned.get()), methods.toDiskReply,
                             error);
    }

    ErrorCode ListDevices(std::vector<Device>& devices) {
        devices.clear();
        // Every handle method reaches this check first, so a closed handle fails here.
        if (!m_bus) {
            return kErrorInvalidHandle;
        }
        BusError error;
        VariantPtr reply =
            m_bus->CallNm(kNmPath, kNmInterface, "GetDevices", nullptr, "(ao)", error);
        if (!reply) {
            return ToErrorCode(error);
        }
        for (const std::string& path : ObjectPaths(reply.get())) {
            BusError deviceError;
            VariantPtr type =
                m_bus->GetNmProperty(path, kNmDeviceInterface, "DeviceType", deviceError);
            // Each property read ends the list on a timeout; a device that vanished meanwhile
            // reads as not Wi-Fi, or as without an address, and is skipped.
            if (Unanswered(type, deviceError)) {
                return kErrorServiceRequestTimeout;
            }
            if (!type || VariantUint(type.get(), 0) != kNmDeviceTypeWifi) {
                continue;
            }
            VariantPtr permanent =
                m_bus->GetNmProperty(path, kWirelessInterface, "PermHwAddress", deviceError);
            if (Unanswered(permanent, deviceError)) {
                return kErrorServiceRequestTimeout;
            }
            VariantPtr current =
                m_bus->GetNmProperty(path, kWirelessInterface, "HwAddress", deviceError);
            if (Unanswered(current, deviceError)) {
                return kErrorServiceRequestTimeout;
            }
            VariantPtr name =
                m_bus->GetNmProperty(path, kNmDeviceInterface, "Interface", deviceError);
            if (Unanswered(name, deviceError)) {
                return kErrorServiceRequestTimeout;
            }
            // The permanent address gives the GUID when known, so the GUID does not follow changes
            // of the current address; a missing, unparsable or all-zero permanent address falls
            // back to the current one.
            auto mac = netcfg::ParseMacAddress(VariantText(permanent.get()));
            if (!mac || netcfg::IsZeroMac(*mac)) {
                mac = netcfg::ParseMacAddress(VariantText(current.get()));
            }
            if (!mac) {
                continue;
            }
            devices.push_back({path, netcfg::AdapterGuidText(*mac), VariantText(name.get())});
        }
        return kSuccess;
    }

    ErrorCode FindDevice(const std::string& guidText, Device& device) {
        std::vector<Device> devices;
        if (ErrorCode code = ListDevices(devices); code != kSuccess) {
            return code;
        }
        for (const Device& candidate : devices) {
            if (candidate.guidText == guidText) {
                device = candidate;
                return kSuccess;
            }
        }
        // An unknown GUID gives kErrorInvalidParameter.
        return kErrorInvalidParameter;
    }

    // Connections we store carry a name-based identifier of the interface and the profile name,
    // so only those are ever overwritten or deleted.
    static std::string ProfileUuid(const Device& device, const std::string& profileName) {
        // The same device and name always give the same UUID: the name-based GUID text of
        // "GUID/profile" loses its first and last character and is lowercased.
        std::string text = netcfg::NameBasedGuidText(device.guidText + "/" + profileName);
        text = text.substr(1, text.size() - 2);
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
        return text;
    }

    // `path` stays empty when there is no such connection.
    ErrorCode FindOurConnection(const std::string& uuid, std::string& path) {
        path.clear();
        BusError error;
        VariantPtr reply =
            m_bus->CallNm(kNmSettingsPath, kNmSettingsInterface, "GetConnectionByUuid",
                          g_variant_new("(s)", uuid.c_str()), "(o)", error);
        // An answered failure, such as no connection with this UUID, leaves path empty and still
        // answers success.
        if (Unanswered(reply, error)) {
            return kErrorServiceRequestTimeout;
        }
        if (reply) {
            const gchar* found = nullptr;
            // "&o" borrows the path from the reply, which lives until path has copied it.
            g_variant_get(reply.get(), "(&o)", &found);
            path = found;
        }
        return kSuccess;
    }

    // A connection named `id`, the one for `ssid` first; `found` stays empty when there is none.
    ErrorCode FindConnectionById(const std::string& id, const std::vector<std::uint8_t>& ssid,
                                 std::string& found) {
        found.clear();
        BusError error;
        VariantPtr reply = m_bus->CallNm(kNmSettingsPath, kNmSettingsInterface, "ListConnections",
                                         nullptr, "(ao)", error);
        if (Unanswered(reply, error)) {
            return kErrorServiceRequestTimeout;
        }
        // The first wireless connection with this id is kept as a fallback in case none matches
        // the SSID.
        std::string byIdOnly;
        for (const std::string& path : ObjectPaths(reply.get())) {
            VariantPtr settings = GetSettings(path, error);
            if (Unanswered(settings, error)) {
                return kErrorServiceRequestTimeout;
            }
            // A connection gone since the listing is skipped.
            if (!settings) {
                continue;
            }
            VariantPtr general = Group(settings.get(), "connection");
            if (GroupText(general.get(), "id") != id) {
                continue;
            }
            VariantPtr wireless = Group(settings.get(), "802-11-wireless");
            VariantPtr stored(
                wireless ? g_variant_lookup_value(wireless.get(), "ssid", G_VARIANT_TYPE_BYTESTRING)
                         : nullptr);
            // An exact SSID match wins at once and ends the search.
            if (stored && Bytes(stored.get()) == ssid) {
                found = path;
                return kSuccess;
            }
            // Only a connection with a wireless group can be the fallback.
            if (byIdOnly.empty() && wireless) {
                byIdOnly = path;
            }
        }
        found = byIdOnly;
        return kSuccess;
    }

    // Unwraps the reply tuple to its settings dictionary; on failure it returns null and error
    // holds the cause.
    VariantPtr GetSettings(const std::string& path, BusError& error) {
        VariantPtr reply =
            m_bus->CallNm(path, kConnectionInterface, "GetSettings", nullptr, "(a{sa{sv}})", error);
        if (!reply) {
            return nullptr;
        }
        return VariantPtr(g_variant_get_child_value(reply.get(), 0));
    }

    // Builds a floating a{sa{sv}} with the connection, wireless, optional WEP security, ipv4 and
    // ipv6 groups; the caller must sink it.
    static GVariant* BuildSettings(const WlanProfile& profile, const std::string& uuid,
                                   const std::string& interfaceName) {
        const bool adHoc = profile.bssType == BssType::kIndependent;
        GVariantBuilder all;
        g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));

        GVariantBuilder general;
        g_variant_builder_init(&general, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&general, "{sv}", "id", g_variant_new_string(profile.name.c_str()));
        g_variant_builder_add(&general, "{sv}", "uuid", g_variant_new_string(uuid.c_str()));
        g_variant_builder_add(&general, "{sv}", "type", g_variant_new_string("802-11-wireless"));
        g_variant_builder_add(&general, "{sv}", "autoconnect",
                              g_variant_new_boolean(profile.autoConnect));
        if (!interfaceName.empty()) {
            g_variant_builder_add(&general, "{sv}", "interface-name",
                                  g_variant_new_string(interfaceName.c_str()));
        }
        // For a user other than root the entry reads "user:name:", limiting the connection to the
        // effective user.
        if (const std::string owner = ConnectionOwner(); !owner.empty()) {
            const std::string entry = "user:" + owner + ":";
            const gchar* entries[] = {entry.c_str(), nullptr};
            g_variant_builder_add(&general, "{sv}", "permissions", g_variant_new_strv(entries, -1));
        }
        g_variant_builder_add(&all, "{sa{sv}}", "connection", &general);

        GVariantBuilder wireless;
        g_variant_builder_init(&wireless, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&wireless, "{sv}", "ssid", ByteArray(profile.ssid));
        g_variant_builder_add(&wireless, "{sv}", "mode",
                              g_variant_new_string(NmModeTextFromBssType(profile.bssType).c_str()));
        if (profile.wep) {
            g_variant_builder_add(&wireless, "{sv}", "security",
                                  g_variant_new_string("802-11-wireless-security"));
        }
        g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless", &wireless);

        if (profile.wep) {
            GVariantBuilder security;
            g_variant_builder_init(&security, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&security, "{sv}", "key-mgmt", g_variant_new_string("none"));
            g_variant_builder_add(
                &security, "{sv}", "auth-alg",
                g_variant_new_string(profile.sharedKeyAuthentication ? "shared" : "open"));
            // Example: keyIndex 1 stores the key as wep-key1 and sets wep-tx-keyidx to 1.
            const std::string keyName = "wep-key" + std::to_string(profile.keyIndex);
            g_variant_builder_add(&security, "{sv}", keyName.c_str(),
                                  g_variant_new_string(profile.wepKey.c_str()));
            g_variant_builder_add(&security, "{sv}", "wep-tx-keyidx",
                                  g_variant_new_uint32(profile.keyIndex));
            g_variant_builder_add(&security, "{sv}", "wep-key-type", g_variant_new_uint32(1));
            g_variant_builder_add(&all, "{sa{sv}}", "802-11-wireless-security", &security);
        }

        GVariantBuilder ipv4;
        g_variant_builder_init(&ipv4, G_VARIANT_TYPE("a{sv}"));
        // Ad hoc networks get link-local IPv4 and ignore IPv6; all others configure both
        // automatically.
        g_variant_builder_add(&ipv4, "{sv}", "method",
                              g_variant_new_string(adHoc ? "link-local" : "auto"));
        g_variant_builder_add(&all, "{sa{sv}}", "ipv4", &ipv4);
        GVariantBuilder ipv6;
        g_variant_builder_init(&ipv6, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&ipv6, "{sv}", "method",
                              g_variant_new_string(adHoc ? "ignore" : "auto"));
        g_variant_builder_add(&all, "{sa{sv}}", "ipv6", &ipv6);
        return g_variant_builder_end(&all);
    }

    std::unique_ptr<Bus> m_bus;
};

}  // namespace

namespace {

// A bus connection; `owner` is the unique name holding NetworkManager's name, empty when none.
std::unique_ptr<Bus> ConnectBus(const std::string& address, std::string& owner) {
    // The connection error is not passed out; a failed connection leaves owner empty and returns
    // null.
    BusError error;
    auto bus = Bus::Connect(address, error);
    owner = bus ? bus->NameOwner(kNmService) : "";
    return bus;
}

// A bus connection; `nmRunning` tells whether NetworkManager's name is on it.
std::unique_ptr<Bus> ConnectBus(const std::string& address, bool& nmRunning) {
    BusError error;
    auto bus = Bus::Connect(address, error);
    nmRunning = bus && bus->NameHasOwner(kNmService);
    return bus;
}

}  // namespace

// A handle is made only when NetworkManager's name has an owner; otherwise the bus is dropped and
// the service counts as not active.
ErrorCode NmWlanClient::OpenHandle(std::unique_ptr<IWlanHandle>& handle) {
    handle.reset();
    bool nmRunning = false;
    auto bus = ConnectBus(m_busAddress, nmRunning);
    if (!nmRunning) {
        return kErrorServiceNotActive;
    }
    handle = std::make_unique<NmWlanHandle>(std::move(bus));
    return kSuccess;
}

AdapterPermissionAnswer QueryAdapterPermission(const std::string& busAddress) {
    AdapterPermissionAnswer answer;
    std::string owner;
    auto bus = ConnectBus(busAddress, owner);
    // No bus and no owner of the name both end here as not running.
    if (owner.empty()) {
        answer.detail = "NetworkManager is not running";
        return answer;
    }
    BusError error;
    VariantPtr reply =
        bus->CallNm(kNmPath, kNmInterface, "GetPermissions", nullptr, "(a{ss})", error);
    if (!reply) {
        switch (ToErrorCode(error)) {
            case kErrorServiceNotActive:
                answer.permission = AdapterPermission::kServiceNotRunning;
                break;
            case kErrorServiceRequestTimeout:
                answer.permission = AdapterPermission::kServiceNotAnswering;
                break;
            default:
                answer.permission = AdapterPermission::kRefused;
                break;
        }
        answer.detail = "GetPermissions failed: " + error.message;
        return answer;
    }
    VariantPtr table(g_variant_get_child_value(reply.get(), 0));
    answer.permission = AdapterPermission::kGranted;
    // Each listed action must answer "yes" for kGranted, and each answer, or "(none)" when it is
    // missing, goes into detail either way.
    for (const char* action : kAdHocPermissions) {
        const gchar* value = nullptr;
        const std::string result =
            g_variant_lookup(table.get(), action, "&s", &value) ? value : "(none)";
        if (result != "yes") {
            answer.permission = AdapterPermission::kRefused;
        }
        // Without the common "org.freedesktop.NetworkManager." in front.
        const std::string name = std::string(action).substr(sizeof kNmInterface);
        answer.detail += (answer.detail.empty() ? "" : " ") + name + "=" + result;
    }
    return answer;
}

namespace {

constexpr char kSystemdService[] = "org.freedesktop.systemd1";
constexpr char kSystemdPath[] = "/org/freedesktop/systemd1";
constexpr char kSystemdManager[] = "org.freedesktop.systemd1.Manager";
constexpr char kSystemdUnit[] = "org.freedesktop.systemd1.Unit";
constexpr char kNmUnit[] = "NetworkManager.service";
constexpr ErrorCode kErrorServiceDoesNotExist = 1060;

// Only these two names stand for the wireless service; any other name gives
// kErrorServiceDoesNotExist.
bool IsWirelessServiceName(const std::string& name) {
    return name == "Wlansvc" || name == "WZCSVC";
}

}  // namespace

ErrorCode NmServiceControl::QueryStatus(const std::string& serviceName, ServiceStatus& status) {
    // Starts as stopped with the wait hint, the answer of every path below that sets no other
    // state.
    status = {ServiceState::kStopped, kWaitHintMs};
    if (!IsWirelessServiceName(serviceName)) {
        return kErrorServiceDoesNotExist;
    }
    std::string owner;
    auto bus = ConnectBus(m_busAddress, owner);
    if (!bus) {
        return kErrorServiceNotActive;
    }
    BusError error;
    if (!owner.empty()) {
        // Running for us only when it answers.
        bus->CallNm(kNmPath, "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr, error);
        // The Ping reply is not used: only a missing reply is a timeout, and any other error still
        // counts as running.
        if (error.noReply) {
            return kErrorServiceRequestTimeout;
        }
        status.state = ServiceState::kRunning;
        return kSuccess;
    }
    VariantPtr unit = bus->Call(kSystemdService, kSystemdPath, kSystemdManager, "GetUnit",
                                g_variant_new("(s)", kNmUnit), "(o)", error);
    // A unit that could not be looked up reads as stopped.
    if (!unit) {
        return kSuccess;  // not loaded, or no systemd: stopped
    }
    const gchar* path = nullptr;
    g_variant_get(unit.get(), "(&o)", &path);
    // A failed property read gives empty text, which keeps the stopped state.
    VariantPtr active = bus->GetProperty(kSystemdService, path, kSystemdUnit, "ActiveState", error);
    const std::string state = VariantText(active.get());
    if (state == "activating" || state == "active" || state == "reloading") {
        // Running for us only once the bus name is there.
        status.state = ServiceState::kStartPending;
    } else if (state == "deactivating") {
        status.state = ServiceState::kStopPending;
    }
    return kSuccess;
}

// Never starts anything: once the bus answers, the result is already running or not started.
ErrorCode NmServiceControl::Start(const std::string& serviceName) {
    if (!IsWirelessServiceName(serviceName)) {
        return kErrorServiceDoesNotExist;
    }
    bool nmRunning = false;
    auto bus = ConnectBus(m_busAddress, nmRunning);
    if (!bus) {
        return kErrorServiceNotActive;
    }
    // NetworkManager manages every interface, wired ones too: starting it would reconfigure
    // the machine's network. A stopped one stays stopped.
    return nmRunning ? kErrorServiceAlreadyRunning : kErrorServiceNotStarted;
}

}  // namespace platform::wlan
