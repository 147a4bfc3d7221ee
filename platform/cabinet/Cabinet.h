#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavex::platform::cabinet {

// Error operation codes, numbered as the cabinet format's packer reports them.
namespace pack_error {
constexpr int kOpenSource = 1;
constexpr int kReadSource = 2;
constexpr int kAllocFail = 3;
constexpr int kTempFile = 4;
constexpr int kCabinetFile = 6;
}  // namespace pack_error

// Error operation codes, numbered as the cabinet format's unpacker reports them.
namespace unpack_error {
constexpr int kCabinetNotFound = 1;
constexpr int kNotACabinet = 2;
constexpr int kCorruptCabinet = 4;
constexpr int kAllocFail = 5;
constexpr int kTargetFile = 8;
constexpr int kUserAbort = 11;
}  // namespace unpack_error

// Stored file attributes.
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeArchive = 0x20;

enum class CabinetStep { kNone, kCreate, kAddFile, kFlush, kCopy };

struct CabinetStatus {
    CabinetStep step = CabinetStep::kNone;  // the step that failed
    int code = 0;                           // its error operation code
};

struct CabinetSource {
    std::filesystem::path path;  // the file to read
    std::string storedName;      // its name inside the cabinet, '\' between folders
};

class ICabinetBackend {
public:
    virtual ~ICabinetBackend() = default;
    // Packs the files, in order, into one MSZIP folder of a new cabinet. Each entry keeps the
    // file's modification time as local DOS date and time and its read-only flag. The cabinet
    // appears whole or not at all, mode 0600. An empty list fails at kAddFile.
    virtual bool Pack(const std::filesystem::path& cabinet, const std::vector<CabinetSource>& files,
                      CabinetStatus& status) = 0;
    // Unpacks every entry below `destination` ('\' in stored names becomes '/'), creating
    // missing folders 0700 and files 0600, and restoring times and the read-only flag. A cabinet
    // holding an absolute name or a ".." component is refused before anything is written.
    virtual bool Unpack(const std::filesystem::path& cabinet,
                        const std::filesystem::path& destination, CabinetStatus& status) = 0;
};

// The process's backend (libgcab).
ICabinetBackend& SystemCabinet();

// The relative path an entry unpacks to, or empty when the stored name is refused.
std::filesystem::path SafeRelativePath(const std::string& storedName);

}  // namespace tavex::platform::cabinet
