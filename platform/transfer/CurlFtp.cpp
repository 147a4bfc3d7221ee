#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/PathSafety.h"
#include "platform/transfer/UrlEscape.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::transfer {

namespace {

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Runs the prepared call of an easy handle through a multi handle that keeps the connection
// between calls, looking at a cancel flag every 100 ms whatever the server does (the
// library's own progress callback comes only about once a second). Some waits happen inside
// one library call (the reply that ends a transfer, the replies of a clean-up): the progress
// callback, which the library also calls about once a second while it waits there, ends
// those.
class CancellableCall {
public:
    using Clock = std::chrono::steady_clock;

    explicit CancellableCall(const std::atomic<bool>* cancel) : m_cancel(cancel) {}
    // The connections close first: their sockets are closed through this object.
    ~CancellableCall() { m_multi.reset(); }
    CancellableCall(const CancellableCall&) = delete;
    CancellableCall& operator=(const CancellableCall&) = delete;

    bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }

    // Makes the library call Progress during every call of the handle.
    void Watch(CURL* c) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &CancellableCall::Progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &CancellableCall::OpenSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &CancellableCall::CloseSocket);
        curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, this);
    }

    // cleanup: a clean-up call, which a cancel ends only once it has run for a short
    // grace, so that it can still log in again and remove what the cancelled step left.
    CURLcode Run(CURL* c, bool cleanup) {
        CURLM* multi = m_multi.get();
        if (multi == nullptr || curl_multi_add_handle(multi, c) != CURLM_OK) {
            return CURLE_FAILED_INIT;
        }
        m_cleanup = cleanup;
        m_started = Clock::now();
        CURLcode rc = CURLE_FAILED_INIT;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                break;
            }
            int queued = 0;
            bool done = false;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == c) {
                    rc = message->data.result;
                    done = true;
                }
            }
            if (done || running == 0) {
                break;
            }
            if (ShouldStop()) {
                rc = CURLE_ABORTED_BY_CALLBACK;  // removing the handle drops the connection
                break;
            }
            if (curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) {
                break;
            }
        }
        if (rc == CURLE_ABORTED_BY_CALLBACK) {
            DropConnection();
        }
        curl_multi_remove_handle(multi, c);
        m_cleanup = false;
        return rc;
    }

    // Ends the connection the handle's calls left open. The library then says QUIT and waits
    // for its answer as long as the last handle added to the multi handle allows: a second,
    // and not at all after a cancel.
    void Close(CURL* c) {
        CURLM* multi = m_multi.get();
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, 1L);
        if (multi != nullptr && curl_multi_add_handle(multi, c) == CURLM_OK) {
            if (Cancelled()) {
                DropConnection();
            }
            curl_multi_remove_handle(multi, c);
        }
    }

private:
    // What a clean-up may take after a cancel, counted from its own start: a new login on a
    // slow link and one DELE.
    static constexpr auto kCleanupGrace = std::chrono::milliseconds(2000);

    // A call that ended inside the library's wait for the reply that ends a transfer leaves
    // its connection open, with that reply still to come: it must not be used again, nor
    // closed with a QUIT that waits for an answer. Each connection is reset at once: data
    // still queued to be sent is discarded, so a cancelled upload does not reach the server
    // whole (an orderly shutdown would send it all before its end).
    void DropConnection() {
        for (curl_socket_t socket : m_sockets) {
            const linger abort{1, 0};
            ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            sockaddr unspecified{};
            unspecified.sa_family = AF_UNSPEC;
            ::connect(socket, &unspecified, sizeof unspecified);  // a TCP socket resets
            ::shutdown(socket, SHUT_RDWR);
        }
    }

    // The library's sockets of this handle, known from their opening to their closing.
    static curl_socket_t OpenSocket(void* self, curlsocktype, curl_sockaddr* address) {
        const int socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (socket < 0) {
            return CURL_SOCKET_BAD;
        }
        static_cast<CancellableCall*>(self)->m_sockets.insert(socket);
        return socket;
    }

    static int CloseSocket(void* self, curl_socket_t socket) {
        static_cast<CancellableCall*>(self)->m_sockets.erase(socket);
        return ::close(socket);
    }

    static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CancellableCall*>(self)->ShouldStop() ? 1 : 0;
    }

    bool ShouldStop() const {
        return Cancelled() && (!m_cleanup || Clock::now() - m_started >= kCleanupGrace);
    }

    MultiHandle m_multi{curl_multi_init()};
    const std::atomic<bool>* m_cancel;
    Clock::time_point m_started;  // of the running call
    bool m_cleanup = false;
    std::set<curl_socket_t> m_sockets;
};

