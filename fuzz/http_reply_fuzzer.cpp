// The HTTP reply parser against a loopback peer that sends the input as the reply, once in
// one piece and once in small pieces: both readings must agree. With the top bit of the first
// byte the projector client reads "/property" through the same parser and its JSON reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ProjectorImpl.h"
#include "common/Result.h"
#include "fuzz/FuzzSupport.h"
#include "model/projection/WinHTTP.h"
#include "platform/http/Http.h"

namespace {

namespace http = tavex::platform::http;
using skv_fuzz::Check;

// Far beyond any exchange with the peer, even on a loaded machine.
constexpr std::chrono::milliseconds kWait{20000};

// One peer serves the whole process. It is made on the first call and shared by both reads of
// every input, and the SetReply call before each read sets what the next connection receives.
skv_fuzz::LoopbackPeer& Peer() {
    static skv_fuzz::LoopbackPeer peer;
    return peer;
}

// Holds the outcome of one request as ReadReply saw it. Agrees compares two of these, and Text
// prints one when they differ.
struct Reading {
    bool sent = false;
    bool received = false;
    bool bodyComplete = false;
    int error = 0;
    std::string status;
    std::string location;
    std::string body;

    // The same outcome. Body bytes handed out before a failure depend on how the reply was
    // split; they must still be the same bytes as far as both got.
    bool Agrees(const Reading& other) const {
        if (sent != other.sent || received != other.received ||
            bodyComplete != other.bodyComplete || error != other.error || status != other.status ||
            location != other.location) {
            return false;
        }
        // With no error, both reads reached the end of the body, so the bodies must be equal byte
        // for byte.
        if (error == 0)
            return body == other.body;
        // After an error, only the shared prefix is compared. For example, bodies "abc" and
        // "abcde" agree because their first 3 bytes match.
        const std::size_t common = std::min(body.size(), other.body.size());
        return body.compare(0, common, other.body, 0, common) == 0;
    }
    std::string Text() const {
        return "received " + std::to_string(received) + " complete " +
               std::to_string(bodyComplete) + " error " + std::to_string(error) + " status '" +
               status + "' location '" + location + "' body " + std::to_string(body.size()) +
               " bytes";
    }
};

// Sends one request for "/state" over a fresh session and connection. It then drains the body in
// buffers of readSize bytes until QueryDataAvailable reports 0 bytes (the body is complete) or a
// call fails (LastError is recorded).
Reading ReadReply(const std::string& method, std::size_t readSize) {
    http::Session session("fuzz", http::Timeouts{kWait, kWait, kWait});
    http::Connection connection(session, "127.0.0.1", Peer().Port());
    http::Request request(connection, method, "/state");
    Reading reading;
    reading.sent = request.Send("", nullptr, 0, 0);
    Check(reading.sent, "a request to the loopback peer was not sent");
    reading.received = request.ReceiveResponse();
    if (!reading.received) {
        reading.error = request.LastError();
        Check(reading.error != 0, "a failed reply left no error");
        return reading;
    }
    Check(request.QueryStatusCode(reading.status), "no status after a reply");
    Check(reading.status.size() == 3, "status is not three characters");
    request.QueryHeader("Location", reading.location);
    // A 7-byte buffer makes the body cross many reads. A 4096-byte buffer takes most bodies in one
    // or a few reads.
    std::string buffer(readSize, '\0');
    for (;;) {
        std::size_t available = 0;
        if (!request.QueryDataAvailable(available)) {
            reading.error = request.LastError();
            return reading;
        }
        if (available == 0) {
            reading.bodyComplete = true;
            return reading;
        }
        std::size_t read = 0;
        if (!request.ReadData(buffer.data(), buffer.size(), read)) {
            reading.error = request.LastError();
            // A failed read is accepted only when the bytes already held plus this read could
            // exceed kMaxReplyBody. Any other failed read stops the run.
            Check(reading.body.size() + std::min(available, buffer.size()) > http::kMaxReplyBody,
                  "a read failed below the body limit");
            return reading;
        }
        Check(read <= buffer.size() && read <= available, "read more than asked or available");
        reading.body.append(buffer, 0, read);
        Check(reading.body.size() <= http::kMaxReplyBody, "body beyond the limit");
    }
}

// Points a projector entry at the peer and asks the client for its capability. Success must yield
// a nonzero width and height. Failure must leave at least one code in the result.
void ReadProperty(const std::string& reply) {
    Peer().SetReply(reply, 0);
    tavex::pathwick::model::CWinHTTP client;
    client.SetTimeouts(http::Timeouts{kWait, kWait, kWait});
    tavex::pathwick::common::CProjectorImpl projector;
    projector.SetIPAddress(L"127.0.0.1");
    projector.SetPort(std::to_wstring(Peer().Port()));
    tavex::pathwick::common::DisplayResolution capability;
    tavex::pathwick::common::CResult result;
    if (client.GetProjectorCapability(capability, &projector, result)) {
        Check(capability.width != 0 && capability.height != 0, "a capability without a size");
    } else {
        Check(!result.GetCodes().empty(), "a failed property read left no code");
    }
}

}  // namespace

// Byte 0 is the control byte and the rest is the reply. Bit 7 picks the property path, bit 6 picks
// HEAD over GET, bit 3 picks a 7-byte over a 4096-byte read buffer, and bits 0 to 2 set the piece
// size. For example, 0x4B gives HEAD, a 7-byte buffer and pieces of 4 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const std::string reply(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((control & 0x80) != 0) {
        ReadProperty(reply);
        return 0;
    }
    const std::string method = (control & 0x40) != 0 ? "HEAD" : "GET";
    // Gives a piece size from 1 to 8. The whole read passes 0 instead.
    const std::size_t piece = 1 + (control & 0x07);
    const std::size_t readSize = (control & 0x08) != 0 ? 7 : 4096;

    Peer().SetReply(reply, 0);
    const Reading whole = ReadReply(method, readSize);
    Peer().SetReply(reply, piece);
    const Reading pieces = ReadReply(method, readSize);
    // Both readings are printed so that the first differing field can be seen.
    if (!whole.Agrees(pieces)) {
        skv_fuzz::Fail("the reply read whole and in pieces differs:\n  whole:  " + whole.Text() +
                       "\n  pieces: " + pieces.Text());
    }
    return 0;
}
