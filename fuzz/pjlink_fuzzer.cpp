// Beaconet's reading of PJLink greetings and replies, through its exported functions, against
// a loopback peer that sends the input as the greeting and the replies.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "beaconet/Beaconet.h"
#include "fuzz/FuzzSupport.h"

namespace {

using skv_fuzz::Check;

// These limits set how many call bytes one input may hold, the longest text a query may return,
// and the largest array count a query may report.
constexpr std::size_t kMaxCalls = 12;
constexpr std::size_t kMaxText = 128;
constexpr int32_t kMaxCount = 4096;

skv_fuzz::LoopbackPeer& Peer() {
    static skv_fuzz::LoopbackPeer peer;
    return peer;
}

// The codes a connected call may give.
void CheckCode(int32_t code) {
    // Only -1, 0, 1 to 4 and 10 are accepted. Any other code fails the run and prints the code.
    if (!(code == -1 || code == 0 || (code >= 1 && code <= 4) || code == 10))
        skv_fuzz::Fail("a result code outside the documented ones: " + std::to_string(code));
}

// Only a success (0) promises a text. That text must be non-null and at most kMaxText characters
// long.
void CheckText(int32_t code, const char* text) {
    if (code != 0)
        return;
    Check(text != nullptr, "a text query succeeded without a text");
    Check(std::strlen(text) <= kMaxText, "a text beyond the longest value");
}

// The count is checked before the copy, so a negative or oversized count never reaches it. Copying
// every element lets a sanitizer catch an array shorter than its count.
template <typename T>
void CheckArray(int32_t code, const T* list, int64_t count) {
    if (code != 0)
        return;
    Check(count >= 0 && count <= kMaxCount, "an array count out of range");
    Check(count == 0 || list != nullptr, "an array query succeeded without its array");
    const std::vector<T> copy(list, list + count);  // every element must be readable
    Check(copy.size() == static_cast<std::size_t>(count), "an array copy of another size");
}

// which % 16 picks one exported call. For example, a byte of 23 gives 7, which calls PJLGetInfo
// through query[2].
void Call(std::uint8_t which) {
    int32_t a = 0;
    int32_t b = 0;
    char* text = nullptr;
    switch (which % 16) {
        case 0:
            CheckCode(PJLGetPowerStatus(&a));
            break;
        case 1:
            CheckCode(PJLGetInput(&a, &b));
            break;
        case 2:
            CheckCode(PJLGetMuteStatus(&a));
            break;
        case 3:
            CheckCode(PJLGetClss(&a));
            break;
        case 4: {
            int32_t* digits = nullptr;
            uint32_t length = 0;
            const int32_t code = PJLGetErrorStatus(&digits, &length);
            CheckCode(code);
            CheckArray(code, digits, length);
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8: {
            // Index which % 16 - 5 maps cases 5 to 8 onto entries 0 to 3 of this table.
            int32_t (*const query[])(char**) = {PJLGetInf1, PJLGetInf2, PJLGetInfo, PJLGetName};
            const int32_t code = query[which % 16 - 5](&text);
            CheckCode(code);
            CheckText(code, text);
            break;
        }
        case 9: {
            PJLLampPair* lamps = nullptr;
            const int32_t code = PJLGetLampStatus(&lamps, &a);
            CheckCode(code);
            CheckArray(code, lamps, a);
            break;
        }
        case 10: {
            PJLInputPair* inputs = nullptr;
            const int32_t code = PJLGetAvailableInputList(&inputs, &a);
            CheckCode(code);
            CheckArray(code, inputs, a);
            break;
        }
        case 11:
            CheckCode(PJLPower(1));
            break;
        case 12:
            CheckCode(PJLChangeInput(3, 1));
            break;
        case 13:
            CheckCode(PJLMute(3, 1));
            break;
        case 14:
            CheckCode(PJLVolume(1));
            break;
        default:
            CheckCode(PJLSubInput("A1"));
            break;
    }
}

}  // namespace

// The input is read in this order: one bool that picks the password connect, up to kMaxCalls call
// bytes, then the remaining bytes as the peer's greeting and replies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const bool password = input.ConsumeBool();
    std::vector<std::uint8_t> calls =
        input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, kMaxCalls));
    Peer().SetReply(input.ConsumeRemainingBytesAsString(), 0);

    // Each input runs a full cycle: init, connect, calls, disconnect, destroy. The 10 passed to
    // PJLSetRecvTimeOut is set before connecting.
    Check(PJLInit() == 0, "PJLInit failed");
    PJLSetRecvTimeOut(10);
    const int32_t connected = password
                                  ? PJLConnectWithPassword("127.0.0.1", Peer().Port(), "secret")
                                  : PJLConnect("127.0.0.1", Peer().Port());
    CheckCode(connected);
    // The authorization query is only made after a successful connect. It must answer 0 or 1.
    if (connected == 0) {
        const int32_t required = PJLIsAuthorizationRequired();
        Check(required == 0 || required == 1, "authorization neither required nor not");
    }
    // The calls run even when the connect failed, so every call is also tried without a
    // connection.
    for (const std::uint8_t which : calls)
        Call(which);
    PJLDisconnect();
    Check(PJLDestroy() == 0, "PJLDestroy failed");
    return 0;
}
