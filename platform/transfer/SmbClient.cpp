#include "platform/transfer/SmbClient.h"
#include "platform/transfer/PathSafety.h"
#include "platform/transfer/UrlEscape.h"

#include <dirent.h>
#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::transfer {

namespace fs = std::filesystem;

namespace {

// Fills a fixed C buffer of `room` bytes. snprintf cuts the text to room-1 bytes and always ends
// it with a NUL: with room 4, "abcdef" becomes "abc". A room of zero or less writes nothing.
void CopyInto(char* dest, int room, const std::string& value) {
    if (room <= 0) {
        return;
    }
    std::snprintf(dest, static_cast<std::size_t>(room), "%s", value.c_str());
}

// Lets unique_ptr free a libsmbclient context; the second argument 1 asks the library to close its
// connections and files even while they are busy.
struct ContextDeleter {
    void operator()(SMBCCTX* c) const { smbc_free_context(c, 1); }
};

class SmbConnection : public ISmbConnection {
public:
    // Any failure leaves m_context null, and Usable reports that; the constructor itself never
    // fails.
    SmbConnection(const SmbClientOptions& options, const SmbLogin& login) : m_login(login) {
        m_context.reset(smbc_new_context());
        if (!m_context) {
            return;
        }
        SMBCCTX* c = m_context.get();
        smbc_setDebug(c, 0);
        // Auth is static, so the context's user data carries this pointer back to it, giving Auth
        // access to m_login.
        smbc_setOptionUserData(c, this);
        smbc_setFunctionAuthDataWithContext(c, &SmbConnection::Auth);
        smbc_setOptionUseKerberos(c, 0);
        smbc_setOptionFallbackAfterKerberos(c, 1);
        // A refused login must fail, not carry on as a guest.
        smbc_setOptionNoAutoAnonymousLogin(c, login.useLogin ? 1 : 0);
        // A port of zero or less keeps the library's default port.
        if (options.port > 0) {
            smbc_setPort(c, static_cast<uint16_t>(options.port));
        }
        // When init fails, reset frees the context through ContextDeleter.
        if (smbc_init_context(c) == nullptr) {
            m_context.reset();
        }
    }

    bool Usable() const { return m_context != nullptr; }

    // Proves the share can be reached with this login by opening and closing it as a directory.
    // Only then is m_share set, and CopyFolder requires its URL to start with m_share.
    bool OpenShare(const std::string& shareUrl) {
        SMBCCTX* c = m_context.get();
        SMBCFILE* dir = smbc_getFunctionOpendir(c)(c, shareUrl.c_str());
        if (dir == nullptr) {
            m_error = std::string("cannot open share: ") + std::strerror(errno);
            return false;
        }
        smbc_getFunctionClosedir(c)(c, dir);
        m_share = shareUrl;
        return true;
    }

    bool CopyFolder(const std::string& localFolder, const std::string& url) override {
        // rfind with position 0 only tests whether url begins with m_share.
        if (url.rfind(m_share, 0) != 0) {
            m_error = "not on the connected share";
            return false;
        }
        // Make the folders from the share down to the target.
        std::string path = m_share;
        std::string rest = url.substr(m_share.size());
        std::size_t pos = 0;
        while (pos < rest.size()) {
            auto slash = rest.find('/', pos);
            std::string part =
                rest.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
            if (!part.empty()) {
                path += "/" + part;
                if (!MakeFolder(path)) {
                    return false;
                }
            }
            if (slash == std::string::npos) {
                break;
            }
            pos = slash + 1;
        }
        return CopyTree(localFolder, path);
    }

    std::string LastError() const override { return m_error; }
    std::string TakeNotice() override { return std::exchange(m_notice, std::string()); }
    void SetCancelFlag(const std::atomic<bool>* cancel) override { m_cancel = cancel; }

private:
    static void Auth(SMBCCTX* c, const char*, const char*, char* wg, int wglen, char* un, int unlen,
                     char* pw, int pwlen) {
        auto* self = static_cast<SmbConnection*>(smbc_getOptionUserData(c));
        if (self == nullptr || !self->m_login.useLogin) {
            CopyInto(un, unlen, "");
            CopyInto(pw, pwlen, "");
            return;
        }
        std::string user = self->m_login.user;
        auto sep = user.find('\\');
        if (sep != std::string::npos) {
            CopyInto(wg, wglen, user.substr(0, sep));
            user = user.substr(sep + 1);
        }
        CopyInto(un, unlen, user);
        CopyInto(pw, pwlen, self->m_login.password);
    }

