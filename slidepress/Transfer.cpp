/*
 * Sends a finished item folder to its destination and opens destinations for viewing. actCheckType
 * sorts a destination by its text into FTP URL, share path or unusable, and that kind drives
 * fnsdExecuteSending, fnsdExecuteOpeningServer, IsUsableServerLocation and
 * FtpFolderWhereItDiffers, so all of them accept the same destinations. fnsdExecuteCopying copies
 * to a local folder with no kind check. Share transfers go through a connection from platform.smb;
 * FTP transfers open a session, connect and walk the local tree recursively. Paths are built as
 * wide text and turned into narrow UTF-8 only at the platform boundary.
 */
#include "slidepress/Transfer.h"

#include "platform/transfer/UrlEscape.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <vector>

#include "slidepress/DebugLog.h"
#include "slidepress/FolderCopy.h"
#include "slidepress/TextConvert.h"

namespace slidepress {

namespace fs = std::filesystem;

namespace {

// Removes at most one trailing c, so "a//" becomes "a/".
std::wstring WithoutTrailing(std::wstring path, wchar_t c) {
    if (!path.empty() && path.back() == c) {
        path.pop_back();
    }
    return path;
}

// Inserts a '/' unless folder already ends in one: "/tmp/work" and "deck" give "/tmp/work/deck".
// An empty folder gives "/deck".
std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'/') {
        return folder + name;
    }
    return folder + L"/" + name;
}

}  // namespace

std::wstring MaskUrlCredentials(const std::wstring& text) {
    auto scheme = text.find(L"://");
    if (scheme == std::wstring::npos) {
        return text;
    }
    const auto start = scheme + 3;
    auto end = text.find(L'/', start);
    if (end == std::wstring::npos) {
        end = text.size();
    }
    // end is at least start, which is at least 3, so end - 1 never wraps. A '@' found before start
    // lies in the scheme part and is rejected below.
    auto at = text.rfind(L'@', end == 0 ? 0 : end - 1);
    if (at == std::wstring::npos || at < start) {
        return text;
    }
    return text.substr(0, start) + L"***" + text.substr(at);
}

// Only the text decides the kind: the first six characters compared without case for FTP, a
// leading pair of backslashes for a share. Anything else, local folders included, is
// kSendUnusable.
int actCheckType(const std::wstring& destination) {
    // substr copes with shorter input: "ftp" is compared as it is and fails.
    std::wstring head = destination.substr(0, 6);
    for (auto& c : head) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    if (head == L"ftp://") {
        return kSendFtp;
    }
    if (destination.rfind(L"\\\\", 0) == 0) {
        return kSendShare;
    }
    return kSendUnusable;
}

// Copies sourceFolder/itemName to destination/itemName in name order. A null param or any empty
// field returns kResultSendMissingArgument before anything is touched.
int fnsdExecuteCopying(const SendParam* param) {
    LogScope scope("fnsdExecuteCopying");
    if (param == nullptr || param->sourceFolder.empty() || param->destination.empty() ||
        param->itemName.empty()) {
        LogError("fnsdExecuteCopying", "Invalid parameter.");
        return kResultSendMissingArgument;
    }
    LogInfo(L"fnsdExecuteCopying", L" Copy:Src[%s]", param->sourceFolder.c_str());
    LogInfo(L"fnsdExecuteCopying", L" Copy:Dst[%s]", param->destination.c_str());
    const fs::path source = ToNarrow(Joined(param->sourceFolder, param->itemName));
    const fs::path target = ToNarrow(Joined(param->destination, param->itemName));
    // param->cancel may be null; it is passed through as it is.
    const CopyReport report = CopyFolderInNameOrder(source, target, param->cancel);
    if (report.outcome != CopyOutcome::eCopied) {
        LogError("fnsdExecuteCopying", "SHFileOperationW() failed. (%s)", report.reason.c_str());
        return kResultSendFailed;
    }
    return kResultSuccess;
}

