/*
 * Reads the kernel's wireless statistics table in full, splits it into rows of interface name and
 * level text, and answers both queries from those rows. Every call reads the file again, so
 * nothing is cached between calls. GetInterfaceList reports every row whose name passes the
 * checks. GetSignalQuality narrows the adapter name, finds the first row with that name and turns
 * its level into dBm and then into a quality from 0 to 100.
 */
#include "model/projection/WirelessLANFenwick.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <sstream>
#include <vector>

namespace tavex::fenwick::wlan {

namespace {

// A table longer than this is refused rather than parsed, which bounds the memory taken by a file
// that is read whole.
constexpr std::size_t kMaxTableBytes = 64 * 1024;
// A row whose name is longer than this is skipped.
constexpr std::size_t kMaxNameLength = 15;  // IFNAMSIZ - 1

struct Row {
    std::string name;
    std::string level;  // third column, such as "-56."
};

// The whole table, or nothing when it cannot be read (missing, not a regular file, too big).
std::optional<std::string> ReadTable(const std::string& path) {
    // O_NONBLOCK keeps the open from blocking on a FIFO or device, which the fstat check below
    // then rejects.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        // The size is checked after each append, so a table of exactly 64 KiB is accepted and one
        // more byte fails.
        if (text.size() > kMaxTableBytes) {
            close(fd);
            return std::nullopt;
        }
    }
    close(fd);
    return text;
}

// Rows after the two heading lines: "  wlan0: 0000   54.  -56.  -256 ...".
std::vector<Row> ParseRows(const std::string& table) {
    std::vector<Row> rows;
    std::istringstream lines(table);
    std::string line;
    for (int number = 0; std::getline(lines, line); ++number) {
        // The first two lines are headings and are skipped by count, not by content.
        if (number < 2) {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, colon);
        // Leading spaces and tabs are trimmed. A name that is then empty, too long, or holds
        // anything but letters, digits, '-', '_' or '.' causes the whole row to be skipped.
        name.erase(0, name.find_first_not_of(" \t"));
        if (name.empty() || name.size() > kMaxNameLength ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '_' || c == '.';
            })) {
            continue;
        }
        std::istringstream fields(line.substr(colon + 1));
        std::string status, link, level;
        // Level is the third field after the colon. When fields are missing it stays empty, and
        // ParseLevelDbm then rejects it.
        fields >> status >> link >> level;
        rows.push_back({name, level});
    }
    return rows;
}

// Level column in dBm. Drivers that report an unsigned byte give dBm + 256; 0 is no reading.
std::optional<int> ParseLevelDbm(std::string text) {
    // The trailing '.' in the table's number form is dropped, so "-56." parses as -56.
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    int value = 0;
    const char* end = text.data() + text.size();
    auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) {
        return std::nullopt;
    }
    if (value < 0) {
        return value;
    }
    // An unsigned reading of 200 gives 200 - 256 = -56 dBm. Values from 0 to 63, or above 255,
    // give no reading.
    if (value > 63 && value <= 255) {
        return value - 256;
    }
    return std::nullopt;
}

// Any character outside printable ASCII makes the result empty, and GetSignalQuality treats an
// empty name as not found.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x20 || c > 0x7E) {
            return {};
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

CWirelessLANFenwickImpl::CWirelessLANFenwickImpl(std::string path) : m_path(std::move(path)) {}

int CWirelessLANFenwickImpl::QualityFromRssi(int rssiDbm) {
    // -56 dBm gives 2 × -56 + 200 = 88. At -50 or above the result is 100, and at -100 or below it
    // is 0.
    return std::clamp(2 * rssiDbm + 200, 0, 100);
}

bool CWirelessLANFenwickImpl::GetInterfaceList(std::list<std::wstring>& interfaces) {
    auto table = ReadTable(m_path);
    if (!table) {
        return false;
    }
    for (const Row& row : ParseRows(*table)) {
        // Names are appended without clearing the list first. Each character is widened unchanged.
        interfaces.emplace_back(row.name.begin(), row.name.end());
    }
    return true;
}

bool CWirelessLANFenwickImpl::GetSignalQuality(const std::wstring& adapter, int& quality) {
    const std::string name = Narrow(adapter);
    if (name.empty()) {
        return false;
    }
    auto table = ReadTable(m_path);
    if (!table) {
        return false;
    }
    for (const Row& row : ParseRows(*table)) {
        if (row.name != name) {
            continue;
        }
        auto rssi = ParseLevelDbm(row.level);
        if (!rssi) {
            // Only the first row with the name is considered. When its level is unusable the call
            // fails without looking at later rows.
            return false;
        }
        quality = QualityFromRssi(*rssi);
        return true;
    }
    return false;
}

}  // namespace tavex::fenwick::wlan