// The line of a server reply, without its line end.
std::string ReplyLine(const char* data, std::size_t size) {
    std::string line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    for (auto& ch : line) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
            ch = ' ';
        }
    }
    return line.substr(0, 200);
}

// The names of the plain files in a listing of the form "-rw-r--r-- 1 owner group size Mon
// DD HH:MM name", one a line; other lines (folders, links, other forms) give none.
std::vector<std::string> PlainFileNames(const std::string& listing) {
    std::vector<std::string> names;
    std::size_t from = 0;
    while (from < listing.size()) {
        auto end = listing.find('\n', from);
        if (end == std::string::npos) {
            end = listing.size();
        }
        std::string_view line(listing.data() + from, end - from);
        from = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() != '-') {
            continue;
        }
        // Eight fields, one space, the name.
        std::size_t at = 0;
        for (int field = 0; field < 8 && at != std::string_view::npos; ++field) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string_view::npos ? at : line.find(' ', at);
        }
        if (at != std::string_view::npos && at + 1 < line.size()) {
            names.emplace_back(line.substr(at + 1));
        }
    }
    return names;
}

bool IsFailureReply(const std::string& line) {
    return line.size() >= 3 && (line[0] == '4' || line[0] == '5') &&
           std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

class CurlFtpConnection : public IFtpConnection {
public:
    CurlFtpConnection(CurlHandle curl, FtpLogin login, const std::atomic<bool>* cancel)
        : m_calls(cancel), m_curl(std::move(curl)), m_login(std::move(login)) {
        std::string host = m_login.host;
        if (host.find(':') != std::string::npos && host.front() != '[') {
            host = "[" + host + "]";  // IPv6 literal
        }
        m_base = "ftp://" + host + ":" + std::to_string(m_login.port) + "/";
        CURL* c = m_curl.get();
        // The server's replies, for the reason of a failure.
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CurlFtpConnection::Reply);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, this);
        // What the library hands on outside a listing (what it learnt of a file) is dropped.
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlFtpConnection::Discard);
        m_calls.Watch(c);
    }

    ~CurlFtpConnection() override { m_calls.Close(m_curl.get()); }
    CurlFtpConnection(const CurlFtpConnection&) = delete;
    CurlFtpConnection& operator=(const CurlFtpConnection&) = delete;

    // Logs in and learns the folder the server starts in.
    bool Login() {
        if (!Perform(m_base, true, nullptr)) {
            return false;
        }
        char* entry = nullptr;
        if (curl_easy_getinfo(m_curl.get(), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK &&
            entry != nullptr && *entry == '/') {
            m_folder = SplitPath(entry);
        }
        return true;
    }

    bool SetCurrentDirectory(const std::string& folder) override {
        if (HasControl(folder)) {
            m_error = "bad folder name";
            return false;
        }
        std::vector<std::string> target =
            (!folder.empty() && folder[0] == '/') ? std::vector<std::string>() : m_folder;
        for (const auto& part : SplitPath(folder)) {
            if (part == "..") {
                if (!target.empty()) {
                    target.pop_back();
                }
            } else if (part != ".") {
                target.push_back(part);
            }
        }
        if (!Perform(FolderUrl(target), true, nullptr)) {
            return false;
        }
        m_folder = std::move(target);
        return true;
    }

    bool CreateDirectory(const std::string& name) override {
        if (!IsSafeName(name)) {
            m_error = "bad folder name";
            return false;
        }
        std::string path;
        for (const auto& part : m_folder) {
            path += "/" + part;
        }
        path += "/" + name;
        Slist commands(curl_slist_append(nullptr, ("MKD " + path).c_str()));
        if (!commands) {
            return false;
        }
        return Perform(FolderUrl(m_folder), true, commands.get());
    }

    bool PutFile(const std::string& localPath, const std::string& remoteName) override {
        if (!IsSafeName(remoteName)) {
            m_error = "bad file name";
            return false;
        }
        ListFolderOnce();
        for (int attempt = 1;; ++attempt) {
            if (!m_renameRefusal.empty()) {
                return StoreNewFile(localPath, remoteName, m_renameRefusal);
            }
            std::string temporary;
            switch (StoreUnderTemporaryName(localPath, remoteName, temporary)) {
                case Stored::eFailed:
                    return false;
                case Stored::eNameRefused:
                    return StoreNewFile(localPath, remoteName, m_error);
                case Stored::eStored:
                    break;
            }
            RemoveLeftoversOf(remoteName, temporary);
            if (Rename(temporary, remoteName)) {
                return true;
            }
            const std::string reason = m_error;
            // The server answered the rename with a refusal (not a lost connection).
            const bool refused = m_lastCode == CURLE_QUOTE_ERROR;
            if (refused && !Cancelled() && Look(temporary).state == Presence::eMissing) {
                // Removed by someone else before its rename: it goes again, a few times.
                if (attempt < kStoreAttempts) {
                    continue;
                }
                m_error = "temporary file " + temporary + " removed before its rename (" +
                          std::to_string(kStoreAttempts) + " times)";
                return false;
            }
            RemovePartial(temporary);
            m_error = reason;
            if (!refused || Cancelled()) {
                return false;
            }
            // A server without renames: an earlier file of the name cannot be replaced whole.
            m_renameRefusal = "rename refused (" + reason + ")";
        }
    }

    std::string LastError() const override { return m_error; }

    std::string TakeNotice() override { return std::exchange(m_notice, std::string()); }

private:
    // How the server stores a file before it replaces the earlier one.
    enum class Form { eHidden, ePlain };
    enum class Stored { eStored, eNameRefused, eFailed };
    enum class Presence { eMissing, ePresent, eUnknown };
    struct Remote {
        Presence state = Presence::eUnknown;
        std::optional<curl_off_t> modified;  // the server's time, seconds since 1970
    };

    // A picture whose temporary file another client removed before its rename is sent again
    // this often in all.
    static constexpr int kStoreAttempts = 3;
    // Leftovers younger than this on the server's clock may be another copy's, still on their
    // way.
    static constexpr curl_off_t kLeftoverAge = 10 * 60;

    // Uploads the file under a temporary name for `remoteName`: a hidden one, or, on a server
    // that refuses those, one without the leading dot. eNameRefused: the server refused every
    // temporary name before taking data (a 550 or 553: a refused name, a missing permission
    // or a full disk alike); eFailed: any other failure, what was stored of it removed.
    Stored StoreUnderTemporaryName(const std::string& localPath, const std::string& remoteName,
                                   std::string& temporary) {
        std::string hiddenRefusal;
        if (m_form == Form::eHidden) {
            temporary = TemporaryName(remoteName);
            if (Store(localPath, temporary)) {
                return Stored::eStored;
            }
            if (!m_nameRefused || Cancelled()) {
                return Stored::eFailed;
            }
            hiddenRefusal = "temporary name " + temporary + " refused (" + m_error + ")";
        }
        temporary = PlainTemporaryName(remoteName);
        if (Store(localPath, temporary)) {
            if (m_form == Form::eHidden) {
                m_form = Form::ePlain;
                m_notice = hiddenRefusal +
                           "; files are stored under temporary names without the leading dot";
            }
            return Stored::eStored;
        }
        if (!m_nameRefused || Cancelled()) {
            return Stored::eFailed;
        }
        m_error = "temporary name " + temporary + " refused (" + m_error + ")";
        return Stored::eNameRefused;
    }

    // Where no temporary file can be renamed over the earlier one: a file new to the folder
    // goes under its own name; one already there, or that may be, is not stored in its place.
    bool StoreNewFile(const std::string& localPath, const std::string& remoteName,
                      std::string why) {
        const Remote earlier = Look(remoteName);
        if (Cancelled()) {
            m_error = "cancelled";
            return false;
        }
        if (earlier.state != Presence::eMissing) {
            m_error = why + "; " + remoteName +
                      (earlier.state == Presence::ePresent ? " is on the server already"
                                                           : " may be on the server") +
                      " and is not stored in its place";
            return false;
        }
        if (!Store(localPath, remoteName)) {
            return false;
        }
        if (!m_ownNamesNoticed) {
            m_ownNamesNoticed = true;
            m_notice = why + "; files new to the folder are stored under their own names";
        }
        return true;
    }

    bool Rename(const std::string& from, const std::string& to) {
        const std::string folder = FolderPath();
        Slist commands(curl_slist_append(nullptr, ("RNFR " + folder + from).c_str()));
        return commands &&
               curl_slist_append(commands.get(), ("RNTO " + folder + to).c_str()) != nullptr &&
               Perform(FolderUrl(m_folder), true, commands.get());
    }

    // Whether a file of the name is in the current folder, and when it changed, as far as
    // the server says (MDTM, SIZE). The reason of the last failure stays.
    Remote Look(const std::string& name) {
        const std::string reason = m_error;
        CURL* c = m_curl.get();
        curl_easy_setopt(c, CURLOPT_FILETIME, 1L);
        const bool ok = Perform(FolderUrl(m_folder) + PercentEncode(name), true, nullptr);
        curl_easy_setopt(c, CURLOPT_FILETIME, 0L);
        Remote remote;
        if (!ok) {
            // A 550 to SIZE also means a file the server will not let be read: one whose
            // time MDTM told is there.
            curl_off_t modified = -1;
            curl_easy_getinfo(c, CURLINFO_FILETIME_T, &modified);
            if (modified >= 0) {
                remote.state = Presence::ePresent;
                remote.modified = modified;
            } else {
                remote.state = m_lastCode == CURLE_REMOTE_FILE_NOT_FOUND ? Presence::eMissing
                                                                         : Presence::eUnknown;
            }
        } else {
            curl_off_t modified = -1;
            curl_off_t size = -1;
            curl_easy_getinfo(c, CURLINFO_FILETIME_T, &modified);
            curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
            if (modified >= 0) {
                remote.modified = modified;
            }
            remote.state = (modified >= 0 || size >= 0) ? Presence::ePresent : Presence::eUnknown;
        }
        m_error = reason;
        return remote;
    }

    // Uploads a local file under the name into the current folder, deleting what the server
    // stored of it when that fails.
    bool Store(const std::string& localPath, const std::string& remoteName) {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
        if (!file) {
            m_error = "cannot read " + localPath;
            return false;
        }
        std::fseek(file.get(), 0, SEEK_END);
        long size = std::ftell(file.get());
        std::fseek(file.get(), 0, SEEK_SET);
        CURL* c = m_curl.get();
        m_upload = file.get();
        m_storing = false;
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READDATA, this);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &CurlFtpConnection::Read);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        bool ok = Perform(FolderUrl(m_folder) + PercentEncode(remoteName), false, nullptr);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
        m_upload = nullptr;
        // The server refused the name itself before taking any data ("550 Permission
        // denied", "553 File name not allowed"); a full disk or a busy server answers
        // otherwise, and a refused folder fails before STOR.
        m_nameRefused = !ok && !m_storing && m_lastCode == CURLE_UPLOAD_FAILED &&
                        (m_failureReply.starts_with("550") || m_failureReply.starts_with("553"));
        if (!ok && m_storing) {
            RemovePartial(remoteName);
        }
        return ok;
    }

    // The current folder as an absolute path that ends with '/'.
    std::string FolderPath() const {
        std::string path = "/";
        for (const auto& part : m_folder) {
            path += part + "/";
        }
        return path;
    }

    std::string FolderUrl(const std::vector<std::string>& folder) const {
        std::string url = m_base + "%2F";  // absolute from the server's root
        for (const auto& part : folder) {
            url += PercentEncode(part) + "/";
        }
        return url;
    }

    bool Cancelled() const { return m_calls.Cancelled(); }

    static std::size_t Reply(char* data, std::size_t size, std::size_t count, void* self) {
        auto* connection = static_cast<CurlFtpConnection*>(self);
        std::string line = ReplyLine(data, size * count);
        if (IsFailureReply(line)) {
            connection->m_failureReply = std::move(line);
        }
        return size * count;
    }

    static std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto* connection = static_cast<CurlFtpConnection*>(self);
        connection->m_storing = true;  // the server accepted the file and takes the data
        if (connection->Cancelled()) {
            return CURL_READFUNC_ABORT;
        }
        return std::fread(buffer, size, count, connection->m_upload);
    }

    // Learns which plain files the current folder holds under temporary names before this
    // connection's first file into it, for RemoveLeftoversOf. A listing the server refuses
    // is no failure: nothing is removed there then.
    void ListFolderOnce() {
        const std::string folder = FolderPath();
        if (m_listed.count(folder) != 0) {
            return;
        }
        const std::string reason = m_error;
        std::string listing;
        // "-a" shows hidden names on servers that hide them; others take it for a path.
        const bool listed =
            ListNames("LIST -a", listing) || (!Cancelled() && ListNames("LIST", listing));
        std::vector<std::string>& names = m_listed[folder];
        if (listed) {
            for (std::string& name : PlainFileNames(listing)) {
                if (IsSafeName(name) && name.ends_with(".tmp")) {
                    names.push_back(std::move(name));
                }
            }
        }
        m_error = reason;
    }

    // Removes what a cancelled run left in the current folder under the temporary names of
    // `remoteName` (a link or folder so named is no leftover), once `temporary`, this
    // upload's own, is stored there: only those that have not changed for some minutes on
    // the server's clock (the time of `temporary`), as a fresh one may be another copy's on
    // its way; where the server says no time, any. Each goes once per folder and connection.
    void RemoveLeftoversOf(const std::string& remoteName, const std::string& temporary) {
        std::vector<std::string>& names = m_listed[FolderPath()];
        std::vector<std::string> leftovers;
        std::erase_if(names, [&](const std::string& name) {
            const bool leftover = IsTemporaryNameOf(name, remoteName);
            if (leftover) {
                leftovers.push_back(name);
            }
            return leftover;
        });
        if (leftovers.empty()) {
            return;
        }
        const std::string reason = m_error;
        const Remote now = Look(temporary);
        for (const auto& name : leftovers) {
            if (Cancelled()) {
                break;
            }
            const Remote leftover = Look(name);
            const bool old = now.modified && leftover.modified &&
                             *leftover.modified <= *now.modified - kLeftoverAge;
            const bool undated = now.state == Presence::ePresent && !now.modified &&
                                 leftover.state == Presence::ePresent && !leftover.modified;
            if (!old && !undated) {
                continue;
            }
            Slist commands(curl_slist_append(nullptr, ("DELE " + FolderPath() + name).c_str()));
            if (commands) {
                Perform(FolderUrl(m_folder), true, commands.get());
            }
        }
        m_error = reason;
    }

    // The current folder as the listing command gives it.
    bool ListNames(const char* command, std::string& listing) {
        CURL* c = m_curl.get();
        listing.clear();
        m_listing = &listing;
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, command);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlFtpConnection::Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);
        const bool listed = Perform(FolderUrl(m_folder), false, nullptr);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlFtpConnection::Discard);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
        m_listing = nullptr;
        return listed;
    }

    static std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
        return size * count;
    }

    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* self) {
        auto* connection = static_cast<CurlFtpConnection*>(self);
        constexpr std::size_t kMost = 1 << 20;  // a folder of a few thousand names
        if (connection->m_listing == nullptr || connection->m_listing->size() > kMost) {
            return 0;
        }
        connection->m_listing->append(data, size * count);
        return size * count;
    }

    // Deletes the file that a failed upload left behind, within a short time and also
    // after a cancel.
    void RemovePartial(const std::string& remoteName) {
        const std::string reason = m_error;
        Slist commands(curl_slist_append(nullptr, ("DELE " + FolderPath() + remoteName).c_str()));
        if (commands) {
            CURL* c = m_curl.get();
            m_cleaningUp = true;
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 3000L);
            Perform(FolderUrl(m_folder), true, commands.get());
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 0L);
            m_cleaningUp = false;
        }
        m_error = reason;
    }

    bool Perform(const std::string& url, bool noBody, curl_slist* quote) {
        CURL* c = m_curl.get();
        char errors[CURL_ERROR_SIZE] = {};
        m_failureReply.clear();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_QUOTE, quote);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
        CURLcode rc = m_calls.Run(c, m_cleaningUp);
        m_lastCode = rc;
        curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
        if (rc == CURLE_OK) {
            return true;
        }
        if (rc == CURLE_ABORTED_BY_CALLBACK && Cancelled()) {
            m_error = "cancelled";
        } else if (!m_failureReply.empty()) {
            // The library's buffer keeps its first note of the call, which may be unrelated.
            m_error = std::string(curl_easy_strerror(rc)) + "; server: " + m_failureReply;
        } else {
            m_error = curl_easy_strerror(rc);
            if (errors[0] != '\0') {
                m_error += std::string(": ") + errors;
            }
        }
        return false;
    }

    CancellableCall m_calls;  // outlives m_curl
    CurlHandle m_curl;
    FtpLogin m_login;
    std::string m_base;
    std::vector<std::string> m_folder;  // current folder, from the root
    std::string m_error;
    std::string m_failureReply;  // the server's last 4xx or 5xx reply of the call
    std::FILE* m_upload = nullptr;
    std::string* m_listing = nullptr;  // while a folder is listed
    // Per folder listed: the names of its plain files ending in ".tmp" not yet looked at.
    std::map<std::string, std::vector<std::string>> m_listed;
    std::string m_notice;
    CURLcode m_lastCode = CURLE_OK;
    bool m_storing = false;
    bool m_nameRefused = false;  // the last Store's name was refused
    bool m_cleaningUp = false;
    Form m_form = Form::eHidden;  // of the temporary names
    std::string m_renameRefusal;  // why the server renames nothing; empty while it does
    bool m_ownNamesNoticed = false;
};