// Dispatches on the destination kind. Any std::exception thrown by the FTP or share paths becomes
// kResultSendFailed rather than leaving this function.
int fnsdExecuteSending(SlidepressPlatform& platform, const SendParam* param) {
    LogScope scope("fnsdExecuteSending");
    if (param == nullptr) {
        LogError("fnsdExecuteSending", "Invalid parameter.");
        return kResultSendMissingArgument;
    }
    const int kind = actCheckType(param->destination);
    LogInfo(L"fnsdExecuteSending", L" Send:(%d)", kind);
    LogInfo(L"fnsdExecuteSending", L" Send:Src[%s]", param->sourceFolder.c_str());
    // The destination may hold "user:password@"; only the masked form is logged.
    LogInfo(L"fnsdExecuteSending", L" Send:Dst[%s]",
            MaskUrlCredentials(param->destination).c_str());
    try {
        switch (kind) {
            case kSendFtp:
                return actSendingFTP(platform, *param);
            case kSendShare:
                return actSendingSMB(platform, *param);
            default:
                LogError("fnsdExecuteSending", "actCheckType() failed.");
                return kResultSendFailed;
        }
    } catch (const std::exception&) {
        return kResultSendFailed;
    }
}

// Returns null both for a share path ShareUrlFromPath rejects and for a failed connect. The one
// trailing backslash is dropped before conversion, so "\\\\h\\s\\" and "\\\\h\\s" give the same
// URL.
std::unique_ptr<platform::transfer::ISmbConnection> actConnectSMB(SlidepressPlatform& platform,
                                                                  const std::wstring& sharePath,
                                                                  bool authentication,
                                                                  const std::wstring& userName,
                                                                  const std::wstring& password) {
    LogScope scope("actConnectSMB");
    auto url = platform::transfer::ShareUrlFromPath(ToNarrow(WithoutTrailing(sharePath, L'\\')));
    if (!url) {
        LogError("actConnectSMB", "Invalid share path.");
        return nullptr;
    }
    platform::transfer::SmbLogin login;
    login.useLogin = authentication;
    // Without authentication the login carries no user or password at all, whatever the parameters
    // hold.
    if (authentication) {
        login.user = ToNarrow(userName);
        login.password = ToNarrow(password);
    }
    auto connection = platform.smb.Connect(*url, login);
    if (!connection) {
        LogError("actConnectSMB", "WNetAddConnection3W() failed.");
    }
    return connection;
}

// The share is connected before the arguments are checked, so an unreachable share reports
// kResultSendFailed even when sourceFolder or itemName is empty.
int actSendingSMB(SlidepressPlatform& platform, const SendParam& param) {
    LogScope scope("actSendingSMB");
    auto connection = actConnectSMB(platform, param.destination, param.authentication,
                                    param.userName, param.password);
    if (!connection) {
        LogError("actSendingSMB", "actConnectSMB() failed.");
        return kResultSendFailed;
    }
    if (param.sourceFolder.empty() || param.itemName.empty()) {
        return kResultSendMissingArgument;
    }
    LogInfo(L"actSendingSMB", L" Copy:Src[%s]", param.sourceFolder.c_str());
    LogInfo(L"actSendingSMB", L" Copy:Dst[%s]", param.destination.c_str());
    // The same conversion already succeeded inside actConnectSMB, otherwise no connection would
    // exist, so the dereference below is backed.
    auto url =
        platform::transfer::ShareUrlFromPath(ToNarrow(WithoutTrailing(param.destination, L'\\')));
    const std::string target = platform::transfer::SmbUrlJoin(*url, ToNarrow(param.itemName));
    // Set before CopyFolder so a cancel during the copy stops it.
    connection->SetCancelFlag(param.cancel);
    const bool copied =
        connection->CopyFolder(ToNarrow(Joined(param.sourceFolder, param.itemName)), target);
    // The notice is logged whether or not the copy succeeded.
    if (const std::string notice = connection->TakeNotice(); !notice.empty()) {
        LogInfo(L"actSendingSMB", L"%s", ToWide(notice).c_str());
    }
    if (!copied) {
        LogError("actSendingSMB", "SHFileOperationW() failed. (%s)",
                 connection->LastError().c_str());
        return kResultSendFailed;
    }
    return kResultSuccess;
}

