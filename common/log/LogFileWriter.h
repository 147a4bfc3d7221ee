#pragma once

#include <cstdint>
#include <string>

#include "platform/cabinet/Cabinet.h"
#include "platform/crypto/Crypto.h"

namespace tavex::common {

// The debug log's file: appends at once (size limit 0) or collects lines in a fixed-size
// buffer written at each flush, keeps the file below its size limit by cutting its older
// half, keeps the log folder below its limit by removing old per-run archive folders, writes
// the buffer as one encrypted message, and archives (and may pack) the file when destroyed.
// Not thread-safe: the logger serialises every call.
class CLogFileWriter {
public:
    explicit CLogFileWriter(
        std::wstring logFilePath,
        platform::crypto::ICryptoBackend& crypto = platform::crypto::SystemCrypto(),
        platform::cabinet::ICabinetBackend& cabinet = platform::cabinet::SystemCabinet());
    CLogFileWriter(const CLogFileWriter&) = delete;
    CLogFileWriter& operator=(const CLogFileWriter&) = delete;
    // Archives the log file.
    ~CLogFileWriter();

    // Size limit in characters (0: unbuffered), folder limit in bytes (0: no folder limit).
    void SetLimits(std::uint32_t sizeLimit, std::uint32_t folderLimit);
    // Reserves the buffer at its full size; only with a size limit.
    void AllocateBuffer();
    void SetCompress(bool compress) { compress_ = compress; }

    // Unbuffered mode: trims the file for the line, then appends it.
    bool AppendLine(const std::wstring& line);
    // Buffered mode; false only without a buffer.
    bool AppendToBuffer(const std::wstring& line);
    // Limits the folder, then trims the file and appends the buffer text; the buffer is emptied.
    bool FlushBuffer();
    // Replaces the file with start banner + buffer + end banner, CR LF line ends, UTF-16LE,
    // AES-256-CBC encrypted under the key text's UTF-16LE bytes. The buffer is kept.
    bool WriteEncrypted(const std::wstring& keyText, const std::wstring& startBanner,
                        const std::wstring& endBanner);
    void ClearBuffer();

    bool HasBuffer() const { return hasBuffer_; }
    const std::wstring& BufferText() const { return buffer_; }
    const std::wstring& LogFilePath() const { return logFilePath_; }

    // The text behind the first '\n' at or after position measure / 2; empty without one.
    static std::wstring KeepNewerHalf(const std::wstring& text, std::size_t measure);
    // The stored log text as written: FF FE, then "\n" as "\r\n" -> plain text with "\n".
    static std::wstring StoredTextToPlain(const std::u16string& units);

private:
    bool TrimFile(std::uint32_t appendLength);
    void LimitFolderSize();
    void Archive();

    std::uint32_t sizeLimit_ = 0;
    std::uint32_t folderLimit_ = 0;
    std::wstring buffer_;
    bool hasBuffer_ = false;
    std::wstring logFilePath_;
    bool compress_ = false;
    platform::crypto::ICryptoBackend& crypto_;
    platform::cabinet::ICabinetBackend& cabinet_;
};

}  // namespace tavex::common