    // A folder counts as made when mkdir succeeds, when mkdir reports EEXIST, or when the path
    // stats as a directory; the last check also covers an existing folder for which mkdir reports
    // another error. The message uses errno as the last call left it.
    bool MakeFolder(const std::string& url) {
        SMBCCTX* c = m_context.get();
        if (smbc_getFunctionMkdir(c)(c, url.c_str(), 0755) == 0 || errno == EEXIST) {
            return true;
        }
        struct stat st {};
        if (smbc_getFunctionStat(c)(c, url.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return true;
        }
        m_error = std::string("cannot make folder: ") + std::strerror(errno);
        return false;
    }

    // Lists the whole folder first and then sorts by path, so each folder's entries go in name
    // order. The walk is depth-first: a subfolder is made and filled before its next sibling. The
    // first failure stops everything and leaves what was copied before it.
    bool CopyTree(const fs::path& local, const std::string& url) {
        std::error_code ec;
        std::vector<fs::directory_entry> entries;
        for (const auto& entry : fs::directory_iterator(local, ec)) {
            entries.push_back(entry);
        }
        // ec is set when constructing or advancing the iterator fails.
        if (ec) {
            m_error = "cannot list " + local.string();
            return false;
        }
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            if (Cancelled()) {
                m_error = "cancelled";
                return false;
            }
            std::string name = entry.path().filename().string();
            // A name that IsSafeName rejects stops the whole copy rather than being skipped.
            if (!IsSafeName(name)) {
                m_error = "bad name";
                return false;
            }
            // The name is percent-encoded with '$' kept, so "a b$" becomes "a%20b$".
            std::string target = url + "/" + PercentEncode(name, "$");
            // is_directory follows links, so a link to a folder is copied as a folder. If the
            // check itself fails, the entry goes to CopyFile.
            if (entry.is_directory(ec)) {
                if (!MakeFolder(target) || !CopyTree(entry.path(), target)) {
                    return false;
                }
            } else if (!CopyFile(entry.path(), url, name)) {
                return false;
            }
        }
        return true;
    }

