/*
 * Checks how the session bus address is chosen and applied: an address already in the environment
 * is kept, an unset or empty one is replaced by the user's bus socket when the runtime folder
 * holds a socket named bus, and otherwise kNoSessionBus is used. The first test drives
 * ChooseSessionBusAddress directly with folders that hold a socket, a plain file, a folder or
 * nothing. The second runs KeepOffAutolaunchedSessionBus against the real environment. It checks
 * DBUS_SESSION_BUS_ADDRESS afterwards, before and after the socket exists.
 */
#include "platform/ui/SessionBus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/TempFiles.h"

namespace tavex::platform::ui {
namespace {

// A listening UNIX socket at path, closed with the object.
class BusSocket {
public:
    // Binding is what creates the socket file at path. The test relies on that file, because a
    // plain file or a folder named bus must not count. A failed bind marks the test failed but
    // still builds the object.
    explicit BusSocket(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zero-initialised and at most size - 1 bytes are copied, so sun_path
        // stays terminated. A longer path is cut short.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ADD_FAILURE() << "cannot bind " << path;
        }
    }
    ~BusSocket() { ::close(m_fd); }
    BusSocket(const BusSocket&) = delete;
    BusSocket& operator=(const BusSocket&) = delete;

private:
    int m_fd = -1;
};

TEST(SessionBus, TheAddressGivenElseTheUsersBusElseNone) {
    const skvtest::TempFolder withBus("skv-bus");
    const BusSocket socket(withBus.File("bus"));
    const skvtest::TempFolder withFile("skv-bus");
    skvtest::WriteText(withFile / "bus", "not a socket");
    const skvtest::TempFolder withFolder("skv-bus");
    std::filesystem::create_directory(withFolder / "bus");
    const skvtest::TempFolder empty("skv-bus");
    // The expected address for the user's bus is the socket's path behind a "unix:path=" prefix.
    const std::string userBus = "unix:path=" + withBus.File("bus");

    struct Case {
        const char* what;
        const char* current;
        std::string runtime;  // "-": XDG_RUNTIME_DIR unset
        std::string expected;
    };
    // Each row gives the current address (nullptr when unset), the runtime folder and the address
    // that must come back. An empty expected string means the given address stays as it is.
    const Case cases[] = {
        {"an address given is kept", "unix:path=/run/elsewhere", withBus.path(), ""},
        {"so is one that opens nothing", "disabled:", "-", ""},
        {"no address: the user's bus", nullptr, withBus.path(), userBus},
        {"an empty address counts as none", "", withBus.path(), userBus},
        {"a file named bus is no bus", nullptr, withFile.path(), kNoSessionBus},
        {"nor is a folder", nullptr, withFolder.path(), kNoSessionBus},
        {"no bus in the runtime folder", nullptr, empty.path(), kNoSessionBus},
        {"a runtime folder that does not exist", nullptr, empty.File("gone"), kNoSessionBus},
        {"an empty runtime folder name", nullptr, "", kNoSessionBus},
        {"no runtime folder", nullptr, "-", kNoSessionBus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // "-" becomes nullptr, so an unset XDG_RUNTIME_DIR is tested apart from an empty one.
        EXPECT_EQ(
            ChooseSessionBusAddress(c.current, c.runtime == "-" ? nullptr : c.runtime.c_str()),
            c.expected);
    }
}

TEST(SessionBus, TheStartUpStepSetsTheChosenAddress) {
    const skvtest::TempFolder runtime("skv-bus");
    const skvtest::ScopedEnv folder("XDG_RUNTIME_DIR", runtime.path());
    {
        // Runs before the socket exists, so the empty address, which counts as none, has to become
        // kNoSessionBus.
        skvtest::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
        KeepOffAutolaunchedSessionBus();
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), kNoSessionBus);
    }
    // Made only now, so the next block finds a bus in the runtime folder that the first block did
    // not.
    const BusSocket socket(runtime.File("bus"));
    {
        skvtest::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        KeepOffAutolaunchedSessionBus();
        EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")),
                  "unix:path=" + runtime.File("bus"));
    }
    {
        // An address that is already set must survive the start-up step unchanged.
        skvtest::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/elsewhere");
        KeepOffAutolaunchedSessionBus();
        EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/run/elsewhere");
    }
}

}  // namespace
}  // namespace tavex::platform::ui
