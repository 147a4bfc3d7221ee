#include "platform/transfer/CurlFtp.h"
#include "platform/transfer/UrlEscape.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::transfer {

namespace {

bool HasControl(const std::string& s) {
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool UsableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           !HasControl(name);
}

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto slash = path.find('/', pos);
        std::string part =
            path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    return parts;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class CurlFtpConnection : public IFtpConnection {
public:
    CurlFtpConnection(CurlHandle curl, FtpLogin login)
        : m_curl(std::move(curl)), m_login(std::move(login)) {
        std::string host = m_login.host;
        if (host.find(':') != std::string::npos && host.front() != '[') {
            host = "[" + host + "]";  // IPv6 literal
        }
        m_base = "ftp://" + host + ":" + std::to_string(m_login.port) + "/";
    }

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
        if (!UsableName(name)) {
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
        if (!UsableName(remoteName)) {
            m_error = "bad file name";
            return false;
        }
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
        if (!file) {
            m_error = "cannot read " + localPath;
            return false;
        }
        std::fseek(file.get(), 0, SEEK_END);
        long size = std::ftell(file.get());
        std::fseek(file.get(), 0, SEEK_SET);
        CURL* c = m_curl.get();
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READDATA, file.get());
        curl_easy_setopt(c, CURLOPT_READFUNCTION, nullptr);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
        bool ok = Perform(FolderUrl(m_folder) + PercentEncode(remoteName), false, nullptr);
        curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
        return ok;
    }

    std::string LastError() const override { return m_error; }

private:
    std::string FolderUrl(const std::vector<std::string>& folder) const {
        std::string url = m_base + "%2F";  // absolute from the server's root
        for (const auto& part : folder) {
            url += PercentEncode(part) + "/";
        }
        return url;
    }

    bool Perform(const std::string& url, bool noBody, curl_slist* quote) {
        CURL* c = m_curl.get();
        char errors[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
        curl_easy_setopt(c, CURLOPT_QUOTE, quote);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
        CURLcode rc = curl_easy_perform(c);
        curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
        if (rc != CURLE_OK) {
            m_error = errors[0] ? errors : curl_easy_strerror(rc);
            return false;
        }
        return true;
    }

    CurlHandle m_curl;
    FtpLogin m_login;
    std::string m_base;
    std::vector<std::string> m_folder;  // current folder, from the root
    std::string m_error;
};

class CurlFtpSession : public IFtpSession {
public:
    explicit CurlFtpSession(std::string agent) : m_agent(std::move(agent)) {}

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
        auto connection = std::make_unique<CurlFtpConnection>(std::move(curl), login);
        if (!connection->Login()) {
            return nullptr;
        }
        return connection;
    }

private:
    std::string m_agent;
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
    GlobalInit();
    std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
    if (!u) {
        return std::nullopt;
    }
    std::string normalised = "ftp://" + url.substr(6);
    if (curl_url_set(u.get(), CURLUPART_URL, normalised.c_str(), 0) != CURLUE_OK) {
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
    FtpUrl result;
    std::string port;
    if (!part(CURLUPART_HOST, CURLU_URLDECODE, result.host) || result.host.empty() ||
        !part(CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) {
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
    if (!part(CURLUPART_PATH, CURLU_URLDECODE, result.path)) {
        return std::nullopt;  // e.g. encoded control characters
    }
    // curl reports "/" for a URL without a path; keep the difference.
    auto afterScheme = url.find('/', 6);
    if (afterScheme == std::string::npos) {
        result.path.clear();
    }
    if (result.host.size() > 2 && result.host.front() == '[' && result.host.back() == ']') {
        result.host = result.host.substr(1, result.host.size() - 2);
    }
    if (result.port <= 0 || result.port > 65535 || HasControl(result.path) ||
        HasControl(result.user) || HasControl(result.password)) {
        return std::nullopt;
    }
    return result;
}

}  // namespace platform::transfer