class CurlFtpSession : public IFtpSession {
public:
    explicit CurlFtpSession(std::string agent) : m_agent(std::move(agent)) {}

    void SetCancelFlag(const std::atomic<bool>* cancel) override { m_cancel = cancel; }

    std::unique_ptr<IFtpConnection> Connect(const FtpLogin& login) override {
        if (login.host.empty() || HasControl(login.host) || HasControl(login.user) ||
            HasControl(login.password) || login.port <= 0 || login.port > 65535) {
            return nullptr;
        }
        CurlHandle curl(curl_easy_init());
        if (!curl) {
            return nullptr;
        }
        CURL* c = curl.get();
        const long timeout = static_cast<long>(login.timeout.count());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(c, CURLOPT_USERAGENT, m_agent.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, timeout * 1000);
        curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout);
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        if (!login.passive) {
            curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
        }
        if (login.useLogin) {
            curl_easy_setopt(c, CURLOPT_USERNAME, login.user.c_str());
            curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
        }
        auto connection = std::make_unique<CurlFtpConnection>(std::move(curl), login, m_cancel);
        if (!connection->Login()) {
            return nullptr;
        }
        return connection;
    }

private:
    std::string m_agent;
    const std::atomic<bool>* m_cancel = nullptr;
};

}  // namespace

