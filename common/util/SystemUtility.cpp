/*
 * Fills version, system and memory records from Linux sources. The version numbers come from fixed
 * constants and two atomics that tests may override; the extra text comes from uname. The system
 * record comes from sysconf, the affinity mask, uname and /proc/cpuinfo; the memory record from
 * sysinfo, /proc/meminfo, getrlimit and /proc/self/status. GetUILanguage maps locale environment
 * variables through a name table to language ids, and the reported major version decides whether
 * LANGUAGE is read. The rest checks for root or CAP_NET_ADMIN, steps a dotted IPv4 address and
 * resolves a host to an IPv4 address.
 */
#include "common/util/SystemUtility.h"

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netdb.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <limits>
#include <memory>

#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

// Atomic, so a test can change the reported version while other threads query it.
std::atomic<std::uint32_t> g_majorVersion{kReportedMajorVersion};
std::atomic<std::uint32_t> g_minorVersion{kReportedMinorVersion};

constexpr std::uint16_t kEnglish = 1033;
constexpr std::size_t kMaxCsdLength = 127;

// Reads "key : value" lines of /proc files.
std::optional<std::string> ProcValue(const char* file, const std::string& key) {
    // A missing or unreadable file just ends the loop, which gives nullopt.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        // Trailing blanks are cut from the key because /proc/cpuinfo pads keys with tabs before
        // the colon, as in "cpu family\t: 6".
        name.erase(name.find_last_not_of(" \t") + 1);
        // Only the first matching line counts, so with several CPUs /proc/cpuinfo gives the first
        // processor's values.
        if (name == key) {
            const std::size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::nullopt;
}

std::uint64_t ProcNumber(const char* file, const std::string& key) {
    const std::optional<std::string> value = ProcValue(file, key);
    // strtoull reads only the leading digits, so "16384 kB" gives 16384; a missing key or a value
    // without digits gives 0.
    return value ? std::strtoull(value->c_str(), nullptr, 10) : 0;
}

OSVersionRecord QueryOSVersion() {
    OSVersionRecord record;
    record.size = sizeof(OSVersionRecord);
    record.majorVersion = g_majorVersion.load();
    record.minorVersion = g_minorVersion.load();
    record.buildNumber = kReportedBuildNumber;
    record.platformId = kPlatformWin32Nt;
    utsname names{};
    if (::uname(&names) == 0) {
        record.csdVersion = AnsiToWide(std::string(names.sysname) + " " + names.release);
        // Cut to at most kMaxCsdLength characters; std::min keeps resize from padding a shorter
        // text.
        record.csdVersion.resize(std::min(record.csdVersion.size(), kMaxCsdLength));
    }
    return record;
}

SystemRecord QuerySystem() {
    SystemRecord record;
    // Both sysconf results get a fallback, 4096-byte pages and one processor, when the call fails
    // or reports zero.
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    record.pageSize = pageSize > 0 ? static_cast<std::uint32_t>(pageSize) : 4096;
    record.allocationGranularity = record.pageSize;
    // Fixed address bounds, not read from the system; the upper one depends only on pointer width.
    record.minimumApplicationAddress = 0x10000;
    record.maximumApplicationAddress =
        sizeof(void*) == 8 ? static_cast<std::uintptr_t>(0x7FFFFFFEFFFFULL) : 0x7FFEFFFF;
    const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
    record.numberOfProcessors = processors > 0 ? static_cast<std::uint32_t>(processors) : 1;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        // Only CPUs 0 to 63 fit the 64-bit mask, so a higher CPU in the affinity set is left out.
        for (int cpu = 0; cpu < 64; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                record.activeProcessorMask |= std::uint64_t{1} << cpu;
            }
        }
    }
    utsname names{};
    const std::string machine = ::uname(&names) == 0 ? names.machine : "";
    // A name that matches no branch below, including the empty name after a failed uname, keeps
    // both fields at their default 0.
    if (machine == "x86_64") {
        record.processorArchitecture = 9;
        record.processorType = 8664;
    } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
        record.processorArchitecture = 0;
        record.processorType = 586;
    } else if (machine == "aarch64") {
        record.processorArchitecture = 12;
    } else if (machine.rfind("arm", 0) == 0) {
        record.processorArchitecture = 5;
    }
    record.processorLevel = static_cast<std::uint16_t>(ProcNumber("/proc/cpuinfo", "cpu family"));
    // The model goes in the high byte and the stepping in the low byte: model 158 and stepping 10
    // give 158 << 8 | 10 = 40458. A key missing from /proc/cpuinfo reads as 0.
    record.processorRevision = static_cast<std::uint16_t>(
        (ProcNumber("/proc/cpuinfo", "model") << 8) | ProcNumber("/proc/cpuinfo", "stepping"));
    return record;
}