// Each failing stage has its own result: session open, URL parse, connect, then the upload itself.
int actSendingFTP(SlidepressPlatform& platform, const SendParam& param) {
    LogScope scope("actSendingFTP");
    auto session = platform.ftp.Open("Slidepress");
    if (!session) {
        LogError("actSendingFTP", "InternetOpenW() failed.");
        return kResultInternetOpenFailed;
    }
    // Set on the session before any connect, so the flag covers every later step.
    session->SetCancelFlag(param.cancel);
    auto url = platform::transfer::CrackFtpUrl(ToNarrow(param.destination));
    if (!url) {
        LogError("actSendingFTP", "InternetCrackUrlW() failed.");
        return kResultSendFailed;
    }
    platform::transfer::FtpLogin login;
    login.host = url->host;
    login.port = url->port;
    login.useLogin = param.authentication;
    if (param.authentication) {
        login.user = ToNarrow(param.userName);
        login.password = ToNarrow(param.password);
    }
    auto connection = session->Connect(login);
    if (!connection) {
        LogError("actSendingFTP", "InternetConnectW() failed.");
        return kResultFtpConnectFailed;
    }
    // A URL with no path starts in the login directory (".").
    const std::wstring start = url->path.empty() ? L"." : ToWide(url->path);
    if (!actSendingFiles(*connection, param.sourceFolder, start)) {
        LogError("actSendingFTP", "actFtpSendDirs() failed.");
        return kResultSendFailed;
    }
    return kResultSuccess;
}

// Uploads the contents of localFolder into remoteFolder, recursing into subfolders. On success the
// connection's current directory is remoteFolder; each recursive caller steps back with "..", so
// relative names keep working at every level.
bool actSendingFiles(platform::transfer::IFtpConnection& connection,
                     const std::wstring& localFolder, const std::wstring& remoteFolder) {
    LogScope scope("actSendingFiles");
    std::wstring remote = remoteFolder;
    // "/" is kept as the root; "a/b/" becomes "a/b".
    if (!remote.empty() && remote != L"/") {
        remote = WithoutTrailing(remote, L'/');
    }
    if (!connection.SetCurrentDirectory(ToNarrow(remote))) {
        LogError("actSendingFiles", "FtpSetCurrentDirectoryW() failed. (%s)",
                 connection.LastError().c_str());
        return false;
    }
    const fs::path local = ToNarrow(WithoutTrailing(localFolder, L'/'));
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // The error_code form makes an unreadable or missing folder show up in ec instead of throwing.
    for (const auto& entry : fs::directory_iterator(local, ec)) {
        entries.push_back(entry);
    }
    if (ec) {
        LogError("actSendingFiles", "File not found.");
        return false;
    }
    // directory_entry compares by path, so files and folders are sent in name order.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory(ec)) {
            // The result is not checked: if the folder cannot be created, the change into it in
            // the recursive call fails and stops the transfer.
            connection.CreateDirectory(name);
            // The remote name is relative, so the recursive call enters it from the current
            // directory.
            if (!actSendingFiles(connection, ToWide(entry.path().string()), ToWide(name))) {
                LogError("actSendingFiles", "actFtpSendDir() failed.");
                return false;
            }
            if (!connection.SetCurrentDirectory("..")) {
                LogError("actSendingFiles", "FtpSetCurrentDirectoryW() failed.");
                return false;
            }
        } else {
            const bool sent = connection.PutFile(entry.path().string(), name);
            if (const std::string notice = connection.TakeNotice(); !notice.empty()) {
                LogInfo(L"actSendingFiles", L"%s", ToWide(notice).c_str());
            }
            if (!sent) {
                LogError("actSendingFiles", "FtpPutFileW() failed. (%s)",
                         connection.LastError().c_str());
                return false;
            }
        }
    }
    return true;
}