std::unique_ptr<IFtpSession> CurlFtpClient::Open(const std::string& agent) {
    GlobalInit();
    return std::make_unique<CurlFtpSession>(agent);
}

std::optional<FtpUrl> CrackFtpUrl(const std::string& url) {
    if (url.size() < 6 || HasControl(url)) {
        return std::nullopt;
    }
    std::string scheme = url.substr(0, 6);
    for (auto& ch : scheme) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (scheme != "ftp://" || url.size() == 6 || url[6] == '/') {
        return std::nullopt;
    }
    // The path names the folders as they are named on the server: '#', '?', ';' and spaces
    // stand for themselves, '%' and two hexadecimal digits for that byte (as saved
    // locations have always been written), any other '%' for itself. Each name is escaped
    // again only when a URL of it is built.
    const auto slash = url.find('/', 6);
    const std::string authority = url.substr(6, slash == std::string::npos ? slash : slash - 6);
    FtpUrl result;
    result.path = slash == std::string::npos ? "" : DecodeLocationEscapes(url.substr(slash));
    if (authority.find_first_of(" #?") != std::string::npos || HasControl(result.path)) {
        return std::nullopt;
    }
    GlobalInit();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u) {
        return std::nullopt;
    }
    const std::string hostOnly = "ftp://" + authority + "/";
    if (curl_url_set(u.get(), CURLUPART_URL, hostOnly.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto part = [&](CURLUPart which, unsigned flags, std::string& out) {
        char* value = nullptr;
        if (curl_url_get(u.get(), which, &value, flags) != CURLUE_OK || value == nullptr) {
            return false;
        }
        out = value;
        curl_free(value);
        return true;
    };
    std::string port;
    std::string rest;
    if (!part(CURLUPART_HOST, CURLU_URLDECODE, result.host) || result.host.empty() ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port) || !part(CURLUPART_PATH, 0, rest) ||
        rest != "/") {
        return std::nullopt;
    }
    result.port = std::atoi(port.c_str());
    std::string raw;
    if (part(CURLUPART_USER, 0, raw) && !part(CURLUPART_USER, CURLU_URLDECODE, result.user)) {
        return std::nullopt;
    }
    if (part(CURLUPART_PASSWORD, 0, raw) &&
        !part(CURLUPART_PASSWORD, CURLU_URLDECODE, result.password)) {
        return std::nullopt;
    }
    if (result.host.size() > 2 && result.host.front() == '[' && result.host.back() == ']') {
        result.host = result.host.substr(1, result.host.size() - 2);
    }
    if (result.port <= 0 || result.port > 65535 || HasControl(result.host) ||
        HasControl(result.user) || HasControl(result.password)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace platform::transfer
