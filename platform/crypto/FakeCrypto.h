#pragma once

#include <atomic>

#include "platform/crypto/Crypto.h"

namespace tavex::platform::crypto {

// Test double: forwards to the system backend unless told to fail, and counts the calls.
class FakeCryptoBackend final : public ICryptoBackend {
public:
    std::atomic<bool> failAcquire{false};
    std::atomic<bool> failEncrypt{false};
    std::atomic<int> acquireCalls{0};
    std::atomic<int> encryptCalls{0};

    std::unique_ptr<IAesCipher> AcquireAes() override;
    bool Md5(std::span<const std::uint8_t> data, Md5Digest& digest) override;
};

}  // namespace tavex::platform::crypto
