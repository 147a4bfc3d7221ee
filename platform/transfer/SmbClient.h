#pragma once
// Network shares through libsmbclient.

#include "platform/transfer/Transfer.h"

namespace platform::transfer {

struct SmbClientOptions {
    int port = 0;  // 0: the library's choice (445, then 139)
};

class SmbClient : public ISmbClient {
public:
    explicit SmbClient(SmbClientOptions options = {}) : m_options(options) {}
    std::unique_ptr<ISmbConnection> Connect(const std::string& url, const SmbLogin& login) override;

private:
    SmbClientOptions m_options;
};

}  // namespace platform::transfer