std::wstring FtpUrlForOpening(const std::wstring& url, bool authentication,
                              const std::wstring& userName) {
    // Only "//" is searched, so the scheme text before it is kept as written.
    auto slashes = url.find(L"//");
    if (slashes == std::wstring::npos) {
        return url;
    }
    const auto start = slashes + 2;
    auto end = url.find(L'/', start);
    if (end == std::wstring::npos) {
        end = url.size();
    }
    // A user typed into the URL stays, a password never leaves the program.
    std::wstring userInfo;
    std::wstring rest = url.substr(start);
    auto at = end > start ? url.rfind(L'@', end - 1) : std::wstring::npos;
    if (at != std::wstring::npos && at >= start) {
        userInfo = url.substr(start, at - start);
        userInfo = userInfo.substr(0, userInfo.find(L':'));
        rest = url.substr(at + 1);
    }
    if (authentication && !userName.empty()) {
        userInfo = ToWide(platform::transfer::PercentEncode(ToNarrow(userName)));
    }
    // The folder names as they are named, each escaped for the opener.
    const auto pathStart = rest.find(L'/');
    if (pathStart != std::wstring::npos) {
        // The path after the host goes through DecodeLocationEscapes, then each '/'-separated
        // segment is PercentEncoded on its own, so the separators stay literal.
        const std::string path =
            platform::transfer::DecodeLocationEscapes(ToNarrow(rest.substr(pathStart + 1)));
        std::string escaped;
        std::size_t from = 0;
        for (auto slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', from)) {
            escaped += platform::transfer::PercentEncode(path.substr(from, slash - from)) + "/";
            from = slash + 1;
        }
        // The last segment follows the final '/'; it is empty when the path ends in '/', which
        // keeps that slash.
        escaped += platform::transfer::PercentEncode(path.substr(from));
        rest = rest.substr(0, pathStart + 1) + ToWide(escaped);
    }
    return url.substr(0, start) + (userInfo.empty() ? L"" : userInfo + L"@") + rest;
}

// Uses the same parsers as the transfer functions, so a location accepted here is one those
// functions can parse.
bool IsUsableServerLocation(const std::wstring& destination) {
    switch (actCheckType(destination)) {
        case kSendFtp:
            return platform::transfer::CrackFtpUrl(ToNarrow(destination)).has_value();
        case kSendShare:
            return platform::transfer::ShareUrlFromPath(
                       ToNarrow(WithoutTrailing(destination, L'\\')))
                .has_value();
        default:
            return false;
    }
}

std::optional<std::wstring> FtpFolderWhereItDiffers(const std::wstring& destination) {
    if (actCheckType(destination) != kSendFtp) {
        return std::nullopt;
    }
    const std::string typed = ToNarrow(destination);
    const auto url = platform::transfer::CrackFtpUrl(typed);
    const auto slash = typed.find('/', 6);
    if (!url || slash == std::string::npos || url->path == typed.substr(slash)) {
        return std::nullopt;
    }
    return ToWide(url->path);
}

bool fnsdExecuteOpeningLocalFolder(SlidepressPlatform& platform, const std::wstring& folder) {
    LogScope scope("fnsdExecuteOpeningLocalFolder");
    // An unset opener counts as a failure, the same as an empty folder or a refused open.
    if (folder.empty() || !platform.openInShell || !platform.openInShell(ToNarrow(folder))) {
        LogError("fnsdExecuteOpeningLocalFolder", "ShellExecuteW() failed.");
        return false;
    }
    return true;
}

