/*
 * An in-memory INetConfig for tests: setters script the adapters, the configured addresses and the
 * outcome of Apply, and every Apply call is recorded whatever it returns. Apply rewrites the
 * matching adapter only when the status is kApplied and taking effect is on, so a later
 * ListAdapters shows the change. One mutex guards all state, so a test may script and inspect from
 * another thread while the code under test calls in.
 */
#pragma once
// Test double: adapters kept in memory; Apply records the change and, unless told otherwise,
// makes it take effect on the adapter.

#include <mutex>

#include "platform/netcfg/NetConfig.h"

namespace platform::netcfg {

class FakeNetConfig : public INetConfig {
public:
    // The arguments of one Apply call as received, kept in call order, including calls that failed
    // or changed nothing.
    struct Applied {
        std::string adapterName;
        AddressChange change;
        std::chrono::milliseconds limit{0};
    };

    bool ListAdapters(std::vector<AdapterInfo>& adapters) override {
        std::lock_guard lock(m_mutex);
        // On this scripted failure the caller's vector is left as it was, not cleared.
        if (!m_listWorks) {
            return false;
        }
        adapters = m_adapters;
        return true;
    }
    bool ReadConfiguredAddresses(const std::string& adapterName,
                                 ConfiguredAddresses& configured) override {
        std::lock_guard lock(m_mutex);
        // Cleared first, so an adapter that was never registered reads as having no configured
        // addresses.
        configured = {};
        // The whole list is scanned, so when SetConfigured was called twice for one name, the
        // later entry wins.
        for (const auto& [name, addresses] : m_configured) {
            if (name == adapterName) {
                configured = addresses;
            }
        }
        // One flag for every adapter, set by the most recent SetConfigured; the addresses are
        // filled in even when it reports false.
        return m_configuredWorks;
    }
    ApplyStatus Apply(const std::string& adapterName, const AddressChange& change,
                      std::chrono::milliseconds limit) override {
        std::lock_guard lock(m_mutex);
        // Recorded before the status is looked at, so kInvalid and kTimedOut calls appear in
        // AppliedChanges too.
        m_applied.push_back({adapterName, change, limit});
        if (m_status == ApplyStatus::kApplied && m_takesEffect) {
            for (AdapterInfo& adapter : m_adapters) {
                if (adapter.name == adapterName) {
                    adapter.dhcpEnabled = change.dhcp;
                    // With DHCP the adapter gets fixed addresses written here, not anything from
                    // change; a static change is copied field by field, empty fields included.
                    adapter.ipAddress = change.dhcp ? "192.168.1.77" : change.ipAddress;
                    adapter.subnetMask = change.dhcp ? "255.255.255.0" : change.subnetMask;
                    adapter.gateway = change.dhcp ? "192.168.1.1" : change.gateway;
                }
            }
        }
        return m_status;
    }

    void SetAdapters(std::vector<AdapterInfo> adapters) {
        std::lock_guard lock(m_mutex);
        m_adapters = std::move(adapters);
    }
    void SetListWorks(bool works) {
        std::lock_guard lock(m_mutex);
        m_listWorks = works;
    }
    void SetConfigured(const std::string& adapterName, ConfiguredAddresses configured,
                       bool works = true) {
        std::lock_guard lock(m_mutex);
        // Appends and never replaces; ReadConfiguredAddresses decides which entry counts.
        m_configured.emplace_back(adapterName, std::move(configured));
        m_configuredWorks = works;
    }
    // The status Apply returns; anything but kApplied leaves the adapter alone.
    void SetApplyStatus(ApplyStatus status) {
        std::lock_guard lock(m_mutex);
        m_status = status;
    }
    // Off: Apply reports success but changes nothing.
    void SetTakesEffect(bool takesEffect) {
        std::lock_guard lock(m_mutex);
        m_takesEffect = takesEffect;
    }
    // A copy taken under the lock, so the test can inspect it while Apply keeps appending.
    std::vector<Applied> AppliedChanges() const {
        std::lock_guard lock(m_mutex);
        return m_applied;
    }

private:
    // Mutable so that the const AppliedChanges can lock it.
    mutable std::mutex m_mutex;
    std::vector<AdapterInfo> m_adapters;
    std::vector<std::pair<std::string, ConfiguredAddresses>> m_configured;
    std::vector<Applied> m_applied;
    bool m_listWorks = true;
    bool m_configuredWorks = true;
    bool m_takesEffect = true;
    ApplyStatus m_status = ApplyStatus::kApplied;
};

}  // namespace platform::netcfg
