/*
 * Writes the projection history as key-value pairs through CSimpleDataImpl and reads it back.
 * Store passes each field through the check the reader applies and writes an empty text when it
 * fails. It numbers projector keys from 1, as in "name1" and "code1". Load runs the field readers
 * in a fixed order and stops at the first refusal. It then reads projector entries until one has
 * empty name, code and IP, or until kMaxLoadedProjectors are read. Each refusal logs a warning and
 * adds code 78 through SKV_REFUSE, and any refusal clears the record and deletes the file.
 */
#include "model/discovery/ProjectionHistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>

#include "common/Projector.h"
#include "common/Validators.h"
#include "common/log/AppLog.h"
#include "common/util/FileUtility.h"
#include "common/util/PathUtility.h"
#include "common/util/TextUtility.h"

namespace tavex::pathwick::model {
namespace {

using common::CProjector;
using common::CResult;
using common::IProjector;
using tavex::common::AnsiToWide;
using tavex::common::CSimpleDataImpl;
using tavex::common::kLogWarning;
using tavex::common::WideToAnsi;

// A regular file this process can open: when it does not load, its content is torn or not
// ours, not out of reach.
bool IsReadableFile(const std::string& path) {
    // stat rules out folders and other non-regular files; open then confirms this process may read
    // it. The descriptor is closed at once because only the check matters.
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Projector keys get their entry number appended by Key; the others are written once per file.
constexpr char kKeyDirectInput[] = "direct_input";
constexpr char kKeyUseIPRange[] = "use_ip_range";
constexpr char kKeyIPRangeStart[] = "ip_range_start";
constexpr char kKeyIPRangeEnd[] = "ip_range_end";
constexpr char kKeyMainViewMode[] = "ui_mainview_mode";
constexpr char kKeyDiscoveryMode[] = "ui_discovery_mode";
constexpr char kKeyName[] = "name";
constexpr char kKeyCode[] = "code";
constexpr char kKeyIp[] = "ip";
constexpr char kKeyPort[] = "port";
constexpr char kKeySsid[] = "ssid";
constexpr char kKeyInternalUniqueId[] = "internal_unique_id";
constexpr char kKeyIsInfraProjector[] = "is_infra_projector";

// 78 is added on any load failure, 79 when the file cannot be saved.
constexpr int kCodeLoadFailed = 78;
constexpr int kCodeStoreFailed = 79;

// For example, "name" and 2 give "name2".
std::string Key(const char* stem, int index) {
    return stem + std::to_string(index);
}

// Accepts empty text or text that passes any one of the ID code, IPv4 address or projector name
// checks.
bool IsDirectInput(const std::wstring& text) {
    return text.empty() || common::IsValidIdCode(text) || common::IsValidIPv4Address(text) ||
           common::IsValidProjectorName(text);
}

bool IsEmptyOrIPv4(const std::wstring& text) {
    return text.empty() || common::IsValidIPv4Address(text);
}

bool IsEmptyOrName(const std::wstring& text) {
    return text.empty() || common::IsValidProjectorName(text);
}

bool IsEmptyOrCode(const std::wstring& text) {
    return text.empty() || common::IsValidIdCode(text);
}

// No empty-text allowance is added here, so an empty port passes only if IsValidPortNumber accepts
// it.
bool IsPort(const std::wstring& text) {
    return common::IsValidPortNumber(text);
}

// The value as the reader will check it: the text itself when it passes, else empty.
std::string Checked(const std::wstring& text, bool (*passes)(const std::wstring&)) {
    // A text that fails its check is written as an empty string rather than as itself, so the
    // reader does not refuse the whole file over it.
    return passes(text) ? WideToAnsi(text) : std::string();
}

std::string ModeText(std::int32_t mode) {
    std::wstring text;
    // Only 0 and 1 are written; any other mode, e.g. 5, is written as "0", a value the mode
    // readers accept.
    CProjectionHistoryFile::ConvertNumberToString(mode == 0 || mode == 1 ? mode : 0, text);
    return WideToAnsi(text);
}

const char* BooleanText(bool on) {
    return on ? "true" : "false";
}

// "true" or "false" only.
bool ParseBoolean(const std::string& text, bool& value) {
    // The match is exact and case-sensitive: "True" or "1" is refused and `value` is left
    // untouched.
    if (text == "true" || text == "false") {
        value = text == "true";
        return true;
    }
    return false;
}

// Logs the reader's warning under the reader's own name, adds code 78 and gives false.
#define SKV_REFUSE(result, warning) \
    (SKV_LOG(kLogWarning, warning), (result).Add(kCodeLoadFailed, nullptr), false)

}  // namespace

std::wstring CProjectionHistoryFile::GetProjectionHistoryFilePath() {
    return tavex::common::MakeFilePath(true, L"projection_history", L".json",
                                       tavex::common::MakeSettingsFolderPath());
}

bool CProjectionHistoryFile::ConvertStringToNumber(const std::wstring& text, std::int32_t& number) {
    // Empty text and text such as "1a" fail here. A text such as "x1" passes, but wcstol finds no
    // leading number in it and gives 0.
    if (!common::EndsWithDigit(text))
        return false;
    errno = 0;
    const long value = std::wcstol(text.c_str(), nullptr, 10);
    // wcstol itself saturates at the limits of long; where long is 64 bits, a value such as
    // 3000000000 is clamped here to INT32_MAX.
    if (value > INT32_MAX)
        number = INT32_MAX;
    else if (value < INT32_MIN)
        number = INT32_MIN;
    else
        number = static_cast<std::int32_t>(value);
    return true;
}

bool CProjectionHistoryFile::ConvertNumberToString(std::int32_t number, std::wstring& text) {
    text = std::to_wstring(number);
    return true;
}

bool CProjectionHistoryFile::StoreProjectionHistorySettings(
    const std::wstring& path, const CProjectionHistorySettings& history, CResult& result) {
    CSimpleDataImpl data(path);
    data.SetValue(kKeyDirectInput, Checked(history.directInput, IsDirectInput));
    data.SetValue(kKeyUseIPRange, BooleanText(history.useIPRange));
    data.SetValue(kKeyIPRangeStart, Checked(history.ipRangeStart, IsEmptyOrIPv4));
    data.SetValue(kKeyIPRangeEnd, Checked(history.ipRangeEnd, IsEmptyOrIPv4));
    data.SetValue(kKeyMainViewMode, ModeText(history.mainViewMode));
    data.SetValue(kKeyDiscoveryMode, ModeText(history.discoveryMode));

    int index = 0;
    // With {p, null, q}, entry 2 gets no keys. When missing keys read back empty, the reader ends
    // the list at entry 2 and q is not read back.
    for (const IProjector* projector : history.projectors) {
        ++index;  // an empty element still takes its number
        if (projector == nullptr)
            continue;
        data.SetValue(Key(kKeyName, index), Checked(projector->GetName(), IsEmptyOrName));
        // Each projector field uses the same check its reader applies, so a failing value is
        // stored empty.
        data.SetValue(Key(kKeyCode, index), Checked(projector->GetCode(), IsEmptyOrCode));
        data.SetValue(Key(kKeyIp, index), Checked(projector->GetIPAddress(), IsEmptyOrIPv4));
        data.SetValue(Key(kKeyPort, index), Checked(projector->GetPort(), IsPort));
        // SSID and internal unique ID are written unchecked because their readers accept any text.
        data.SetValue(Key(kKeySsid, index), WideToAnsi(projector->GetSSID()));
        data.SetValue(Key(kKeyInternalUniqueId, index),
                      WideToAnsi(projector->GetInternalUniqueID()));
        // Written as "true" or "false", the only texts ParseBoolean accepts.
        data.SetValue(Key(kKeyIsInfraProjector, index), BooleanText(projector->IsInfrastructure()));
    }

    // A failed save adds only code 79; nothing is logged here.
    if (!data.Save()) {
        result.Add(kCodeStoreFailed, nullptr);
        return false;
    }
    return true;
}

bool CProjectionHistoryFile::LoadProjectionHistorySettings(const std::wstring& path,
                                                           CProjectionHistorySettings& history,
                                                           CResult& result) {
    // A missing file leaves every field of the record, notLoaded included, as it was.
    if (!tavex::common::FileExists(path))
        return true;

    CSimpleDataImpl data(path);
    if (!data.Load()) {
        SKV_LOG(kLogWarning, L"ISimpleData->Load() is failed.\n");
        result.Add(kCodeLoadFailed, nullptr);
        // A file that reads but does not parse goes as one with a bad value does; one that
        // cannot be read stays.
        if (IsReadableFile(WideToAnsi(path))) {
            // The record is cleared and the file removed only when it is a readable regular file;
            // a file that stat or open rejects stays on disk.
            history.Clear();
            std::remove(WideToAnsi(path).c_str());
        }
        return false;
    }

    // The && chain stops at the first refusal. Fields that passed were already assigned to the
    // record, which is why the failure path below clears it.
    bool valid =
        LoadDirectInput(data, history, result) && LoadUIWindowMode(data, history, result) &&
        LoadUIDiscoveryMode(data, history, result) && LoadUseIPRangeFlag(data, history, result) &&
        LoadIPRangeStart(data, history, result) && LoadIPRangeEnd(data, history, result);

    // Entries are gathered apart from the record and swapped in only after all pass, so a refused
    // entry never leaves a partial list in history.projectors.
    common::CScopedProjectorList loaded;
    for (int index = 1; valid && index <= kMaxLoadedProjectors; ++index) {
        // A new projector for each number: it is deleted when refused or absent and kept
        // otherwise. For example, entries 1 and 2 followed by an empty entry 3 give two
        // projectors; a fifth entry is never read.
        IProjector* projector = CProjector::CreateProjector();
        bool present = false;
        valid = LoadProjector(data, index, projector, present, result);
        if (!valid || !present) {
            delete projector;
            break;
        }
        loaded.get().push_back(projector);
    }

    if (!valid) {
        history.Clear();
        std::remove(WideToAnsi(path).c_str());
        return false;
    }
    // The previous projectors are released through ClearProjectorList before the swap; clearing
    // notLoaded marks the record as loaded.
    CProjector::ClearProjectorList(history.projectors);
    history.projectors.swap(loaded.get());
    history.notLoaded = false;
    return true;
}

bool CProjectionHistoryFile::LoadDirectInput(Data& data, CProjectionHistorySettings& history,
                                             CResult& result) {
    // An empty direct input is accepted.
    const std::wstring text = AnsiToWide(data.GetValue(kKeyDirectInput));
    if (!IsDirectInput(text))
        return SKV_REFUSE(result, L"The value is not any one in code/name/ip address.\n");
    history.directInput = text;
    return true;
}

bool CProjectionHistoryFile::LoadUIWindowMode(Data& data, CProjectionHistorySettings& history,
                                              CResult& result) {
    std::int32_t mode = 0;
    // Empty or missing text fails ConvertStringToNumber, so this key must be present with a
    // number.
    if (!ConvertStringToNumber(AnsiToWide(data.GetValue(kKeyMainViewMode)), mode))
        return SKV_REFUSE(result, L"Failed to convert string to numeric.\n");
    if (mode != 0 && mode != 1)
        return SKV_REFUSE(result, L"Unexpected UIWindowMode.\n");
    history.mainViewMode = mode;
    return true;
}

bool CProjectionHistoryFile::LoadUIDiscoveryMode(Data& data, CProjectionHistorySettings& history,
                                                 CResult& result) {
    std::int32_t mode = 0;
    if (!ConvertStringToNumber(AnsiToWide(data.GetValue(kKeyDiscoveryMode)), mode))
        return SKV_REFUSE(result, L"Failed to convert string to numeric.\n");
    if (mode != 0 && mode != 1)
        return SKV_REFUSE(result, L"Unexpected UIDiscoveryMode.\n");
    history.discoveryMode = mode;
    return true;
}

bool CProjectionHistoryFile::LoadUseIPRangeFlag(Data& data, CProjectionHistorySettings& history,
                                                CResult& result) {
    bool on = false;
    // A missing flag reads as not "true" or "false" and is refused.
    if (!ParseBoolean(data.GetValue(kKeyUseIPRange), on))
        return SKV_REFUSE(result, L"The value is not boolean.\n");
    history.useIPRange = on;
    return true;
}

bool CProjectionHistoryFile::LoadIPRangeStart(Data& data, CProjectionHistorySettings& history,
                                              CResult& result) {
    // An empty range start is accepted.
    const std::wstring text = AnsiToWide(data.GetValue(kKeyIPRangeStart));
    if (!IsEmptyOrIPv4(text))
        return SKV_REFUSE(result, L"The value is not ip address.\n");
    history.ipRangeStart = text;
    return true;
}

bool CProjectionHistoryFile::LoadIPRangeEnd(Data& data, CProjectionHistorySettings& history,
                                            CResult& result) {
    const std::wstring text = AnsiToWide(data.GetValue(kKeyIPRangeEnd));
    if (!IsEmptyOrIPv4(text))
        return SKV_REFUSE(result, L"The value is not ip address.\n");
    history.ipRangeEnd = text;
    return true;
}

bool CProjectionHistoryFile::LoadProjector(Data& data, int index, IProjector* projector,
                                           bool& present, CResult& result) {
    if (!LoadProjectorInfo(data, index, projector, present, result))
        return false;
    if (!present)
        return true;  // the list ends here
    // The remaining fields are read only for a present entry, in this order, stopping at the first
    // refusal.
    return LoadProjectorPort(data, index, projector, result) &&
           LoadProjectorSSID(data, index, projector, result) &&
           LoadProjectorInternalUniqueID(data, index, projector, result) &&
           LoadProjectorIsInfraPJFlag(data, index, projector, result);
}

bool CProjectionHistoryFile::LoadProjectorInfo(Data& data, int index, IProjector* projector,
                                               bool& present, CResult& result) {
    const std::wstring name = AnsiToWide(data.GetValue(Key(kKeyName, index)));
    const std::wstring code = AnsiToWide(data.GetValue(Key(kKeyCode, index)));
    const std::wstring ip = AnsiToWide(data.GetValue(Key(kKeyIp, index)));
    // One non-empty field is enough: an entry with only an IP address counts as present.
    present = !(name.empty() && code.empty() && ip.empty());
    if (!present)
        return true;
    if (!IsEmptyOrName(name))
        return SKV_REFUSE(result, L"The value is not name.\n");
    if (!IsEmptyOrCode(code))
        return SKV_REFUSE(result, L"The value is not code.\n");
    if (!IsEmptyOrIPv4(ip))
        return SKV_REFUSE(result, L"The value is not ip address.\n");
    // The setters run only after all three checks pass, so a refused entry leaves the projector
    // unset.
    projector->SetName(name);
    projector->SetCode(code);
    projector->SetIPAddress(ip);
    return true;
}

bool CProjectionHistoryFile::LoadProjectorPort(Data& data, int index, IProjector* projector,
                                               CResult& result) {
    const std::wstring port = AnsiToWide(data.GetValue(Key(kKeyPort, index)));
    // The port must pass IsValidPortNumber on its own, with no empty-text allowance.
    if (!common::IsValidPortNumber(port))
        return SKV_REFUSE(result, L"The value is not port.\n");
    projector->SetPort(port);
    return true;
}

bool CProjectionHistoryFile::LoadProjectorSSID(Data& data, int index, IProjector* projector,
                                               CResult& /*result*/) {
    // Any text, empty included, is accepted, so this reader never refuses.
    projector->SetSSID(AnsiToWide(data.GetValue(Key(kKeySsid, index))));
    return true;
}

bool CProjectionHistoryFile::LoadProjectorInternalUniqueID(Data& data, int index,
                                                           IProjector* projector,
                                                           CResult& /*result*/) {
    projector->SetInternalUniqueID(AnsiToWide(data.GetValue(Key(kKeyInternalUniqueId, index))));
    return true;
}

bool CProjectionHistoryFile::LoadProjectorIsInfraPJFlag(Data& data, int index,
                                                        IProjector* projector, CResult& result) {
    bool on = false;
    // The flag must read exactly "true" or "false"; a missing key is refused.
    if (!ParseBoolean(data.GetValue(Key(kKeyIsInfraProjector, index)), on))
        return SKV_REFUSE(result, L"The value is not boolean.\n");
    projector->SetInfrastructure(on);
    return true;
}

}  // namespace tavex::pathwick::model