namespace {

// Without a login, --anonymous stops gio from asking for credentials.
std::vector<std::string> GioMountCommand(const std::string& shareUrl, bool authentication) {
    if (!authentication) {
        return {"gio", "mount", "--anonymous", shareUrl};
    }
    return {"gio", "mount", shareUrl};
}

// "corp\\bob" is split at its first backslash into domain "corp" and user "bob"; a name with no
// backslash sends an empty domain line.
std::string GioMountAnswers(const std::wstring& userName, const std::wstring& password) {
    // gio asks for the user, the domain and the password, one line each.
    std::wstring user = userName;
    std::wstring domain;
    if (const auto slash = user.find(L'\\'); slash != std::wstring::npos) {
        domain = user.substr(0, slash);
        user = user.substr(slash + 1);
    }
    return ToNarrow(user) + "\n" + ToNarrow(domain) + "\n" + ToNarrow(password) + "\n";
}

std::string ShareOpeningTarget(SlidepressPlatform& platform, const std::string& shareUrl,
                               bool authentication, const std::wstring& userName,
                               const std::wstring& password) {
    // Mounted by the desktop's virtual file system with the saved login, the share opens
    // without a second question for it. The login goes on standard input only.
    platform::process::RunOptions mount;
    // The mount is bounded by a time limit so that a prompt left unanswered cannot hang the open.
    mount.timeLimit = std::chrono::seconds(30);
    mount.discardStderr = true;
    mount.captureStdout = true;  // gio's prompts
    if (authentication) {
        mount.standardInput = GioMountAnswers(userName, password);
    }
    // If the mount fails, the share URL itself is returned for the opener to handle.
    const auto mounted = platform.processes.Run(GioMountCommand(shareUrl, authentication), mount);
    if (!mounted.Succeeded()) {
        LogInfo(L"fnsdExecuteOpeningServer", L"gio mount not available or refused; URL[%s].",
                ToWide(shareUrl).c_str());
        return shareUrl;
    }
    platform::process::RunOptions info;
    info.timeLimit = std::chrono::seconds(10);
    info.discardStderr = true;
    info.captureStdout = true;
    // Looks for a "local path: " line in gio info's output that names an existing directory;
    // opening that path uses the mount made above. A failed run is scanned as empty output.
    const auto described = platform.processes.Run({"gio", "info", shareUrl}, info);
    constexpr std::string_view kLocalPath = "local path: ";
    std::istringstream lines(described.Succeeded() ? described.output : std::string());
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kLocalPath)) {
            const std::string local = line.substr(kLocalPath.size());
            std::error_code ec;
            if (fs::is_directory(local, ec)) {
                LogInfo(L"fnsdExecuteOpeningServer", L"Mounted at [%s].", ToWide(local).c_str());
                return local;
            }
        }
    }
    LogInfo(L"fnsdExecuteOpeningServer", L"Mounted; URL[%s].", ToWide(shareUrl).c_str());
    return shareUrl;
}

}  // namespace

// FTP opens a URL with no password; a share is first connected with the login, and then opened
// through the gio mount when one is available. The connection is released when the case block
// ends, before the opener runs.
bool fnsdExecuteOpeningServer(SlidepressPlatform& platform, const std::wstring& destination,
                              bool authentication, const std::wstring& userName,
                              const std::wstring& password) {
    LogScope scope("fnsdExecuteOpeningServer");
    std::string target;
    switch (actCheckType(destination)) {
        case kSendFtp:
            target = ToNarrow(FtpUrlForOpening(destination, authentication, userName));
            break;
        case kSendShare: {
            auto connection =
                actConnectSMB(platform, destination, authentication, userName, password);
            if (!connection) {
                LogError("fnsdExecuteOpeningServer", "actConnectSMB() failed.");
                return false;
            }
            // The dereference is backed because actConnectSMB succeeded on the same converted
            // path.
            target = ShareOpeningTarget(platform,
                                        *platform::transfer::ShareUrlFromPath(
                                            ToNarrow(WithoutTrailing(destination, L'\\'))),
                                        authentication, userName, password);
            break;
        }
        default:
            LogError("fnsdExecuteOpeningServer", "actCheckType() failed.");
            return false;
    }
    if (!platform.openInShell || !platform.openInShell(target)) {
        LogError("fnsdExecuteOpeningServer", "ShellExecuteW() failed.");
        return false;
    }
    return true;
}

}  // namespace slidepress
