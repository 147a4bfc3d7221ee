/*
 * Tests the system helpers: the OS record that GetOSInformation fills in, and the mapping of
 * locale names and environment variables to numeric language ids. It also covers stepping an IPv4
 * address text to the next one, the administrator check and host resolution. Checks that need
 * privileges or change process-wide state run in a forked child through RunInChild, where exit
 * code kChildSkipped turns into a skip when the machine refuses the setup. LocaleEnvironment and
 * OSVersionGuard restore the locale variables and the injected version when a test ends, so later
 * tests see the real values.
 */
#include "common/util/SystemUtility.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>

namespace tavex::common {
namespace {

// Must differ from 0 and 1 so that a refused setup is not read as a pass or a failure.
constexpr int kChildSkipped = 77;

// Runs the check in a child process: 0 passed, 1 failed, kChildSkipped could not set up.
int RunInChild(const std::function<int()>& check) {
    // Forking keeps changes such as dropping the user id or entering a new network namespace out
    // of the test process.
    const pid_t child = ::fork();
    // _exit skips the atexit handlers and static destructors the child inherited, so only the
    // check's result leaves it.
    if (child == 0) {
        ::_exit(check());
    }
    int status = 0;
    // A failed fork, a failed wait or a child ended by a signal count as failure, never as a skip.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return 1;
    }
    return WEXITSTATUS(status);
}

// GTEST_SKIP returns from the test body, so nothing after the macro runs; do-while(0) lets the
// macro act as a single statement.
#define EXPECT_CHILD_PASSES(check)                           \
    do {                                                     \
        const int result = RunInChild(check);                \
        if (result == kChildSkipped) {                       \
            GTEST_SKIP() << "not permitted on this machine"; \
        }                                                    \
        EXPECT_EQ(result, 0);                                \
    } while (0)

// Clears the locale variables for the test's lifetime; Set adds one.
class LocaleEnvironment {
public:
    // Saves and unsets all four variables, so a case sees only those it sets.
    LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (const char* value = ::getenv(kNames[i])) {
                m_saved[i] = value;
            }
            ::unsetenv(kNames[i]);
        }
    }
    // Restores each saved value, or leaves the variable unset if it was unset before.
    ~LocaleEnvironment() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i]) {
                ::setenv(kNames[i], m_saved[i]->c_str(), 1);
            } else {
                ::unsetenv(kNames[i]);
            }
        }
    }
    void Set(const char* name, const char* value) { ::setenv(name, value, 1); }

private:
    static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // One slot per entry of kNames, in the same order; empty where the variable was unset.
    std::optional<std::string> m_saved[4];
};

class OSVersionGuard {
public:
    // Resetting in the destructor keeps an injected version from outliving a test that stops
    // early.
    ~OSVersionGuard() { ResetReportedOSVersion(); }
};

TEST(SystemUtility, OSInformationReportsAFixedWindowsVersionAndTheKernel) {
    const OSInformation info = GetOSInformation();
    // The version numbers are constant whatever the kernel. The running kernel's release appears
    // only in the version text, which is capped at 127 characters.
    EXPECT_EQ(info.osVersion.size, sizeof(OSVersionRecord));
    EXPECT_EQ(info.osVersion.majorVersion, 6u);
    EXPECT_EQ(info.osVersion.minorVersion, 1u);
    EXPECT_EQ(info.osVersion.platformId, 2u);
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_NE(GetCSDVersionText(info).find(
                  std::wstring(names.release, names.release + std::strlen(names.release))),
              std::wstring::npos);
    EXPECT_LE(GetCSDVersionText(info).size(), 127u);
    EXPECT_GE(info.system.numberOfProcessors, 1u);
    EXPECT_NE(info.system.activeProcessorMask, 0u);
    EXPECT_GT(info.system.pageSize, 0u);
    EXPECT_EQ(info.memory.length, sizeof(MemoryRecord));
    EXPECT_GT(info.memory.totalPhys, 0u);
    EXPECT_LE(info.memory.availPhys, info.memory.totalPhys);
    EXPECT_LE(info.memory.memoryLoad, 100u);
    EXPECT_GE(info.memory.totalPageFile, info.memory.totalPhys);
}