MemoryRecord QueryMemory() {
    MemoryRecord record;
    record.length = sizeof(MemoryRecord);
    struct sysinfo info {};
    if (::sysinfo(&info) == 0) {
        // sysinfo counts are in units of mem_unit bytes; a zero unit is taken as one byte.
        const std::uint64_t unit = info.mem_unit > 0 ? info.mem_unit : 1;
        record.totalPhys = info.totalram * unit;
        // MemAvailable is in kB; when it is missing or zero, sysinfo's free RAM is used instead.
        const std::uint64_t available = ProcNumber("/proc/meminfo", "MemAvailable") * 1024;
        record.availPhys = available > 0 ? available : info.freeram * unit;
        // Page-file figures are physical memory plus swap.
        record.totalPageFile = record.totalPhys + info.totalswap * unit;
        record.availPageFile = record.availPhys + info.freeswap * unit;
    }
    // Example: 8 GiB total and 2 GiB available give 100 - 25 = 75. The guard avoids a division by
    // zero when sysinfo failed, and an unsigned wrap if the available figure exceeds the total.
    if (record.totalPhys > 0 && record.availPhys <= record.totalPhys) {
        record.memoryLoad =
            static_cast<std::uint32_t>(100 - record.availPhys * 100 / record.totalPhys);
    }
    rlimit limit{};
    // Size of the fixed 64-bit application address range, used whatever the pointer width.
    const std::uint64_t space = 0x7FFFFFFEFFFFULL - 0x10000 + 1;
    // A finite RLIMIT_AS lowers the total; an unlimited or unreadable limit keeps the full range.
    record.totalVirtual = (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
                              ? std::min<std::uint64_t>(limit.rlim_cur, space)
                              : space;
    const std::uint64_t used = ProcNumber("/proc/self/status", "VmSize") * 1024;
    // VmSize is in kB; a process using more than the total gets 0 rather than a wrapped value.
    record.availVirtual = used < record.totalVirtual ? record.totalVirtual - used : 0;
    return record;
}

struct LocaleEntry {
    const char* name;
    std::uint16_t id;
};

// Language and territory pairs; a bare language gives its usual id.
constexpr LocaleEntry kLocales[] = {
    {"ja", 1041},     {"ja_JP", 1041},  {"de", 1031},     {"de_DE", 1031},  {"de_CH", 2055},
    {"de_AT", 3079},  {"de_LU", 4103},  {"de_LI", 5127},  {"fr", 1036},     {"fr_FR", 1036},
    {"fr_BE", 2060},  {"fr_CA", 3084},  {"fr_CH", 4108},  {"fr_LU", 5132},  {"fr_MC", 6156},
    {"fr_RE", 8204},  {"fr_CD", 9228},  {"fr_SN", 10252}, {"fr_CM", 11276}, {"fr_CI", 12300},
    {"fr_ML", 13324}, {"fr_MA", 14348}, {"fr_HT", 15372}, {"fy", 1122},     {"fy_NL", 1122},
    {"it", 1040},     {"it_IT", 1040},  {"it_CH", 2064},  {"es", 3082},     {"es_ES", 3082},
    {"es_MX", 2058},  {"es_GT", 4106},  {"es_CR", 5130},  {"es_PA", 6154},  {"es_DO", 7178},
    {"es_VE", 8202},  {"es_CO", 9226},  {"es_PE", 10250}, {"es_AR", 11274}, {"es_EC", 12298},
    {"es_CL", 13322}, {"es_UY", 14346}, {"es_PY", 15370}, {"es_BO", 16394}, {"es_SV", 17418},
    {"es_HN", 18442}, {"es_NI", 19466}, {"es_PR", 20490}, {"es_US", 21514}, {"nl", 1043},
    {"nl_NL", 1043},  {"nl_BE", 2067},  {"zh", 2052},     {"zh_CN", 2052},  {"zh_SG", 4100},
    {"zh_TW", 1028},  {"zh_HK", 3076},  {"zh_MO", 5124},  {"en", 1033},     {"en_US", 1033},
    {"en_GB", 2057},  {"en_AU", 3081},  {"en_CA", 4105},  {"en_NZ", 5129},  {"en_IE", 6153},
    {"en_ZA", 7177},  {"en_IN", 16393}, {"ko", 1042},     {"pt", 1046},     {"pt_BR", 1046},
    {"pt_PT", 2070},  {"ru", 1049},     {"pl", 1045},     {"sv", 1053},     {"da", 1030},
    {"fi", 1035},     {"nb", 1044},     {"no", 1044},     {"cs", 1029},     {"hu", 1038},
    {"tr", 1055},     {"el", 1032},     {"ar", 1025},     {"he", 1037},     {"th", 1054},
    {"uk", 1058},
};

constexpr std::uint16_t kSupportedIds[] = {
    1041,                                                                         // Japanese
    1031,  2055,  3079,  4103,  5127,                                             // German
    1036,  2060,  3084,  4108,  5132,  6156,  7180,  8204,  9228,  10252, 11276,  // French
    12300, 13324, 14348, 15372, 58380, 1122,                                      //
    1040,  2064,                                                                  // Italian
    1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202,  9226,  10250, 11274,  // Spanish
    12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490, 21514, 58378,  //
    1043,  2067,                                                                  // Dutch
    2052,  4100,                                                                  // Chinese
};

// Compares the whole name exactly and with case, so callers pass a lowercase language and an
// uppercase territory.
std::optional<std::uint16_t> FindLocale(const std::string& name) {
    for (const LocaleEntry& entry : kLocales) {
        if (name == entry.name) {
            return entry.id;
        }
    }
    return std::nullopt;
}

// The id of the first variable that is set; LANGUAGE lists several names.
std::optional<std::uint16_t> LanguageFromEnvironment(bool includeLanguageList) {
    // A LANGUAGE entry not in the table is skipped and the next one tried; if none is known, the
    // variables below decide.
    if (includeLanguageList) {
        if (const char* list = std::getenv("LANGUAGE"); list != nullptr && list[0] != '\0') {
            for (const std::string& name : SplitString(std::string(list), std::string(":"))) {
                if (auto id = detail::LanguageIdFromLocaleName(name)) {
                    return id;
                }
            }
        }
    }
    // Unlike LANGUAGE, the first of these that is set and not empty decides alone. An unknown name
    // there gives nullopt without looking at later variables: LC_ALL=xx_YY with LANG=de_DE gives
    // nullopt.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
            return detail::LanguageIdFromLocaleName(value);
        }
    }
    return kEnglish;
}

}  // namespace

