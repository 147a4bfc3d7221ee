#pragma once
// Test doubles of the FTP and share clients: an in-memory server with a folder tree, a
// record of the logins and scripted failures.

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

#include "platform/transfer/Transfer.h"

namespace platform::transfer {

class FakeFtpServer {
public:
    bool openFails = false;
    // When set, a login must have useLogin and match both this user and requiredPassword, even
    // when the password is empty.
    std::string requiredUser;  // empty: any login
    std::string requiredPassword;
    std::vector<FtpLogin> logins;  // every Connect, successful or not
    // Keys are absolute paths as Resolve produces them, such as "/a/b", so the root must be
    // present for SetCurrentDirectory("/") to work.
    std::set<std::string> folders{"/"};
    std::map<std::string, std::string> files;  // absolute path -> content
    // The cancel flag the last session was given; a set flag makes every call fail.
    std::atomic<const std::atomic<bool>*> cancel{nullptr};

    // Guards folders, files and logins; the cancel pointer is atomic and is read without it.
    std::mutex mutex;
};

class FakeFtpClient : public IFtpClient {
public:
    explicit FakeFtpClient(FakeFtpServer& server) : m_server(server) {}
    // The agent is ignored; openFails makes every Open return nullptr.
    std::unique_ptr<IFtpSession> Open(const std::string&) override {
        if (m_server.openFails) {
            return nullptr;
        }
        return std::make_unique<Session>(m_server);
    }

private:
    class Connection : public IFtpConnection {
    public:
        explicit Connection(FakeFtpServer& server) : m_server(server) {}
        // On failure the current folder stays as it was.
        bool SetCurrentDirectory(const std::string& folder) override {
            std::lock_guard lock(m_server.mutex);
            std::string target = Resolve(folder);
            if (!m_server.folders.count(target)) {
                return false;
            }
            m_current = target;
            return true;
        }
        bool CreateDirectory(const std::string& name) override {
            std::lock_guard lock(m_server.mutex);
            // False when the folder already exists. Parents are not checked:
            // CreateDirectory("a/b") at "/" adds "/a/b" without "/a".
            return m_server.folders.insert(Resolve(name)).second;
        }
        bool PutFile(const std::string& localPath, const std::string& remoteName) override {
            // The flag is checked before the local file is opened, so a cancelled put leaves the
            // server unchanged.
            const std::atomic<bool>* cancel = m_server.cancel.load();
            if (cancel != nullptr && cancel->load()) {
                return false;
            }
            std::ifstream in(localPath, std::ios::binary);
            if (!in) {
                return false;
            }
            std::stringstream content;
            content << in.rdbuf();
            // The lock is taken only after the local file is read, and any earlier content at the
            // same path is replaced.
            std::lock_guard lock(m_server.mutex);
            m_server.files[Resolve(remoteName)] = content.str();
            return true;
        }
        std::string LastError() const override { return "fake"; }

    private:
        // Example: at "/a/b", "../c/./d" gives "/a/c/d". A leading '/' ignores the current folder,
        // ".." at the root stays at the root, and an empty path gives the current folder.
        std::string Resolve(const std::string& path) const {
            std::vector<std::string> parts;
            std::string start = (!path.empty() && path[0] == '/') ? "" : m_current;
            std::stringstream all(start + "/" + path);
            std::string part;
            while (std::getline(all, part, '/')) {
                if (part == "..") {
                    if (!parts.empty()) {
                        parts.pop_back();
                    }
                } else if (!part.empty() && part != ".") {
                    parts.push_back(part);
                }
            }
            std::string out;
            for (const auto& p : parts) {
                out += "/" + p;
            }
            return out.empty() ? "/" : out;
        }

        FakeFtpServer& m_server;
        std::string m_current = "/";
    };

    class Session : public IFtpSession {
    public:
        explicit Session(FakeFtpServer& server) : m_server(server) {}
        // Stored on the shared server, so the flag reaches connections of every session, and the
        // latest call replaces it.
        void SetCancelFlag(const std::atomic<bool>* cancel) override { m_server.cancel = cancel; }
        std::unique_ptr<IFtpConnection> Connect(const FtpLogin& login) override {
            std::lock_guard lock(m_server.mutex);
            m_server.logins.push_back(login);
            if (!m_server.requiredUser.empty() &&
                (!login.useLogin || login.user != m_server.requiredUser ||
                 login.password != m_server.requiredPassword)) {
                return nullptr;
            }
            // Each new connection starts at "/" whatever earlier connections changed to.
            return std::make_unique<Connection>(m_server);
        }

    private:
        FakeFtpServer& m_server;
    };

    FakeFtpServer& m_server;
};

class FakeSmbClient : public ISmbClient {
public:
    bool connectFails = false;
    std::vector<std::pair<std::string, SmbLogin>> connects;
    std::vector<std::pair<std::string, std::string>> copies;  // local folder, url

    std::unique_ptr<ISmbConnection> Connect(const std::string& url,
                                            const SmbLogin& login) override {
        // Recorded before connectFails is checked, so failed attempts appear too.
        connects.emplace_back(url, login);
        if (connectFails) {
            return nullptr;
        }
        return std::make_unique<Connection>(*this);
    }

private:
    class Connection : public ISmbConnection {
    public:
        explicit Connection(FakeSmbClient& client) : m_client(client) {}
        bool CopyFolder(const std::string& localFolder, const std::string& url) override {
            // Nothing is read from disk; each call is recorded and succeeds.
            m_client.copies.emplace_back(localFolder, url);
            return true;
        }
        std::string LastError() const override { return "fake"; }

    private:
        FakeSmbClient& m_client;
    };
};

}  // namespace platform::transfer
