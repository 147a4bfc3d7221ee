/*
 * Loads debug.ini into a SimpleIni document held behind DebugSettings::Document and answers typed
 * lookups in its Video section. Values are read as raw text, then narrowed by GetInteger and
 * GetFlag. The public getters add each key's default, and ApplyVideoOverrides changes only the
 * picture values whose keys hold usable numbers.
 */
#include "capture/DebugSettings.h"

// Debian's SimpleIni.h holds the template bodies behind SI_IMPLEMENTATION; we use it
// header-only.
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char kFileName[] = "debug.ini";
constexpr char kSection[] = "Video";
// Far more than any tuning file; a larger file is not read.
constexpr off_t kMaxFileSize = 1 << 20;

struct FileCloser {
    // unique_ptr calls this only for a file that was opened.
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

struct DebugSettings::Document {
    // No UTF-8 storage, one value per key, no multi-line values.
    CSimpleIniA ini{false, false, false};
};

DebugSettings& DebugSettings::Instance() {
    // A function-local static is made only once, even when several threads make the first call;
    // later calls see the loaded document.
    static const std::unique_ptr<DebugSettings> instance = [] {
        auto settings = std::make_unique<DebugSettings>();
        settings->Load();
        return settings;
    }();
    return *instance;
}

DebugSettings::DebugSettings() : m_document(std::make_unique<Document>()) {}

DebugSettings::~DebugSettings() = default;

void DebugSettings::Load() {
    Load(kFileName);
}

void DebugSettings::Load(const std::filesystem::path& file) {
    // Reset first, so a reload replaces the old values and every early return below leaves the
    // document empty.
    m_document->ini.Reset();
    std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(file.c_str(), "rb"));
    struct stat info {};
    // Directories, other non-regular files and files over 1 MiB (1048576 bytes) are skipped.
    if (!fp || fstat(fileno(fp.get()), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size > kMaxFileSize) {
        return;
    }
    if (m_document->ini.LoadFile(fp.get()) < 0) {
        // A parse error drops whatever was read before it.
        m_document->ini.Reset();
    }
}

std::optional<std::string> DebugSettings::GetText(const char* key) const {
    const char* value = m_document->ini.GetValue(kSection, key, nullptr);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<long> DebugSettings::GetInteger(const char* key) const {
    const std::optional<std::string> text = GetText(key);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // strtol skips leading spaces and accepts a sign, but anything after the digits fails. So "30"
    // gives 30, while "30fps", "30 " and any value beyond the int range give absent.
    if (errno != 0 || end == text->c_str() || *end != '\0' || value < INT_MIN || value > INT_MAX) {
        return std::nullopt;
    }
    return value;
}

bool DebugSettings::GetFlag(const char* key, bool defaultValue) const {
    const std::optional<std::string> text = GetText(key);
    if (!text) {
        return defaultValue;
    }
    // A present value other than "1", such as "true", reads false even where the default is true.
    return *text == "1";
}

void DebugSettings::ApplyVideoOverrides(uint32_t& intervalMs, int& quality, int& tableType) const {
    if (const auto rate = GetInteger("FrameRate"); rate && *rate > 0) {
        // Rounds to the nearest millisecond: 30 gives 33.33 + 0.5, cut to 33; 16 gives 63.
        intervalMs = static_cast<uint32_t>(1000.0 / static_cast<double>(*rate) + 0.5);
    }
    if (const auto value = GetInteger("VideoQuality")) {
        quality = static_cast<int>(*value);
    }
    if (const auto value = GetInteger("CustomQT")) {
        tableType = static_cast<int>(*value);
    }
}

bool DebugSettings::GetChange16bpp() const {
    return GetFlag("Change16bpp", false);
}

bool DebugSettings::GetUseCaptureThread() const {
    return GetFlag("UseCaptureThread", false);
}

bool DebugSettings::GetWaitBeforeFillBuffer() const {
    return GetFlag("WaitBeforeFillBuffer", true);
}

bool DebugSettings::GetIOnly() const {
    return GetFlag("I-Only", false);
}

int DebugSettings::GetDCTMethod() const {
    const auto value = GetInteger("DCTMethod");
    // Out-of-range or unreadable values fall back to 1, as an absent key does.
    if (value && *value >= 0 && *value <= 2) {
        return static_cast<int>(*value);
    }
    return 1;
}
