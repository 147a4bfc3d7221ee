/*
 * Sets up a test fixture that builds a CWirelessLANManager from a WirelessLANPlatform made of
 * in-memory fakes. The wireless client, service control and network configuration are shared_ptrs
 * that the fixture and the manager hold together, so a test can change what the fakes return after
 * the manager is built. Platform() copies networkKey and binds the sleeper to the fixture, so a
 * change to either takes effect only after Build(). Tests that change the reported OS version must
 * call Build() afterwards; TearDown resets that process-wide version.
 */
#pragma once
// A wireless LAN manager on the in-memory wireless client, service and adapters, with a
// sleeper that records instead of sleeping.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Projector.h"
#include "common/util/SystemUtility.h"
#include "model/discovery/WirelessLANManager.h"
#include "platform/netcfg/FakeNetConfig.h"
#include "platform/wlan/FakeWlan.h"

namespace wireless_test {

using namespace std::chrono_literals;
using tavex::pathwick::common::CProjector;
using tavex::pathwick::common::CResult;
using tavex::pathwick::common::GUID;
using tavex::pathwick::common::IProjector;
using tavex::pathwick::common::ProjectorList;
using tavex::pathwick::model::CWirelessLANManager;
using tavex::pathwick::model::IPSettings;
using tavex::pathwick::model::WirelessLANPlatform;
using tavex::pathwick::model::WlanConnectionInfo;
namespace wlan = platform::wlan;
namespace netcfg = platform::netcfg;

inline const std::string kGuidText = "{0D5C7B0A-1111-4222-8333-444455556666}";
inline const std::string kOtherGuidText = "{9A8B7C6D-AAAA-4BBB-8CCC-DDDDEEEEFFFF}";

// Converts to wide text character by character, which is enough for the ASCII GUID strings used
// here.
inline GUID ToGuid(const std::string& text) {
    GUID guid;
    tavex::pathwick::common::GuidFromText(std::wstring(text.begin(), text.end()), guid);
    return guid;
}

// SSIDs are stored as raw bytes in the fake network lists and profiles, so the tests compare them
// in this form.
inline std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

inline long long TotalMs(const std::vector<std::chrono::milliseconds>& sleeps) {
    long long total = 0;
    for (auto s : sleeps) {
        total += s.count();
    }
    return total;
}

class WirelessFixture : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
    // The reported OS version is process-wide, so resetting it keeps a test's version change from
    // leaking into the next test.
    void TearDown() override { tavex::common::ResetReportedOSVersion(); }

    // Rebuilds the manager, e.g. after a change of the reported Windows version.
    void Build() { manager = std::make_unique<CWirelessLANManager>(Platform()); }

    // The fixture's parts: in-memory wireless client and service, the fake network
    // configuration, a sleeper that records each pause, and the network key.
    WirelessLANPlatform Platform() {
        WirelessLANPlatform platform;
        platform.wlan = wlanClient;
        platform.service = service;
        platform.netConfig = net;
        // Each pause is recorded under the mutex, and the hook is copied there too. The hook is
        // then called after the lock is released, so a hook that calls Sleeps() does not deadlock
        // on the non-recursive mutex.
        platform.sleeper = [this](std::chrono::milliseconds time) {
            std::function<void()> hook;
            {
                std::lock_guard lock(sleepMutex);
                sleeps.push_back(time);
                hook = onSleep;
            }
            if (hook) {
                hook();
            }
        };
        platform.networkKey = networkKey;
        return platform;
    }
    void UseXp() {
        tavex::common::SetReportedOSVersion(5, 1);
        Build();
    }
    // Open with the service running.
    void OpenManager() {
        CResult result;
        // ASSERT_TRUE in a helper returns only from the helper, so the test body keeps running
        // after a failed Open.
        ASSERT_TRUE(manager->Open(result));
    }
    // Returns a copy made under the lock, so callers never read the vector while the sleeper adds
    // to it.
    std::vector<std::chrono::milliseconds> Sleeps() {
        std::lock_guard lock(sleepMutex);
        return sleeps;
    }

    std::shared_ptr<wlan::FakeWlanClient> wlanClient = std::make_shared<wlan::FakeWlanClient>();
    std::shared_ptr<wlan::FakeServiceControl> service =
        std::make_shared<wlan::FakeServiceControl>();
    std::shared_ptr<netcfg::FakeNetConfig> net = std::make_shared<netcfg::FakeNetConfig>();
    std::string networkKey = tavex::pathwick::model::kDefaultProjectorNetworkKey;
    std::mutex sleepMutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> onSleep;
    std::unique_ptr<CWirelessLANManager> manager;
};

}  // namespace wireless_test
