#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Capture tuning read from the optional file "debug.ini", section "Video". Section and key
// names match in any letter case. Without the file every answer is the default.
class DebugSettings {
public:
    // The program's one object, made and loaded from "debug.ini" in the current folder on
    // the first call; the file is read once per run.
    static DebugSettings& Instance();

    DebugSettings();
    ~DebugSettings();
    DebugSettings(const DebugSettings&) = delete;
    DebugSettings& operator=(const DebugSettings&) = delete;

    // Reads "debug.ini" from the current folder.
    void Load();
    // Reads the given file; a missing or unreadable file leaves the document empty.
    void Load(const std::filesystem::path& file);

    // "FrameRate" > 0 sets the interval to trunc(1000 / rate + 0.5) ms; "VideoQuality" and
    // "CustomQT" replace quality and table type when present. Others are left as they are.
    void ApplyVideoOverrides(uint32_t& intervalMs, int& quality, int& tableType) const;

    bool GetChange16bpp() const;           // "Change16bpp", default false
    bool GetUseCaptureThread() const;      // "UseCaptureThread", default false
    bool GetWaitBeforeFillBuffer() const;  // "WaitBeforeFillBuffer", default true
    bool GetIOnly() const;                 // "I-Only", default false
    int GetDCTMethod() const;              // "DCTMethod", default 1

private:
    std::optional<std::string> GetText(const char* key) const;
    // A decimal integer value; a value that is not one counts as absent.
    std::optional<long> GetInteger(const char* key) const;
    // True only for exactly "1".
    bool GetFlag(const char* key, bool defaultValue) const;

    struct Document;
    std::unique_ptr<Document> m_document;
};