TEST(SystemUtility, ReportedVersionCanBeInjected) {
    OSVersionGuard guard;
    // The injected numbers replace the reported ones until ResetReportedOSVersion is called.
    SetReportedOSVersion(5, 1);
    EXPECT_EQ(GetOSInformation().osVersion.majorVersion, 5u);
    EXPECT_EQ(GetOSInformation().osVersion.minorVersion, 1u);
    ResetReportedOSVersion();
    EXPECT_EQ(GetOSInformation().osVersion.majorVersion, 6u);
}

TEST(SystemUtility, LanguageIdFromLocaleName) {
    struct Case {
        const char* name;
        std::optional<std::uint16_t> expected;
    };
    // Lookup ignores case and the codeset and modifier suffixes, accepts '-' as a separator, and
    // treats C and POSIX as 1033. A bare language and an unlisted region such as de_BE take the
    // language's default id, while an unknown or empty language gives nothing.
    const Case cases[] = {
        {"ja_JP.UTF-8", 1041}, {"ja", 1041},
        {"de_DE.UTF-8", 1031}, {"de_CH", 2055},
        {"de_AT@euro", 3079},  {"de_BE", 1031},
        {"fr_CA.UTF-8", 3084}, {"fr_FR", 1036},
        {"fy_NL", 1122},       {"it_CH", 2064},
        {"es_ES.UTF-8", 3082}, {"es_MX", 2058},
        {"es_US", 21514},      {"nl_BE", 2067},
        {"zh_CN.UTF-8", 2052}, {"zh_SG", 4100},
        {"zh_TW.UTF-8", 1028}, {"zh", 2052},
        {"en_US.UTF-8", 1033}, {"en_GB", 2057},
        {"C", 1033},           {"C.UTF-8", 1033},
        {"POSIX", 1033},       {"pt-BR", 1046},
        {"DE_at", 3079},       {"xx_YY", std::nullopt},
        {"", std::nullopt},    {".UTF-8", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::LanguageIdFromLocaleName(c.name), c.expected) << c.name;
    }
}

TEST(SystemUtility, SupportedLanguageIds) {
    struct Case {
        std::uint16_t id;
        bool supported;
    };
    // Only ids in the supported set return true; 1033, the default from the locale mapping, is not
    // among them, nor is 1028, although zh_TW maps to it.
    const Case cases[] = {
        {1041, true},  {3082, true},  {1034, true},  {58378, true}, {1122, true},  {58380, true},
        {7180, true},  {2052, true},  {4100, true},  {2064, true},  {2067, true},  {5127, true},
        {1033, false}, {1028, false}, {3076, false}, {2057, false}, {1049, false}, {0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::IsSupportedLanguageId(c.id), c.supported) << c.id;
    }
}

TEST(SystemUtility, UILanguageComesFromTheEnvironmentInOrder) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::optional<std::uint16_t> expected;  // nothing: GetUILanguage fails
        bool supported;
    };
    // Variables are read in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG, and the first one that
    // maps wins. LANGUAGE is a colon list tried entry by entry, and if no entry maps, the next
    // variable is tried. With nothing set, the result is 1033 and the call succeeds, while an
    // unknown LANG with nothing else set makes GetUILanguage fail.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 1033, false},
        {nullptr, nullptr, nullptr, "es_ES.UTF-8", 3082, true},
        {nullptr, nullptr, "ja_JP.UTF-8", "en_US.UTF-8", 1041, true},
        {nullptr, "de_AT.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8", 3079, true},
        {"fr_CA:en", "de_AT.UTF-8", nullptr, nullptr, 3084, true},
        {"xx:nl_BE", nullptr, nullptr, "en_US.UTF-8", 2067, true},
        {"xx", nullptr, nullptr, "zh_TW.UTF-8", 1028, false},
        {nullptr, nullptr, nullptr, "xx_YY.UTF-8", std::nullopt, false},
        {nullptr, nullptr, nullptr, "C.UTF-8", 1033, false},
    };
    for (const Case& c : cases) {
        LocaleEnvironment environment;
        const std::pair<const char*, const char*> settings[] = {{"LANGUAGE", c.language},
                                                                {"LC_ALL", c.lcAll},
                                                                {"LC_MESSAGES", c.lcMessages},
                                                                {"LANG", c.lang}};
        for (const auto& [name, value] : settings) {
            if (value != nullptr) {
                environment.Set(name, value);
            }
        }
        std::uint16_t id = 0;
        EXPECT_EQ(GetUILanguage(id), c.expected.has_value()) << c.lang;
        if (c.expected) {
            EXPECT_EQ(id, *c.expected);
        }
        EXPECT_EQ(IsSupportedUILanguage(), c.supported);
    }
}

