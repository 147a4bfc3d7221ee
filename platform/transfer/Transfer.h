#pragma once
// Sending files to an FTP server or a network share.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform::transfer {

// ---- FTP -------------------------------------------------------------------------------

struct FtpUrl {
    std::string host;
    int port = 21;
    std::string user;      // as written in the URL, decoded
    std::string password;  // as written in the URL, decoded
    std::string path;      // as written, "" when the URL names none
};

// Splits an "ftp://" URL (scheme in any letter case); none when it is not one. In the path,
// '%' and two hexadecimal digits stand for that byte and every other character for itself:
// "ftp://h/a%20b/" names the folder "a b", "ftp://h/100% a#b/" the folder "100% a#b".
std::optional<FtpUrl> CrackFtpUrl(const std::string& url);

struct FtpLogin {
    std::string host;
    int port = 21;
    bool useLogin = false;  // false: anonymous
    std::string user;
    std::string password;
    bool passive = false;  // false: active mode
    std::chrono::seconds timeout{60};
};

// A logged-in FTP connection with a current folder.
class IFtpConnection {
public:
    virtual ~IFtpConnection() = default;
    // "/" or a path starting with it is absolute; ".." goes up one folder.
    virtual bool SetCurrentDirectory(const std::string& folder) = 0;
    virtual bool CreateDirectory(const std::string& name) = 0;
    // Binary transfer of a local file into the current folder. The file is stored under a
    // hidden temporary name (a server that refuses it: one without the leading dot, from
    // then on) and renamed over the earlier one (RNFR, RNTO) once whole; a temporary file
    // that another client removed before its rename is sent again, three times in all. A
    // file already on the server is never stored in its place: where the server refuses
    // every temporary name, or renames, only a file new to the folder goes under its own
    // name, and one already there fails. When the transfer fails or is cancelled after the
    // server began to store the file, what this call stored is deleted (best effort), never
    // an earlier file. Temporary names of this file that a cancelled run left in the folder
    // (plain files listed before this connection's first file into it) are deleted once the
    // file is stored, if the server's clock says they have not changed for ten minutes, or
    // if the server says no time.
    virtual bool PutFile(const std::string& localPath, const std::string& remoteName) = 0;
    // The reason of the last failure: the library's text and the server's reply.
    virtual std::string LastError() const = 0;
    // Once: why the files now go another way (a refused temporary name); empty otherwise.
    virtual std::string TakeNotice() { return {}; }
};

class IFtpSession {
public:
    virtual ~IFtpSession() = default;
    // A flag that, once set, ends the running step of this session's connections within
    // about a second, also while the server does not answer: the call then fails. The
    // removal of a partial file that follows has two seconds of its own. The flag outlives
    // the session and its connections.
    virtual void SetCancelFlag(const std::atomic<bool>* /*cancel*/) {}
    // Connects and logs in; null when that fails.
    virtual std::unique_ptr<IFtpConnection> Connect(const FtpLogin& login) = 0;
};

class IFtpClient {
public:
    virtual ~IFtpClient() = default;
    // Null when the network library cannot be used.
    virtual std::unique_ptr<IFtpSession> Open(const std::string& agent) = 0;
};

// ---- Shares ------------------------------------------------------------------------------

struct SmbLogin {
    bool useLogin = false;  // false: anonymous
    std::string user;       // "DOMAIN\user" or "user"
    std::string password;
};

// "\\host\share\folder" (or with '/') as "smb://host/share/folder"; none without host and
// share.
std::optional<std::string> ShareUrlFromPath(const std::string& sharePath);

// The URL of `name` inside the folder at `url`, the name escaped.
std::string SmbUrlJoin(const std::string& url, const std::string& name);

class ISmbConnection {
public:
    virtual ~ISmbConnection() = default;
    // Copies a local folder and everything in it to the folder at `url` (an smb URL below
    // the connected share), each folder's entries in name order, making missing folders and
    // replacing files. Each file is written under a hidden temporary name (a share that
    // refuses it: one without the leading dot, from then on) and renamed over the earlier
    // one once whole; when its copy fails or is cancelled only the temporary file is
    // removed. The files copied before it stay. Where the share refuses every temporary
    // name, a file new to the folder is made under its own name, while one already there is
    // not written in its place (a failure). An earlier file the server marks read-only is
    // not replaced (a failure).
    virtual bool CopyFolder(const std::string& localFolder, const std::string& url) = 0;
    virtual std::string LastError() const = 0;
    // Once: why the files now go another way (a refused temporary name); empty otherwise.
    virtual std::string TakeNotice() { return {}; }
    // A flag checked before each file and between blocks; once set, CopyFolder fails. The
    // flag outlives the connection.
    virtual void SetCancelFlag(const std::atomic<bool>* /*cancel*/) {}
};

class ISmbClient {
public:
    virtual ~ISmbClient() = default;
    // Connects to the share that `url` lies on; null when it cannot be reached.
    virtual std::unique_ptr<ISmbConnection> Connect(const std::string& url,
                                                    const SmbLogin& login) = 0;
};

}  // namespace platform::transfer
