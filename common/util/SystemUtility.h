#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavex::common {

// The operating system as the rest of the program sees it: a fixed modern Windows version
// (never derived from the kernel) with the kernel's name and release as additional text.
struct OSVersionRecord {
    std::uint32_t size = 0;  // set to the record's size before the query
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;
    std::wstring csdVersion;  // additional text, at most 127 characters
};

struct SystemRecord {
    std::uint16_t processorArchitecture = 0;  // 0 x86, 5 ARM, 9 x64, 12 ARM64
    std::uint32_t pageSize = 0;
    std::uintptr_t minimumApplicationAddress = 0;
    std::uintptr_t maximumApplicationAddress = 0;
    std::uint64_t activeProcessorMask = 0;
    std::uint32_t numberOfProcessors = 0;
    std::uint32_t processorType = 0;
    std::uint32_t allocationGranularity = 0;
    std::uint16_t processorLevel = 0;
    std::uint16_t processorRevision = 0;
};

struct MemoryRecord {
    std::uint32_t length = 0;
    std::uint32_t memoryLoad = 0;  // percent in use
    std::uint64_t totalPhys = 0;
    std::uint64_t availPhys = 0;
    std::uint64_t totalPageFile = 0;
    std::uint64_t availPageFile = 0;
    std::uint64_t totalVirtual = 0;
    std::uint64_t availVirtual = 0;
};

struct OSInformation {
    OSVersionRecord osVersion;
    SystemRecord system;
    MemoryRecord memory;
};

// The version reported unless a test sets another one.
inline constexpr std::uint32_t kReportedMajorVersion = 6;
inline constexpr std::uint32_t kReportedMinorVersion = 1;
inline constexpr std::uint32_t kReportedBuildNumber = 7601;
inline constexpr std::uint32_t kPlatformWin32Nt = 2;

// For tests: report another major and minor version (5 selects the older code paths).
void SetReportedOSVersion(std::uint32_t majorVersion, std::uint32_t minorVersion);
void ResetReportedOSVersion();

OSInformation GetOSInformation();
std::wstring GetCSDVersionText(const OSInformation& information);

// Whether this process may change any network adapter itself: effective user id 0 or an
// effective CAP_NET_ADMIN (enough for `ip`); false when it cannot be told. The settings store
// does not use it: NetworkManager answers by the user, not by the capabilities, so the store
// asks it for every user but root.
bool IsUserAdministrator();

// The UI language as a Windows language id, from LANGUAGE (its first known entry), LC_ALL,
// LC_MESSAGES and LANG; with major version 5, from LC_ALL, LC_MESSAGES and LANG only.
// "C", "POSIX" and no setting at all give English (1033); false for an unknown language.
bool GetUILanguage(std::uint16_t& languageId);
// True when the UI language is read and is one of the seven languages besides English.
bool IsSupportedUILanguage();

// The address after a dotted IPv4 address; after 255.255.255.255 comes -1.255.255.255.
std::wstring NextIPv4AddressText(const std::wstring& address);
// Dotted text of the host's first IPv4 address, or an empty string.
std::wstring ResolveHostToIPv4(const std::wstring& host);

namespace detail {
// Language id of a locale name such as "de_AT.UTF-8" or "fr"; nothing for unknown names.
std::optional<std::uint16_t> LanguageIdFromLocaleName(std::string_view name);
bool IsSupportedLanguageId(std::uint16_t languageId);
}  // namespace detail

}  // namespace tavex::common