TEST(SystemUtility, OldSystemsIgnoreTheLanguageList) {
    OSVersionGuard guard;
    LocaleEnvironment environment;
    environment.Set("LANGUAGE", "ja");
    environment.Set("LANG", "it_IT.UTF-8");
    std::uint16_t id = 0;
    ASSERT_TRUE(GetUILanguage(id));
    EXPECT_EQ(id, 1041);
    // With the reported version at 5.1, LANGUAGE is skipped and LANG decides, so ja gives way to
    // it_IT.
    SetReportedOSVersion(5, 1);
    ASSERT_TRUE(GetUILanguage(id));
    EXPECT_EQ(id, 1040);
}

TEST(SystemUtility, NextIPv4AddressText) {
    struct Case {
        const wchar_t* address;
        const wchar_t* next;
    };
    const Case cases[] = {
        {L"192.168.0.1", L"192.168.0.2"},
        {L"10.0.0.255", L"10.0.1.0"},
        {L"192.168.255.255", L"192.169.0.0"},
        {L"10.255.255.255", L"11.0.0.0"},
        {L"0.0.0.0", L"0.0.0.1"},
        {L"254.255.255.255", L"255.0.0.0"},
        {L"255.255.255.254", L"255.255.255.255"},
        {L"255.255.255.255", L"-1.255.255.255"},
        {L"010.001.000.009", L"10.1.0.10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextIPv4AddressText(c.address), c.next) << c.address;
    }
}

int CheckAdministratorWithCapabilities() {
    // PR_SET_KEEPCAPS keeps the permitted capabilities across the switch away from root, while the
    // switch itself clears the effective set.
    if (::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
        return kChildSkipped;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return kChildSkipped;
    }
    const bool withoutCapability = IsUserAdministrator();
    // Raising CAP_NET_ADMIN in the effective set works only because it stayed in the permitted
    // set.
    data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective |= CAP_TO_MASK(CAP_NET_ADMIN);
    if (::syscall(SYS_capset, &header, data) != 0) {
        return kChildSkipped;
    }
    const bool withCapability = IsUserAdministrator();
    // Passes only if the non-root id alone is not enough and adding the capability is.
    return (!withoutCapability && withCapability) ? 0 : 1;
}

TEST(SystemUtility, AdministratorIsRootOrHoldsNetAdmin) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // Root counts as administrator without any capability change.
    EXPECT_TRUE(IsUserAdministrator());
    EXPECT_CHILD_PASSES(CheckAdministratorWithCapabilities);
}

int CheckResolveInPrivateNetwork() {
    // A fresh network namespace has only a loopback that is down: no query leaves it.
    if (::unshare(CLONE_NEWNET) != 0) {
        return kChildSkipped;
    }
    // With no working network, only local lookups can answer, so localhost and a dotted address
    // resolve while unknown and malformed names give empty text.
    const bool ok = ResolveHostToIPv4(L"localhost") == L"127.0.0.1" &&
                    ResolveHostToIPv4(L"127.0.0.5") == L"127.0.0.5" &&
                    ResolveHostToIPv4(L"no-such-host.invalid").empty() &&
                    ResolveHostToIPv4(L"bad name with spaces").empty();
    return ok ? 0 : 1;
}

TEST(SystemUtility, ResolveHostToIPv4) {
    // Runs in a child so the namespace change does not cut the test process off from the network.
    EXPECT_CHILD_PASSES(CheckResolveInPrivateNetwork);
}

}  // namespace
}  // namespace tavex::common