    // Without a flag, a copy is never cancelled.
    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    // Writes the file under a temporary name in the folder at `folderUrl` and renames it
    // over the earlier file of that name once it is whole; a failure removes only what this
    // copy made. A share that refuses hidden names gets temporary names without the dot; one
    // that refuses both gets a file new to the folder under its own name, while an earlier
    // file is not written in its place (a failure). An earlier file the server marks
    // read-only stays (the rename would remove it).
    bool CopyFile(const fs::path& local, const std::string& folderUrl, const std::string& name) {
        // The local file is opened first, so an unreadable file fails before anything is made on
        // the share.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(local.c_str(), "rb"),
                                                           std::fclose);
        if (!in) {
            m_error = "cannot read " + local.string();
            return false;
        }
        SMBCCTX* c = m_context.get();
        const std::string url = folderUrl + "/" + PercentEncode(name, "$");
        struct stat earlier {};
        // A successful stat means a file of this name exists. lookError keeps the errno of a
        // failed stat, because later calls overwrite errno.
        const bool replaces = smbc_getFunctionStat(c)(c, url.c_str(), &earlier) == 0;
        const int lookError = replaces ? 0 : errno;
        // A file whose mode has no write bit for anyone is refused before anything is written.
        if (replaces && (earlier.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            m_error = "read-only file: " + name;
            return false;
        }
        std::string target;
        SMBCFILE* out = nullptr;
        std::string hiddenRefusal;
        // Hidden names are tried only while m_form is still eHidden. A refused name falls through
        // to plain names, and any other error fails the copy.
        if (m_form == Form::eHidden) {
            out = CreateTemporary(folderUrl, name, &TemporaryName, target);
            if (out == nullptr) {
                if (!NameRefused(errno)) {
                    m_error = std::string("cannot create file: ") + std::strerror(errno);
                    return false;
                }
                hiddenRefusal = std::strerror(errno);
            }
        }
        if (out == nullptr) {
            out = CreateTemporary(folderUrl, name, &PlainTemporaryName, target);
            // Plain names worked after hidden ones were refused, so m_form switches to ePlain for
            // the rest of this connection and a notice is left once.
            if (out != nullptr && m_form == Form::eHidden) {
                m_form = Form::ePlain;
                m_notice = "temporary name refused (" + hiddenRefusal +
                           "); files are stored under temporary names without the leading dot";
            }
        }
        // Both forms were refused. If all ten plain names were taken instead, errno is EEXIST,
        // which is not a refusal, and the copy fails below.
        if (out == nullptr && NameRefused(errno)) {
            const std::string why =
                std::string("temporary names refused (") + std::strerror(errno) + ")";
            // Only ENOENT from the earlier stat shows that no file of the name is there; an
            // existing file, or any other stat error, fails the copy.
            if (replaces || lookError != ENOENT) {
                m_error = why + "; " + name +
                          (replaces ? " is on the share already" : " may be on the share") +
                          " and is not stored in its place";
                return false;
            }
            // Only made, never opened over another file of the name.
            target = url;
            // O_EXCL keeps this from opening over a file of the same name that appeared after the
            // stat.
            out = smbc_getFunctionOpen(c)(c, target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            // m_ownNamesNoticed keeps this notice to one per connection.
            if (out != nullptr && !m_ownNamesNoticed) {
                m_ownNamesNoticed = true;
                m_notice = why + "; files new to the folder are stored under their own names";
            }
        }
        if (out == nullptr) {
            m_error = std::string("cannot create file: ") + std::strerror(errno);
            return false;
        }
        bool ok = true;
        // A 64 KiB block; cancellation is checked once per block read.
        std::vector<char> buf(1 << 16);
        std::size_t n;
        while (ok && (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0) {
            if (Cancelled()) {
                ok = false;
                m_error = "cancelled";
                break;
            }
            std::size_t done = 0;
            // Short writes are continued from the written offset. A result of zero counts as a
            // failure so that the loop cannot spin.
            while (done < n) {
                ssize_t w = smbc_getFunctionWrite(c)(c, out, buf.data() + done, n - done);
                if (w <= 0) {
                    ok = false;
                    m_error = std::string("write failed: ") + std::strerror(errno);
                    break;
                }
                done += static_cast<std::size_t>(w);
            }
        }
        // ferror tells a read error apart from the end of the file.
        if (std::ferror(in.get())) {
            ok = false;
            m_error = "cannot read " + local.string();
        }
        // Close runs even after a failure, but its error is recorded only when nothing failed
        // earlier, so the first reason is kept.
        if (smbc_getFunctionClose(c)(c, out) != 0 && ok) {
            ok = false;
            m_error = std::string("close failed: ") + std::strerror(errno);
        }
        // The library replaces an existing file by removing it just before the rename.
        if (ok && target != url &&
            smbc_getFunctionRename(c)(c, target.c_str(), c, url.c_str()) != 0) {
            ok = false;
            m_error = std::string("rename failed: ") + std::strerror(errno);
        }
        if (!ok) {
            // Only what this copy made goes: the temporary file, or the new file.
            smbc_getFunctionUnlink(c)(c, target.c_str());
        }
        return ok;
    }

    // Makes a new temporary file for `name` in the folder (a name of `form`), trying other
    // marks while the name is taken; null with errno set when it cannot.
    SMBCFILE* CreateTemporary(const std::string& folderUrl, const std::string& name,
                              std::string (*form)(std::string_view), std::string& target) {
        SMBCCTX* c = m_context.get();
        // Only EEXIST leads to another try, with `form` called anew each time. After ten taken
        // names, the result is null with errno still EEXIST.
        for (int attempt = 0; attempt < 10; ++attempt) {
            target = folderUrl + "/" + PercentEncode(form(name), "$");
            SMBCFILE* out =
                smbc_getFunctionOpen(c)(c, target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (out != nullptr || errno != EEXIST) {
                return out;
            }
        }
        return nullptr;
    }

    // Errors of a share that will not have the name itself (not a full disk or a lost
    // connection).
    static bool NameRefused(int error) {
        return error == ENOENT || error == EACCES || error == EPERM || error == EINVAL;
    }

    enum class Form { eHidden, ePlain };  // of the temporary names

    SmbLogin m_login;
    std::unique_ptr<SMBCCTX, ContextDeleter> m_context;
    // Stays empty until OpenShare succeeds.
    std::string m_share;
    std::string m_error;
    std::string m_notice;
    // Only moves from eHidden to ePlain, never back.
    Form m_form = Form::eHidden;
    bool m_ownNamesNoticed = false;
    // Not owned; the caller keeps it alive.
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace

std::string SmbUrlJoin(const std::string& url, const std::string& name) {
    std::string joined = url;
    if (joined.empty() || joined.back() != '/') {
        joined += '/';
    }
    return joined + PercentEncode(name, "$");
}

std::optional<std::string> ShareUrlFromPath(const std::string& sharePath) {
    // A path that HasControl flags is refused before any other check.
    if (HasControl(sharePath)) {
        return std::nullopt;
    }
    std::string path = sharePath;
    for (auto& ch : path) {
        if (ch == '\\') {
            ch = '/';
        }
    }
    // Once backslashes are turned into slashes, the path must start with "//".
    if (path.rfind("//", 0) != 0) {
        return std::nullopt;
    }
    const std::vector<std::string> parts = SplitPath(std::string_view(path).substr(2));
    for (const auto& part : parts) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
    }
    if (parts.size() < 2) {
        return std::nullopt;
    }
    std::string url = "smb://" + PercentEncode(parts[0], "$");
    for (std::size_t i = 1; i < parts.size(); ++i) {
        url += "/" + PercentEncode(parts[i], "$");
    }
    return url;
}

std::unique_ptr<ISmbConnection> SmbClient::Connect(const std::string& url, const SmbLogin& login) {
    // smb://host/share[/folder...]: the connection is made to the share itself.
    if (url.rfind("smb://", 0) != 0) {
        return nullptr;
    }
    auto hostEnd = url.find('/', 6);
    if (hostEnd == std::string::npos) {
        return nullptr;
    }
    auto shareEnd = url.find('/', hostEnd + 1);
    std::string share = url.substr(0, shareEnd);
    if (share.size() <= hostEnd + 1) {
        return nullptr;
    }
    auto connection = std::make_unique<SmbConnection>(m_options, login);
    // A failed context or share gives null; the reason is not passed back to the caller.
    if (!connection->Usable() || !connection->OpenShare(share)) {
        return nullptr;
    }
    return connection;
}

}  // namespace platform::transfer
