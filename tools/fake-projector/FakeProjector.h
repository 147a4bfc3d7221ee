#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/fd/UniqueFd.h"
#include "tools/fake-projector/KwpfCheck.h"

namespace tavex::tools::fakeprojector {

// A request as it arrived (the stream's body is kept in Upload, not here).
struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    int status = 0;  // what was answered; 0 when the connection was dropped
};

// A canned answer that replaces the normal behaviour for one request.
struct ScriptedReply {
    ScriptedReply() = default;
    ScriptedReply(int status_, std::string body_ = {}, std::string location_ = {},
                  bool drop_ = false, bool pass_ = false)
        : status(status_),
          body(std::move(body_)),
          location(std::move(location_)),
          drop(drop_),
          pass(pass_) {}

    int status = 200;
    std::string body;
    std::string location;  // sent as Location when not empty
    bool drop = false;     // close the connection without answering
    bool pass = false;     // answer this one normally
};

// The chunked upload of one job.
struct Upload {
    std::string path;
    std::vector<std::size_t> chunkSizes;
    std::vector<KwpfFrame> frames;  // the first Options::maxRecordedFrames of them
    std::size_t frameCount = 0;
    bool endBytesSeen = false;  // "0\r\n\r\n" followed by "AAA"
    bool finished = false;      // the connection is over
    std::string raw;            // every byte of the connection, head included
};

struct Options {
    std::string powerMode = "on";
    std::string inputMode = "NETWORK1";
    std::string avMute = "off";
    // After PUT {"power_mode":"on"}: the power stays "standby" for this many GET "/state"
    // and at least this long.
    int wakeGets = 0;
    bool ignoreInputChange = false;  // answer PUT {"input_mode":...} with 200, change nothing
    std::chrono::milliseconds wakeDelay{0};
    std::string resolution = "WXGA";
    std::string modelName = "FP-100";
    bool checkKwpf = true;                    // check every chunk as KWPF frames
    std::chrono::milliseconds replyDelay{0};  // before every answer
    // Added to replyDelay before the answer to POST "/service/projection" (the job is made
    // when the POST arrives).
    std::chrono::milliseconds postReplyDelay{0};
    // A DELETE is carried out (the job deleted) and never answered: the connection stays open
    // until the client closes it or Stop.
    bool neverAnswerDelete = false;
    // When set, the answer to POST "/service/projection" also waits until this file exists
    // (or Stop), so that a script can time it after what the client does.
    std::filesystem::path postReplyGate;
    bool refuse = false;  // accept and close at once
    // Read and record every request, never answer: the connection stays open until the
    // client closes it or Stop.
    bool silent = false;
    // While a job is open (its stream may have started), GET "/property" is read and never
    // answered, as with `silent`.
    bool hangPropertyWhileJobOpen = false;
    int dropStreamAfterChunks = -1;           // close the upload's socket after this many chunks
    int stallStreamAfterChunks = -1;          // stop reading the upload after this many chunks
    std::size_t maxRecordedFrames = 0;        // frames kept per upload; 0 keeps all
    std::filesystem::path pictureFolder;      // save every JPEG received here when set
    std::string listenAddress = "127.0.0.1";  // IPv4 address to listen on
    // Told of every request line and every violation as they happen, and of each job made
    // ("job created: PATH") or deleted ("job deleted: PATH") and each upload's end ("stream
    // PATH closed: end bytes" or "... closed: no end bytes").
    std::function<void(const std::string&)> onEvent;
};

// Plays one projector's HTTP interface (on 127.0.0.1 unless told otherwise). Thread-safe; all
// checks of the wire format end up in Violations().
class FakeProjector {
public:
    explicit FakeProjector(Options options = {});
    ~FakeProjector();
    FakeProjector(const FakeProjector&) = delete;
    FakeProjector& operator=(const FakeProjector&) = delete;

    // Listens on port (0: a free one). False when the port cannot be bound.
    bool Start(std::uint16_t port = 0);
    void Stop();
    std::uint16_t Port() const { return m_port; }

    // Answers the next `times` requests of method and path (the path without a job id for
    // "/service/projection/") with reply.
    void Script(const std::string& method, const std::string& path, const ScriptedReply& reply,
                int times = 1);
    void SetOptions(const Options& options);
    // Holds the answers to method and path (as for Script) once recorded, until
    // ReleaseHeldReplies, another HoldReplies (which lets the held ones go) or Stop.
    void HoldReplies(const std::string& method, const std::string& path);
    void ReleaseHeldReplies();

    std::vector<RecordedRequest> Requests() const;
    // "METHOD path" of every request, in order.
    std::vector<std::string> RequestLines() const;
    std::vector<Upload> Uploads() const;
    std::vector<std::string> Violations() const;
    std::string PowerMode() const;
    std::string InputMode() const;
    // Waits until pred holds on the recorded uploads, or the time is over.
    bool WaitForUploads(const std::function<bool(const std::vector<Upload>&)>& pred,
                        std::chrono::milliseconds timeout) const;

private:
    void AcceptLoop();
    void Serve(int socket);
    void ServeStream(int socket, const std::string& head, std::string& buffered,
                     RecordedRequest request);
    int Answer(const RecordedRequest& request, std::string& location, std::string& body,
               bool useScript = true);
    void Violation(const std::string& text);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Options m_options;
    ::platform::fd::UniqueFd m_listen;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_threads;
    std::vector<int> m_sockets;
    bool m_stopping = false;

    std::map<std::string, std::deque<ScriptedReply>> m_script;
    std::string m_heldKey;  // answers to this request wait; empty: none
    std::vector<RecordedRequest> m_requests;
    std::vector<Upload> m_uploads;
    std::vector<std::string> m_violations;
    int m_wakeGetsLeft = 0;
    std::chrono::steady_clock::time_point m_wakeAt;
    bool m_waking = false;
    std::string m_jobId;  // active job, empty when none
    int m_nextJob = 7;
    int m_savedPictures = 0;
};

}  // namespace tavex::tools::fakeprojector