namespace detail {

std::optional<std::uint16_t> LanguageIdFromLocaleName(std::string_view name) {
    // Codeset and modifier are cut first, so "de_AT.UTF-8" and "de_AT@euro" both become "de_AT".
    const std::string_view base = name.substr(0, name.find_first_of(".@"));
    if (base == "C" || base == "POSIX") {
        return kEnglish;
    }
    // Either '_' or '-' separates language and territory, and case is normalised: "FR-ca" becomes
    // "fr" and "CA", which finds 3084.
    const std::size_t separator = base.find_first_of("_-");
    std::string language(base.substr(0, separator));
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An empty name or one starting with a separator, such as "_US", gives nothing.
    if (language.empty()) {
        return std::nullopt;
    }
    if (separator != std::string_view::npos) {
        std::string territory(base.substr(separator + 1));
        std::transform(territory.begin(), territory.end(), territory.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (auto id = FindLocale(language + "_" + territory)) {
            return id;
        }
    }
    // A territory not in the table falls back to the bare language: "de_BE" gives 1031, and
    // "ko_KR" gives 1042 through "ko".
    return FindLocale(language);
}

bool IsSupportedLanguageId(std::uint16_t languageId) {
    // Linear search of kSupportedIds; 1033 is not listed, so English is not counted as supported.
    return std::find(std::begin(kSupportedIds), std::end(kSupportedIds), languageId) !=
           std::end(kSupportedIds);
}

}  // namespace detail

void SetReportedOSVersion(std::uint32_t majorVersion, std::uint32_t minorVersion) {
    g_majorVersion = majorVersion;
    g_minorVersion = minorVersion;
}

void ResetReportedOSVersion() {
    SetReportedOSVersion(kReportedMajorVersion, kReportedMinorVersion);
}

OSInformation GetOSInformation() {
    return {QueryOSVersion(), QuerySystem(), QueryMemory()};
}

std::wstring GetCSDVersionText(const OSInformation& information) {
    return information.osVersion.csdVersion;
}

bool IsUserAdministrator() {
    if (::geteuid() == 0) {
        return true;
    }
    // Asks for the calling process's capabilities (pid 0) in the version 3 layout, whose data
    // array holds two 32-bit sets. CAP_TO_INDEX and CAP_TO_MASK pick the word and bit of
    // CAP_NET_ADMIN, and a failed call counts as not privileged.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

bool GetUILanguage(std::uint16_t& languageId) {
    // Builds a full OSInformation, including the system and memory queries and their /proc reads,
    // only to read the major version; a value of 5 turns off LANGUAGE.
    const bool oldSystem = GetOSInformation().osVersion.majorVersion == 5;
    const std::optional<std::uint16_t> id = LanguageFromEnvironment(!oldSystem);
    // An unknown locale name gives nullopt, so the function returns false and leaves languageId
    // unchanged.
    if (!id) {
        return false;
    }
    languageId = *id;
    return true;
}

bool IsSupportedUILanguage() {
    std::uint16_t id = 0;
    return GetUILanguage(id) && detail::IsSupportedLanguageId(id);
}

std::wstring NextIPv4AddressText(const std::wstring& address) {
    const std::vector<std::wstring> pieces = SplitString(address, L".");
    long parts[4] = {};
    for (std::size_t i = 0; i < 4 && i < pieces.size(); ++i) {
        // Each part's leading decimal number, as the C library reads it.
        const long value = std::wcstol(pieces[i].c_str(), nullptr, 10);
        // wcstol takes a leading sign and digits, so "x" reads as 0 and "-5" as -5; clamping keeps
        // each part inside int.
        parts[i] = std::clamp<long>(value, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max());
    }
    if (parts[3] < 255) {
        ++parts[3];
    } else if (parts[2] < 255) {
        ++parts[2];
        parts[3] = 0;
    } else if (parts[1] < 255) {
        ++parts[1];
        parts[2] = parts[3] = 0;
    } else if (parts[0] < 255) {
        ++parts[0];
        parts[1] = parts[2] = parts[3] = 0;
    } else {
        parts[0] = -1;
    }
    return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." +
           std::to_wstring(parts[2]) + L"." + std::to_wstring(parts[3]);
}

std::wstring ResolveHostToIPv4(const std::wstring& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing the socket type lists each address once rather than once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(WideToAnsi(host).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    // From here on, the list is freed on every return.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> results(found, &::freeaddrinfo);
    // Only the first entry is used; its family is checked before its address is printed.
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    char text[INET_ADDRSTRLEN] = {};
    if (found->ai_family != AF_INET || ipv4 == nullptr ||
        ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) {
        return {};
    }
    return AnsiToWide(text);
}

}  // namespace tavex::common
