#pragma once
// A private, synchronous connection to a message bus for talking to NetworkManager and
// systemd: every object it hands out is released by its owner.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::netcfg {

struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v != nullptr) {
            g_variant_unref(v);
        }
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct BusError {
    std::string name;  // the D-Bus error name; empty for local failures
    std::string message;
    bool failed = false;
    bool noReply = false;  // the peer holds its name but did not answer in time
};

// How long a call waits for its reply unless told otherwise.
inline constexpr int kDefaultCallTimeoutMs = 20000;

// How long a call to NetworkManager waits for its reply. NetworkManager answers each method the
// program uses once it has checked the caller's rights and started the work: a scan or a
// connection completes later, and the program polls for it with bounds of its own.
inline constexpr int kNmCallTimeoutMs = 3000;
// A NetworkManager that let a call pass unanswered is taken as failed for this long: calls to
// it (the same bus, the same holder of its name) fail at once, from every connection of the
// process, so that a silent NetworkManager costs one wait in this time.
inline constexpr int kNmSilenceRememberedMs = 10000;

inline constexpr char kNmService[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
inline constexpr char kNmInterface[] = "org.freedesktop.NetworkManager";
inline constexpr char kNmDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kNmSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
inline constexpr char kNmSettingsInterface[] = "org.freedesktop.NetworkManager.Settings";

class Bus {
public:
    // Connects to the bus at `address`; an empty address means the system bus. Null on failure.
    static std::unique_ptr<Bus> Connect(const std::string& address, BusError& error);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Calls a method; `args` (may be null) is consumed when floating. Null with `error` set
    // on failure, also when no reply came within `timeoutMs`.
    VariantPtr Call(const char* destination, const std::string& path, const char* interface,
                    const char* method, GVariant* args, const char* replyType, BusError& error,
                    int timeoutMs = kDefaultCallTimeoutMs);
    // One property, unboxed from its variant.
    VariantPtr GetProperty(const char* destination, const std::string& path, const char* interface,
                           const char* name, BusError& error);
    // A call to NetworkManager: within kNmCallTimeoutMs. One left unanswered marks the holder
    // of NetworkManager's name as silent; while it is, calls fail at once, null with
    // `error.noReply`. An answer (of any kind) ends the silence.
    VariantPtr CallNm(const std::string& path, const char* interface, const char* method,
                      GVariant* args, const char* replyType, BusError& error);
    VariantPtr GetNmProperty(const std::string& path, const char* interface, const char* name,
                             BusError& error);
    bool NameHasOwner(const char* name);
    // The unique name that holds `name`; empty when nobody does.
    std::string NameOwner(const char* name);

private:
    Bus(GDBusConnection* connection, std::string address)
        : m_connection(connection), m_address(std::move(address)) {}
    GDBusConnection* m_connection;
    std::string m_address;  // as connected to: the system bus's is looked up
};

// Text of a string or object-path variant; empty otherwise.
std::string VariantText(GVariant* value);
// An unsigned 32-bit variant, or `fallback`.
guint32 VariantUint(GVariant* value, guint32 fallback);

}  // namespace platform::netcfg
