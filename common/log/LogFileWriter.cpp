/*
 * Owns one log file and its folder. Lines either go straight to the file through AppendLine, or
 * into buffer_, which FlushBuffer or WriteEncrypted turns into file content. TrimFile runs before
 * each plain append and, once the file grows too large, rewrites it as its first line plus its
 * newer half. LimitFolderSize runs at each flush and removes the oldest archive folders. SetLimits
 * must come before AllocateBuffer, which creates the buffer only for a non-zero size limit. The
 * destructor's Archive moves the file into a folder named by a timestamp and, with compression on,
 * packs that folder into a cabinet.
 */
#include "common/log/LogFileWriter.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "common/brindle/Compress.h"
#include "common/brindle/Encrypt.h"
#include "common/log/LogClock.h"
#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/TextUtility.h"

namespace tavex::common {
namespace {

// Matches the 17-digit names LocalTimeStamp gives, so the text order of these names is time order.
bool IsArchiveFolderName(const std::wstring& name) {
    return name.size() == 17 &&
           std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Low byte first, as UTF-16LE requires: the unit 0x00E9 becomes E9 00.
std::vector<std::uint8_t> Utf16LeBytes(const std::wstring& text) {
    const std::u16string units = WideToUtf16(text);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

}  // namespace

CLogFileWriter::CLogFileWriter(std::wstring logFilePath, platform::crypto::ICryptoBackend& crypto,
                               platform::cabinet::ICabinetBackend& cabinet)
    : logFilePath_(std::move(logFilePath)), crypto_(crypto), cabinet_(cabinet) {}

CLogFileWriter::~CLogFileWriter() {
    Archive();
}

void CLogFileWriter::SetLimits(std::uint32_t sizeLimit, std::uint32_t folderLimit) {
    sizeLimit_ = sizeLimit;
    folderLimit_ = folderLimit;
}

void CLogFileWriter::AllocateBuffer() {
    if (sizeLimit_ == 0)
        return;
    buffer_.clear();
    buffer_.reserve(sizeLimit_);
    hasBuffer_ = true;
}

void CLogFileWriter::ClearBuffer() {
    buffer_.clear();
}

// With text "ab\ncd\nef" and measure 4, the search starts at 2, finds the '\n' there and keeps
// "cd\nef".
std::wstring CLogFileWriter::KeepNewerHalf(const std::wstring& text, std::size_t measure) {
    const std::size_t lineFeed = text.find(L'\n', measure / 2);
    if (lineFeed == std::wstring::npos)
        return {};
    return text.substr(lineFeed + 1);
}

std::wstring CLogFileWriter::StoredTextToPlain(const std::u16string& units) {
    std::size_t start = 0;
    // A leading byte-order mark is skipped, and CR LF pairs collapse to '\n'.
    if (!units.empty() && units.front() == u'\xFEFF')
        start = 1;
    std::wstring text = Utf16ToWide(units.data() + start, units.size() - start);
    ReplaceAll(text, L"\r\n", L"\n");
    return text;
}

bool CLogFileWriter::AppendLine(const std::wstring& line) {
    // If trimming fails, the line is not appended.
    if (!TrimFile(static_cast<std::uint32_t>(line.size())))
        return false;
    return AppendUtf16Text(logFilePath_, line.c_str());
}

bool CLogFileWriter::AppendToBuffer(const std::wstring& line) {
    if (!hasBuffer_)
        return false;
    // When the line would reach the limit, the older half of the buffer goes first; with no '\n'
    // past the middle, the whole buffer is dropped. Example: limit 10, a buffer of 3 and a line of
    // 8 give 11 >= 10; the search from 5 finds nothing in 3 characters, so the buffer empties, and
    // all 8 characters fit in the 9 of room.
    if (buffer_.size() + line.size() >= sizeLimit_) {
        const std::wstring kept = KeepNewerHalf(buffer_, sizeLimit_);
        buffer_.assign(kept);
    }
    // The buffer never grows past its size: a line that still does not fit is cut.
    const std::size_t room = sizeLimit_ - 1 - std::min<std::size_t>(buffer_.size(), sizeLimit_ - 1);
    // room keeps one character free, so the buffer stays below sizeLimit_ characters.
    buffer_.append(line, 0, std::min(room, line.size()));
    return true;
}

bool CLogFileWriter::FlushBuffer() {
    // The folder is limited before the file grows.
    LimitFolderSize();
    if (buffer_.empty())
        return true;
    bool appended = false;
    if (TrimFile(static_cast<std::uint32_t>(buffer_.size()))) {
        appended = AppendUtf16Text(logFilePath_, buffer_.c_str());
    }
    // Cleared even when trimming or appending failed, so those lines are dropped rather than
    // retried.
    buffer_.clear();
    return appended;
}

bool CLogFileWriter::TrimFile(std::uint32_t appendLength) {
    if (sizeLimit_ == 0)
        return true;
    std::size_t units = 0;
    // With no target this read only reports the file's length in UTF-16 units.
    ReadUtf16File(logFilePath_, nullptr, units);
    const auto length = static_cast<std::uint32_t>(units);
    // Trimming starts once twice the length reaches the room left after the append: with limit 100
    // and a 10-character append, 45 units trim (90 is not below 90) but 44 do not.
    if (length == 0 || 2u * length < sizeLimit_ - appendLength)
        return true;

    // One unit more than the reported length; the count read back then sets the real size.
    std::u16string content(units + 1, u'\0');
    std::size_t capacity = content.size();
    if (!ReadUtf16File(logFilePath_, content.data(), capacity))
        return false;
    content.resize(capacity);
    // Read back as plain text so that the rewrite has one byte-order mark and CR LF line ends.
    const std::wstring text = StoredTextToPlain(content);
    // The first line, which is the start banner when the file began with one, is kept ahead of the
    // newer half found by searching from (size + 1) / 2 for the next '\n'.
    const std::size_t firstLineFeed = text.find(L'\n');
    std::wstring kept =
        firstLineFeed == std::wstring::npos ? std::wstring() : text.substr(0, firstLineFeed + 1);
    kept += KeepNewerHalf(text, text.size() + 1);
    return WriteUtf16Text(logFilePath_, kept.c_str());
}

void CLogFileWriter::LimitFolderSize() {
    if (folderLimit_ == 0)
        return;
    // Archives are removed oldest first, and the folder is measured again after each removal,
    // until its size is at most the folder limit minus the size limit or no archive is left; other
    // folders and files are not touched.
    const std::wstring folder = GetFolderPart(logFilePath_);
    if (folder.empty())
        return;
    // Only the per-run archive folders this writer makes are candidates.
    std::vector<std::wstring> archives;
    for (const std::wstring& name : ListSubfolders(folder)) {
        if (IsArchiveFolderName(name))
            archives.push_back(name);
    }
    std::sort(archives.begin(), archives.end());
    std::uint32_t total = GetFolderSize(folder);
    const std::uint32_t threshold = folderLimit_ - sizeLimit_;
    for (const std::wstring& name : archives) {
        if (total <= threshold)
            break;
        DeleteFolderTree(folder + L"/" + name);
        total = GetFolderSize(folder);
    }
}

bool CLogFileWriter::WriteEncrypted(const std::wstring& keyText, const std::wstring& startBanner,
                                    const std::wstring& endBanner) {
    // Built anew from both banners and the buffer each time, so a later call replaces the earlier
    // result.
    std::wstring text = startBanner + buffer_ + endBanner;
    std::wstring crlf;
    crlf.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '\n' gets a '\r' only when one is not already before it, so text that already has CR
        // LF is not doubled.
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            crlf += L'\r';
        crlf += text[i];
    }
    const std::vector<std::uint8_t> plain = Utf16LeBytes(crlf);
    const std::vector<std::uint8_t> key = Utf16LeBytes(keyText);

    brindle::encrypt::CEncryptImpl encryptor(crypto_);
    std::uint32_t size = 0;
    // The size query leaves the data untouched.
    std::vector<std::uint8_t> cipher(plain);
    // The first call asks for the output size given the plaintext length; a size below that length
    // counts as failure.
    encryptor.Encrypt(cipher.data(), static_cast<std::uint32_t>(plain.size()), &size, key.data(),
                      static_cast<std::uint32_t>(key.size()));
    if (size < plain.size())
        return false;
    cipher.resize(size, 0);
    // The second call encrypts in place in the grown buffer, whose first bytes still hold the
    // plaintext.
    if (!encryptor.Encrypt(cipher.data(), static_cast<std::uint32_t>(plain.size()), &size,
                           key.data(), static_cast<std::uint32_t>(key.size()))) {
        return false;
    }
    // The cipher text replaces the whole file.
    return WriteFileBytes(logFilePath_, cipher.data(), cipher.size());
}

void CLogFileWriter::Archive() {
    // Nothing happens for an empty path or a missing file.
    if (logFilePath_.empty() || !FileExists(logFilePath_))
        return;
    const std::wstring folder = GetFolderPart(logFilePath_);
    // Two logs ended within one millisecond would share a stamp; wait for the next one.
    std::wstring stamp = LocalTimeStamp();
    // At most 1000 waits of one millisecond each; after that the last stamp is used even if it is
    // taken.
    for (int i = 0; i < 1000 && (FolderExists(folder + L"/" + stamp) ||
                                 FileExists(folder + L"/" + stamp + L".cab"));
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stamp = LocalTimeStamp();
    }
    const std::wstring archiveFolder = folder + L"/" + stamp;
    // The file moves to <folder>/<stamp>/<stem>_<stamp>.<extension>.
    const std::wstring target = archiveFolder + L"/" + GetFileStem(logFilePath_) + L"_" + stamp +
                                L"." + GetFileExtension(logFilePath_);
    // If the move fails, the file stays where it is and nothing is packed.
    if (!MoveFileTo(logFilePath_, target))
        return;
    if (!compress_)
        return;
    brindle::compress::CCompressImpl compressor(cabinet_);
    const std::wstring cabinet = archiveFolder + L".cab";
    // The folder goes only once a cabinet holds its contents.
    if (compressor.Compress(archiveFolder.c_str(), cabinet.c_str()))
        DeleteFolderTree(archiveFolder);
}

}  // namespace tavex::common
