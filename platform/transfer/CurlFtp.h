#pragma once
// FTP through libcurl.

#include "platform/transfer/Transfer.h"

namespace platform::transfer {

class CurlFtpClient : public IFtpClient {
public:
    std::unique_ptr<IFtpSession> Open(const std::string& agent) override;
};

}  // namespace platform::transfer
