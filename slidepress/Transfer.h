#pragma once
// The destination step: copy the item folder to a local folder, a share or an FTP server,
// and open a destination in the desktop's file manager or browser.

#include <atomic>
#include <optional>
#include <string>

#include "slidepress/ConvertController.h"

namespace slidepress {

struct SendParam {
    std::wstring sourceFolder;  // the temporary folder
    std::wstring destination;   // local folder, share path or ftp URL
    bool authentication = false;
    std::wstring userName;
    std::wstring password;
    std::wstring itemName;
    const std::atomic<bool>* cancel = nullptr;  // once set, the transfer stops and fails
};

enum SendKind : int { kSendFtp = 1, kSendShare = 2, kSendUnusable = 9 };

int actCheckType(const std::wstring& destination);
int fnsdExecuteCopying(const SendParam* param);
int fnsdExecuteSending(SlidepressPlatform& platform, const SendParam* param);
int actSendingSMB(SlidepressPlatform& platform, const SendParam& param);
int actSendingFTP(SlidepressPlatform& platform, const SendParam& param);
bool actSendingFiles(platform::transfer::IFtpConnection& connection,
                     const std::wstring& localFolder, const std::wstring& remoteFolder);
// Connected share, or null.
std::unique_ptr<platform::transfer::ISmbConnection> actConnectSMB(SlidepressPlatform& platform,
                                                                  const std::wstring& sharePath,
                                                                  bool authentication,
                                                                  const std::wstring& userName,
                                                                  const std::wstring& password);
bool fnsdExecuteOpeningLocalFolder(SlidepressPlatform& platform, const std::wstring& folder);
bool fnsdExecuteOpeningServer(SlidepressPlatform& platform, const std::wstring& destination,
                              bool authentication, const std::wstring& userName,
                              const std::wstring& password);

// True when a saved destination's location is one the transfer can use: an ftp URL with a
// host, or a share path with host and share.
bool IsUsableServerLocation(const std::wstring& destination);

// The folder path an ftp location names when it differs from the path as written ("/a b/"
// for "ftp://h/a%20b/"); none for other locations and where the two are the same.
std::optional<std::wstring> FtpFolderWhereItDiffers(const std::wstring& destination);

// The URL to open for an FTP destination: "user@" after "//" when a login is used; the
// password is never put into it.
std::wstring FtpUrlForOpening(const std::wstring& url, bool authentication,
                              const std::wstring& userName);
// The text with any "user:password@" of a URL replaced by "***@", for log lines.
std::wstring MaskUrlCredentials(const std::wstring& text);

}  // namespace slidepress
