/*
 * Implements Bus over a GDBusConnection. Connect resolves the system bus address when none is
 * given and opens a private connection. Call is the synchronous base under the property,
 * name-owner and NetworkManager wrappers, and TakeError turns each GError into a BusError,
 * deciding whether it counts as no reply. CallNm adds a process-wide record of NetworkManagers
 * that timed out, keyed by bus address and holding the owner's unique name. While such an entry is
 * fresh and that owner still holds the name, calls fail at once.
 */
#include "platform/netcfg/NmBus.h"

#include <chrono>
#include <map>
#include <mutex>

namespace platform::netcfg {

namespace {

using Clock = std::chrono::steady_clock;

// NetworkManagers that held their name but let a call pass unanswered, by bus address: the
// unique name that held it, and until when it counts as silent.
class SilentServices {
public:
    // The holder remembered as silent on `address`, empty when none is.
    std::string Holder(const std::string& address) {
        // Expired entries are removed on read: an entry noted at time t is erased by the first
        // Holder call at or after t plus kNmSilenceRememberedMs.
        std::lock_guard lock(m_lock);
        const auto found = m_silent.find(address);
        if (found == m_silent.end()) {
            return "";
        }
        if (Clock::now() >= found->second.until) {
            m_silent.erase(found);
            return "";
        }
        return found->second.holder;
    }
    void NoteSilent(const std::string& address, const std::string& holder) {
        std::lock_guard lock(m_lock);
        // Overwrites any earlier entry, so the window restarts from now and follows the newest
        // holder.
        m_silent[address] = {holder,
                             Clock::now() + std::chrono::milliseconds(kNmSilenceRememberedMs)};
    }
    void NoteAnswered(const std::string& address) {
        std::lock_guard lock(m_lock);
        m_silent.erase(address);
    }

private:
    struct Silence {
        std::string holder;
        Clock::time_point until;
    };
    std::mutex m_lock;
    std::map<std::string, Silence> m_silent;
};

// A function-local static shared by every Bus in the process; C++ makes its first construction
// thread-safe.
SilentServices& Silent() {
    static SilentServices silent;
    return silent;
}

// Drops arguments that will not be sent, as the call would have.
void DropArguments(GVariant* args) {
    if (args != nullptr) {
        // For a floating value, ref_sink takes the floating reference and unref frees it, as the
        // call would have; for a non-floating one the pair leaves the caller's reference
        // untouched.
        g_variant_unref(g_variant_ref_sink(args));
    }
}

struct ErrorFree {
    void operator()(GError* e) const {
        if (e != nullptr) {
            g_error_free(e);
        }
    }
};

void TakeError(GError* raw, BusError& error) {
    // Owning the GError frees it on every path; a null one gives the generic message below.
    std::unique_ptr<GError, ErrorFree> owned(raw);
    error.failed = true;
    error.name.clear();
    error.message = owned ? owned->message : "unknown failure";
    if (owned && g_dbus_error_is_remote_error(owned.get())) {
        gchar* name = g_dbus_error_get_remote_error(owned.get());
        if (name != nullptr) {
            error.name = name;
            g_free(name);
        }
        g_dbus_error_strip_remote_error(owned.get());
        // The remote prefix is stripped, so message holds only the peer's text. The bus error
        // names below mark noReply as well as a local time-out, and CallNm tells the two apart by
        // whether a name was set.
        error.message = owned->message;
    }
    // Our own time-out, or the bus daemon's on our behalf.
    error.noReply = (owned && g_error_matches(owned.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) ||
                    error.name == "org.freedesktop.DBus.Error.NoReply" ||
                    error.name == "org.freedesktop.DBus.Error.Timeout" ||
                    error.name == "org.freedesktop.DBus.Error.TimedOut";
}

}  // namespace

std::unique_ptr<Bus> Bus::Connect(const std::string& address, BusError& error) {
    GError* raw = nullptr;
    std::string busAddress = address;
    // An empty address is resolved here and stored as m_address, so every connection to the system
    // bus shares one key in the silence record.
    if (busAddress.empty()) {
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &raw);
        if (system == nullptr) {
            TakeError(raw, error);
            return nullptr;
        }
        busAddress = system;
        g_free(system);
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    if (connection == nullptr) {
        TakeError(raw, error);
        return nullptr;
    }
    // Otherwise GLib would terminate the process when the peer closes the connection.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    return std::unique_ptr<Bus>(new Bus(connection, busAddress));
}

Bus::~Bus() {
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

VariantPtr Bus::Call(const char* destination, const std::string& path, const char* interface,
                     const char* method, GVariant* args, const char* replyType, BusError& error,
                     int timeoutMs) {
    GError* raw = nullptr;
    // Never with interactive authorisation: a call runs on a worker thread, often under a lock
    // and within its time-out, and the restore at the end of a session must not wait on a
    // password prompt. What polkit would ask a password for is refused at once instead.
    GVariant* reply = g_dbus_connection_call_sync(
        m_connection, destination, path.c_str(), interface, method, args,
        replyType != nullptr ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, &raw);
    // error is written only on failure; on success it keeps whatever a caller's earlier call left
    // in it.
    if (reply == nullptr) {
        TakeError(raw, error);
    }
    return VariantPtr(reply);
}

VariantPtr Bus::GetProperty(const char* destination, const std::string& path, const char* interface,
                            const char* name, BusError& error) {
    VariantPtr reply = Call(destination, path, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", interface, name), "(v)", error);
    if (!reply) {
        return nullptr;
    }
    GVariant* inner = nullptr;
    // "(v)" yields a new reference to the inner value, owned by the returned pointer; the outer
    // reply is released at return.
    g_variant_get(reply.get(), "(v)", &inner);
    return VariantPtr(inner);
}

VariantPtr Bus::CallNm(const std::string& path, const char* interface, const char* method,
                       GVariant* args, const char* replyType, BusError& error) {
    const std::string silent = Silent().Holder(m_address);
    // The silence holds only while the same unique name owns NetworkManager's service; a restarted
    // NetworkManager has a new unique name and is tried again. A live entry costs one GetNameOwner
    // round trip per call.
    if (!silent.empty() && NameOwner(kNmService) == silent) {
        // The call never takes args, so they are released here.
        DropArguments(args);
        error.failed = true;
        error.noReply = true;
        error.name.clear();
        error.message = "NetworkManager did not answer a moment ago";
        return nullptr;
    }
    VariantPtr reply =
        Call(kNmService, path, interface, method, args, replyType, error, kNmCallTimeoutMs);
    // Any reply, or any error other than a missing reply, counts as an answer and clears the
    // entry.
    if (reply || !error.noReply) {
        Silent().NoteAnswered(m_address);
        return reply;
    }
    // Silent: our own bound ran out while it held its name. A "no reply" from the bus comes
    // from a NetworkManager that left it during the call: gone, not silent.
    if (!error.name.empty()) {
        return reply;
    }
    // Recorded only if someone still holds the name; with no holder, later calls go out normally.
    if (const std::string holder = NameOwner(kNmService); !holder.empty()) {
        Silent().NoteSilent(m_address, holder);
    }
    return reply;
}

VariantPtr Bus::GetNmProperty(const std::string& path, const char* interface, const char* name,
                              BusError& error) {
    VariantPtr reply = CallNm(path, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", interface, name), "(v)", error);
    if (!reply) {
        return nullptr;
    }
    GVariant* inner = nullptr;
    g_variant_get(reply.get(), "(v)", &inner);
    return VariantPtr(inner);
}

bool Bus::NameHasOwner(const char* name) {
    BusError error;
    VariantPtr reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameHasOwner", g_variant_new("(s)", name), "(b)", error);
    // A failed call reads as "not owned".
    if (!reply) {
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

std::string Bus::NameOwner(const char* name) {
    BusError error;
    VariantPtr reply = Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "GetNameOwner", g_variant_new("(s)", name), "(s)", error);
    if (!reply) {
        return "";  // org.freedesktop.DBus.Error.NameHasNoOwner
    }
    const gchar* owner = nullptr;
    g_variant_get(reply.get(), "(&s)", &owner);
    // Copied into the returned string before the reply that owns it is released.
    return owner;
}

std::string VariantText(GVariant* value) {
    if (value != nullptr && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))) {
        // The borrowed text is copied into the result, so it outlives value.
        return g_variant_get_string(value, nullptr);
    }
    return "";
}

guint32 VariantUint(GVariant* value, guint32 fallback) {
    // Null or any other type gives fallback; an int32 variant, for example, does too.
    if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
        return g_variant_get_uint32(value);
    }
    return fallback;
}

}  // namespace platform::netcfg
